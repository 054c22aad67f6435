// The program's entry: the application, its one window Form1, and the message loop.

#include "Unit1.h"

#include "commandline.h"
#include "messages.h"
#include "openfiles.h"
#include "portlisting.h"
#include "programtitle.h"
#include "qttranslations.h"
#include "standardstreams.h"
#include "startoptions.h"
#include "stopsignals.h"
#include "systemmessages.h"
#include "textbytes.h"
#include "tracetarget.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

namespace {

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// The application and its window; exec's status. endedBy is the signal that ended it, if one did.
int RunWindow(int argc, char* argv[], const WindowCommandLine& commandLine, int& endedBy) {
    QApplication application(argc, argv);
    SystemMessages::InEnglish();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/speechcard.png")));
    static_cast<void>(InstallQtChineseTranslations(application));

    // Without a GBK converter every frame would carry bytes the card cannot read: better not to start.
    if (!TextBytesAvailable()) {
        std::fprintf(stderr,
                     "speechcard: this Qt has no GBK (code page 936) text converter, so no text could be "
                     "sent to the card in a form it reads; not starting.\n");
        QMessageBox::critical(nullptr, ProgramTitle(QCoreApplication::applicationFilePath()),
                              Messages::TextBytesMissing());
        return 1;
    }

    // A signal to end closes the window as a user would, without a box: nobody may be there to answer
    // one. exit() also ends the loop of a box that is open.
    // One started under nohup keeps SIGHUP ignored. A flood of signals is taken as one; one that comes
    // once the clean end has had two seconds ends the program at once.
    StopSignals endSignals;
    if (StopSignals::Supported() && !endSignals.WatchEndRequests()) {
        Print(stderr, QStringLiteral("speechcard: SIGTERM, SIGINT and SIGHUP cannot be watched; they will "
                                     "end the program without closing the port first.\n"));
    }
    TForm1 Form1;
    QObject::connect(&endSignals, &StopSignals::Caught, &Form1, [&](int signalNumber) {
        if (endedBy != 0) {
            return;
        }
        endedBy = signalNumber;
        Form1.EndOnSignal();
        QCoreApplication::exit(128 + signalNumber);
    });
    if (!commandLine.options.trace.isEmpty()) {
        QString error;
        if (!Form1.Trace().Start(commandLine.options.trace, &error)) {
            Print(stderr, QStringLiteral("speechcard: cannot write the trace to %1: %2\n")
                              .arg(commandLine.options.trace, error));
            return 1;
        }
    }
    ApplyStartOptions(Form1, commandLine);
    Form1.show();
    return application.exec();
}

// Once everything is cleaned up: says so on standard error and ends by the same signal.
int EndBy(int signalNumber) {
    Print(stderr, QStringLiteral("speechcard: ended by %1, after closing the window and its port\n")
                      .arg(StopSignals::Name(signalNumber)));
    return StopSignals::EndBy(signalNumber);
}

} // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a descriptor: the port, its lock or the trace must never become a standard
    // stream. A standard error nobody reads must not end the window at its first message.
    if (!StandardStreams::FillClosed()) {
        return 1;
    }
    StandardStreams::IgnoreBrokenPipe();
    // Every card a descriptor or more: as many as the system allows, not the usual 1,024.
    OpenFiles::RaiseLimit();

    // The options that print and leave need no display.
    const WindowCommandLine commandLine = ParseWindowCommandLine(Arguments(argc, argv));
    switch (commandLine.outcome) {
    case WindowCommandLine::Outcome::Help:
        Print(stdout, WindowUsage());
        return 0;
    case WindowCommandLine::Outcome::Version:
        Print(stdout, WindowVersion());
        return 0;
    case WindowCommandLine::Outcome::Error:
        Print(stderr, QStringLiteral("speechcard: %1\n\n%2").arg(commandLine.error, WindowUsage()));
        return 2;
    case WindowCommandLine::Outcome::ListPorts: {
        const QCoreApplication application(argc, argv);
        SystemMessages::InEnglish();
        Print(stdout, PortListing());
        return 0;
    }
    case WindowCommandLine::Outcome::Run:
        break;
    }
    // Refused before any window: a trace onto a line would write into it past every lock.
    if (!commandLine.options.trace.isEmpty() && IsDeviceTraceTarget(commandLine.options.trace)) {
        Print(stderr,
              QStringLiteral("speechcard: --trace %1 is a terminal or another device, not a file: the "
                             "trace would go onto that line; give a file, a pipe, or - for standard "
                             "error\n")
                  .arg(commandLine.options.trace));
        return 2;
    }

    int endedBy = 0;
    const int status = RunWindow(argc, argv, commandLine, endedBy);
    // The window, its port (lock and line settings put back), the trace and the application are gone.
    return endedBy != 0 ? EndBy(endedBy) : status;
}
