// The signal watcher in a program of its own, for the tests to signal: says what it watches and what
// it caught, then holds its clean-up until a line comes on standard input (as a clean end that takes
// its time, or hangs), then ends by the signal it caught.
//   stopsignalschild GRACE_MS

#include "stopsignals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

void Say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int graceMs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : StopSignals::GraceMs;
    StopSignals stopSignals(nullptr, graceMs);
    if (!stopSignals.Watch({SIGTERM, SIGINT, SIGHUP})) {
        Say(QStringLiteral("cannot watch"));
        return 1;
    }
    for (const int kept : stopSignals.KeptIgnored()) {
        Say(QStringLiteral("kept %1 ignored").arg(StopSignals::Name(kept)));
    }
    int caught = 0;
    QObject::connect(&stopSignals, &StopSignals::Caught, &application, [&caught](int signalNumber) {
        Say(QStringLiteral("caught %1").arg(StopSignals::Name(signalNumber)));
        if (caught == 0) {
            caught = signalNumber;
            // Stuck in a system call, as a hung clean-up would be: a wait ThreadSanitizer knows to be
            // blocking, so that it lets the handler run meanwhile.
            pollfd input{STDIN_FILENO, POLLIN, 0};
            static_cast<void>(::poll(&input, 1, -1));
            char byte = 0;
            static_cast<void>(::read(STDIN_FILENO, &byte, 1));
            Say(QStringLiteral("cleaned"));
            QCoreApplication::exit(0);
        }
    });
    Say(QStringLiteral("watching"));
    QCoreApplication::exec();
    return StopSignals::EndBy(caught);
}
