// speechcard-cli: texts to a serial speech card from scripts and production lines, as the window sends them.

#include "cliprogram.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("speechcard-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SPEECHCARD_VERSION));
    return CliProgram::Run(QCoreApplication::arguments());
}
