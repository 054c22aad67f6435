// cardsim: a speech card on a pseudo-terminal or a serial device, for benches without the hardware.

#include "cardemulator.h"
#include "commandline.h"
#include "framelines.h"
#include "signalwatcher.h"
#include "speaker.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every line is flushed at once: whoever waits for "card ready on ..." may be reading a pipe.
void Print(const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintError(const QString& line) {
    std::fputs(("cardsim: " + line + '\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cardsim"));

    const CommandLine commandLine = ParseCommandLine(QCoreApplication::arguments());
    if (commandLine.outcome == CommandLine::Outcome::Help) {
        std::fputs(commandLine.usage.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (commandLine.outcome == CommandLine::Outcome::Version) {
        std::fputs(commandLine.version.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (commandLine.outcome == CommandLine::Outcome::Error) {
        PrintError(commandLine.error);
        std::fputs(commandLine.usage.toLocal8Bit().constData(), stderr);
        return 2;
    }
    const CardSimSettings& settings = commandLine.settings;

    SignalWatcher signalWatcher;
    if (!signalWatcher.Watch({SIGINT, SIGTERM, SIGHUP})) {
        PrintError(
            QStringLiteral("cannot watch for signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    QObject::connect(&signalWatcher, &SignalWatcher::Caught, &app, [](int signalNumber) {
        Print(TimeStamp(QDateTime::currentDateTime()) +
              QStringLiteral("stopped by SIG%1").arg(QString::fromLatin1(sigabbrev_np(signalNumber))));
        QCoreApplication::exit(0);
    });

    CardEmulator card(settings.card);
    if (settings.port.isEmpty()) {
        if (!card.OpenPty()) {
            PrintError(QStringLiteral("cannot make a pseudo-terminal pair: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
    } else {
        const int fd =
            ::open(settings.port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            PrintError(QStringLiteral("cannot open %1: %2")
                           .arg(settings.port, QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        if (!card.Attach(fd)) {
            PrintError(QStringLiteral("cannot set %1 to 9600 8N1 XON/XOFF: %2")
                           .arg(settings.port, QString::fromLocal8Bit(std::strerror(errno))));
            ::close(fd);
            return 1;
        }
    }
    Print(QStringLiteral("card ready on %1").arg(settings.port.isEmpty() ? card.PortName() : settings.port));

    Speaker speaker;
    if (settings.speak && !speaker.Available()) {
        Print(QStringLiteral("--speak: espeak-ng is not installed, so texts are only printed"));
    }
    QObject::connect(&card, &CardEmulator::FrameReceived, &app,
                     [](const CardFrame& frame) { Print(FrameLine(frame)); });
    QObject::connect(&card, &CardEmulator::FrameRejected, &app,
                     [](const CardRejection& rejection) { Print(RejectionLine(rejection)); });
    if (settings.speak) {
        QObject::connect(&card, &CardEmulator::SpeakingStarted, &speaker,
                         [&speaker](const CardFrame& frame) { speaker.Say(DecodeText(frame.text)); });
    }
    QObject::connect(&card, &CardEmulator::PeerChanged, &app, [](bool present) {
        Print(TimeStamp(QDateTime::currentDateTime()) + (present
                                                             ? QStringLiteral("the program's side is open")
                                                             : QStringLiteral("the program's side closed")));
    });
    QObject::connect(&card, &CardEmulator::HungUp, &app, [&card] {
        Print(TimeStamp(QDateTime::currentDateTime()) +
              QStringLiteral("hung up after %1 frames").arg(card.Frames().size()));
        QCoreApplication::exit(0);
    });

    return QCoreApplication::exec();
}
