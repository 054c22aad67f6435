// The program's entry: the application, its one window Form1, and the message loop.

#include "Unit1.h"

#include "commandline.h"
#include "messages.h"
#include "programtitle.h"
#include "qttranslations.h"
#include "textbytes.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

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

} // namespace

int main(int argc, char* argv[]) {
    // The options that print and leave need no display.
    const WindowCommandLine commandLine = ParseWindowCommandLine(Arguments(argc, argv));
    switch (commandLine.action) {
    case WindowCommandLine::Action::Help:
        Print(stdout, WindowUsage());
        return 0;
    case WindowCommandLine::Action::Version:
        Print(stdout, WindowVersion());
        return 0;
    case WindowCommandLine::Action::Error:
        Print(stderr, QStringLiteral("speechcard: %1\n\n%2").arg(commandLine.error, WindowUsage()));
        return 2;
    case WindowCommandLine::Action::ListPorts: {
        const QCoreApplication application(argc, argv);
        Print(stdout, PortListing());
        return 0;
    }
    case WindowCommandLine::Action::Window:
        break;
    }

    QApplication application(argc, argv);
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

    TForm1 Form1;
    if (!commandLine.tracePath.isEmpty()) {
        QString error;
        if (!Form1.Trace().Start(commandLine.tracePath, &error)) {
            Print(stderr, QStringLiteral("speechcard: cannot write the trace to %1: %2\n")
                              .arg(commandLine.tracePath, error));
            return 1;
        }
    }
    Form1.show();
    // For the start-up benchmark only: leave once the window has been shown and painted.
    if (qEnvironmentVariableIsSet("SPEECHCARD_EXIT_AFTER_SHOW")) {
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
    }
    return application.exec();
}
