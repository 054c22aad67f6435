#pragma once

// Lock files in the UUCP manner ("LCK..ttyUSB0" in a lock folder), as terminal programs and Qt SerialPort
// take them for a serial device: what one says, and what it is called.

#include <QByteArray>
#include <QString>

// What a lock file says about the process that took it.
struct LockOwner {
    // 0 when the content names no process.
    qint64 pid = 0;
    // Qt's form alone has these: the program's name and the host, one a line after the pid.
    QString program;
    QString host;
};

// Reads the owner in every form in use: the pid in ASCII (padded to ten columns or not, with or without a
// line end), the pid as a binary int, or Qt's lines of pid, program and host.
[[nodiscard]] LockOwner ParseLockFile(const QByteArray& content);

// The content this program writes: Qt's lines, which every reader above takes, and which Qt-based programs
// check against the running process's file name.
[[nodiscard]] QByteArray LockFileContent(const LockOwner& owner);

// The lock file's name for a device path, as Qt SerialPort derives it: the path without "/dev/", each '/'
// made '_', after "LCK..". "/dev/pts/5" gives "LCK..pts_5".
[[nodiscard]] QString LockFileName(const QString& devicePath);
