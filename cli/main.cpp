// speechcard-cli: texts to a serial speech card from scripts and production lines, as the window sends them.

#include "cliprogram.h"
#include "openfiles.h"
#include "standardstreams.h"
#include "systemmessages.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    // Before anything opens a descriptor: the port or its lock must never become a standard stream.
    if (!StandardStreams::FillClosed()) {
        return CliProgram::NotAllSpoken;
    }
    StandardStreams::IgnoreBrokenPipe();
    // Every card a descriptor or more: as many as the system allows, not the usual 1,024.
    OpenFiles::RaiseLimit();
    QCoreApplication application(argc, argv);
    SystemMessages::InEnglish();
    QCoreApplication::setApplicationName(QStringLiteral("speechcard-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SPEECHCARD_VERSION));
    return CliProgram::Run(QCoreApplication::arguments());
}
