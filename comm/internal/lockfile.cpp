#include "lockfile.h"

#include <QByteArrayList>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool IsAsciiPidByte(char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// A pid written out as digits, or 0. Real pids fit an int; anything else is no pid.
qint64 AsciiPid(const QByteArray& line) {
    const QByteArray digits = line.trimmed();
    if (digits.isEmpty() || digits.size() > 10) {
        return 0;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
    }
    const qint64 pid = digits.toLongLong();
    return pid <= std::numeric_limits<int>::max() ? pid : 0;
}

} // namespace

LockOwner ParseLockFile(const QByteArray& content) {
    LockOwner owner;
    // Old UUCP wrote the pid's int as it lies in memory; four bytes that are not all digits and blanks
    // cannot be the ASCII form.
    if (content.size() == qsizetype(sizeof(int)) &&
        !std::all_of(content.begin(), content.end(), IsAsciiPidByte)) {
        int pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        owner.pid = pid > 0 ? pid : 0;
        return owner;
    }
    const QByteArrayList lines = content.split('\n');
    owner.pid = AsciiPid(lines.value(0));
    if (owner.pid == 0) {
        return owner;
    }
    owner.program = QString::fromLocal8Bit(lines.value(1).trimmed());
    owner.host = QString::fromLocal8Bit(lines.value(2).trimmed());
    return owner;
}

QByteArray LockFileContent(const LockOwner& owner) {
    return QByteArray::number(owner.pid) + '\n' + owner.program.toLocal8Bit() + '\n' +
           owner.host.toLocal8Bit() + '\n';
}

QString LockFileName(const QString& devicePath) {
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/"))) {
        name.remove(0, 5);
    }
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QLatin1String("LCK..") + name;
}
