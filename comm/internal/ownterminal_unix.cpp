#include "ownterminal.h"

#include <QFile>

#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace {

// The device number of the controlling terminal, from the process's own status line; 0 when it has none.
dev_t ControllingTerminal() {
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/stat"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // "pid (command) state ppid pgrp session tty_nr ...": the command may hold blanks and parentheses,
    // so the fields are counted from the last ')'.
    const QByteArray line = status.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    const unsigned ttyNr = fields.value(4).toUInt();
    // The kernel's encoding: minor in bits 0-7 and 20-31, major in bits 8-19.
    return makedev((ttyNr >> 8) & 0xfff, (ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00));
#else
    return 0;
#endif
}

// The terminal the program talks through: its controlling terminal by any name, and the system's consoles.
bool IsTerminalOfTheSystem(const QString& canonical, dev_t device) {
#ifdef Q_OS_LINUX
    const unsigned majorNumber = major(device);
    const unsigned minorNumber = minor(device);
    // 5:0 is /dev/tty, 5:1 /dev/console; 4:0 to 4:63 are the virtual consoles (4:64 on are serial ports).
    if (majorNumber == 5 && minorNumber <= 1) {
        return true;
    }
    if (majorNumber == 4 && minorNumber < 64) {
        return true;
    }
#endif
    // In a container the console may be a pseudo-terminal under the console's name.
    return canonical == QLatin1String("/dev/console");
}

} // namespace

std::optional<ECommsError> OwnTerminalRefusal(const QString& location, const QString& canonical) {
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return std::nullopt;
    }
    const ECommsError refusal(TCommsErrorKind::NotSerialPort, location, QStringLiteral("not a serial port"));
    if (IsTerminalOfTheSystem(canonical, info.st_rdev)) {
        return refusal;
    }
    const dev_t controlling = ControllingTerminal();
    if (controlling != 0 && controlling == info.st_rdev) {
        return refusal;
    }
    for (const int stream : {0, 1, 2}) {
        struct stat streamInfo {};
        if (::fstat(stream, &streamInfo) == 0 && S_ISCHR(streamInfo.st_mode) &&
            streamInfo.st_rdev == info.st_rdev) {
            return refusal;
        }
    }
    return std::nullopt;
}
