#include "deviceholders.h"

#include <QByteArrayList>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

namespace {

// The lock table's "major:minor:inode" (major and minor in hex) for one file.
QByteArray LockTableFile(dev_t fileSystem, ino_t inode) {
    return QByteArray::number(major(fileSystem), 16).rightJustified(2, '0') + ':' +
           QByteArray::number(minor(fileSystem), 16).rightJustified(2, '0') + ':' +
           QByteArray::number(quint64(inode));
}

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using Folder = std::unique_ptr<DIR, CloseFolder>;

// The numbered entries of a folder (processes in /proc, descriptors in /proc/PID/fd).
QList<qint64> NumberedEntries(const QByteArray& path) {
    QList<qint64> numbers;
    const Folder folder(::opendir(path.constData()));
    if (!folder) {
        return numbers;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const QByteArray name(entry->d_name);
        if (!name.isEmpty() &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            numbers << name.toLongLong();
        }
    }
    return numbers;
}

} // namespace

bool ProcessAlive(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
        return false;
    }
    // EPERM: it exists, it is only someone else's.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) {
        return false;
    }
    // "pid (command) state ...": the command may hold blanks and parentheses, so the state is read after
    // the last ')'.
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = status.read(4096);
    const QByteArray state = line.mid(line.lastIndexOf(')') + 1).trimmed().left(1);
    return state != "Z" && state != "X";
}

QString ProcessName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

std::optional<qint64> LockHolder(dev_t fileSystem, ino_t inode) {
    // Read in one go: the table is made as it is read, and a partial read could cut a line.
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray file = LockTableFile(fileSystem, inode);
    for (const QByteArray& line : table.readAll().split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF"; "1: -> FLOCK ..." is a waiter, not a holder.
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.value(1) == "->" || fields.value(5) != file) {
            continue;
        }
        const qint64 pid = fields.value(4).toLongLong();
        return pid > 0 ? pid : 0;
    }
    return std::nullopt;
}

qint64 OtherOpener(dev_t device) {
    const qint64 self = ::getpid();
    for (const qint64 process : NumberedEntries("/proc")) {
        if (process == self) {
            continue;
        }
        // Only one's own processes may be looked into, unless one is root.
        const QByteArray fds = "/proc/" + QByteArray::number(process) + "/fd/";
        for (const qint64 fd : NumberedEntries(fds)) {
            struct stat info {};
            if (::stat((fds + QByteArray::number(fd)).constData(), &info) == 0 && S_ISCHR(info.st_mode) &&
                info.st_rdev == device) {
                return process;
            }
        }
    }
    return 0;
}

bool DeviceHeld(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    if (LockHolder(info.st_dev, info.st_ino)) {
        return true;
    }
    // Only asked when a stale lock file is found: the opening that follows opens the device anyway.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY;
    }
    int exclusive = 0;
    const bool asked = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    if (asked && exclusive != 0) {
        return true;
    }
    return OtherOpener(info.st_rdev) != 0;
}
