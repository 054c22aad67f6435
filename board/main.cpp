// speechcard-board: the line at a glance, a live web page over the records speechcard-cli keeps.

#include "boardprogram.h"
#include "standardstreams.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    // Before anything opens a descriptor: the records or a socket must never become a standard stream.
    if (!StandardStreams::FillClosed()) {
        return BoardProgram::Unreadable;
    }
    StandardStreams::IgnoreBrokenPipe();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("speechcard-board"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SPEECHCARD_VERSION));
    return BoardProgram::Run(QCoreApplication::arguments());
}
