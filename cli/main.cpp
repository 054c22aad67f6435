// speechcard-cli: texts to a serial speech card from scripts and production lines, as the window sends them.

#include "cliprogram.h"
#include "standardstreams.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    // Before anything opens a descriptor: the port or its lock must never become a standard stream.
    if (!StandardStreams::FillClosed()) {
        return CliProgram::NotAllSpoken;
    }
    StandardStreams::IgnoreBrokenPipe();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("speechcard-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SPEECHCARD_VERSION));
    return CliProgram::Run(QCoreApplication::arguments());
}
