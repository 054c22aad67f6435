/*
 * Sorts a port into a state by reading files only: first the device file, then the console list,
 * then the kernel's type. The first check that settles it wins, so a console is reported as such
 * whatever its type.
 */
#include "fixedports.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Empty also when the file cannot be opened. Trimming takes off the closing newline, so "0\n"
// compares equal to "0".
QByteArray ReadSmall(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096).trimmed() : QByteArray();
}

} // namespace

FixedPortState FixedPortStateOf(const QString& device, const QString& sysClassTty) {
#ifdef Q_OS_LINUX
    if (!QFileInfo::exists(device)) {
        return FixedPortState::Missing;
    }
    const QByteArray name = QFileInfo(device).fileName().toLocal8Bit();
    const QList<QByteArray> consoles = ReadSmall(sysClassTty + QStringLiteral("/console/active")).split(' ');
    if (consoles.contains(name)) {
        return FixedPortState::Console;
    }
    const QByteArray type =
        ReadSmall(sysClassTty + u'/' + QString::fromLocal8Bit(name) + QStringLiteral("/type"));
    return type.isEmpty() || type == "0" ? FixedPortState::NoHardware : FixedPortState::Present;
#else
    Q_UNUSED(device);
    Q_UNUSED(sysClassTty);
    return FixedPortState::Unknown;
#endif
}
