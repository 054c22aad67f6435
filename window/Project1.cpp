// The program's entry: the application, its one window Form1, and the message loop.

#include "Unit1.h"

#include "endsignals.h"
#include "messages.h"
#include "programtitle.h"
#include "textbytes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// The application and its window; exec's status. endedBy is the signal that ended it, if one did.
int Run(int argc, char* argv[], int& endedBy) {
    QApplication application(argc, argv);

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
    EndSignals endSignals;
    if (!endSignals.Watch()) {
        std::fprintf(stderr, "speechcard: SIGTERM, SIGINT and SIGHUP cannot be watched; they will end the "
                             "program without closing the port first.\n");
    }
    TForm1 Form1;
    QObject::connect(&endSignals, &EndSignals::Received, &Form1, [&](int signalNumber) {
        if (endedBy != 0) {
            return;
        }
        endedBy = signalNumber;
        Form1.EndOnSignal();
        QCoreApplication::exit(128 + signalNumber);
    });
    Form1.show();
    // For the start-up benchmark only: leave once the window has been shown and painted.
    if (qEnvironmentVariableIsSet("SPEECHCARD_EXIT_AFTER_SHOW")) {
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
    }
    return application.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    int endedBy = 0;
    const int status = Run(argc, argv, endedBy);
    // The window, its port (lock and line settings put back) and the application are gone by now.
    return endedBy != 0 ? EndSignals::EndBy(endedBy) : status;
}
