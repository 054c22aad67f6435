#include "portclaim.h"

#include "deviceholders.h"
#include "lockfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where programs put their lock files; Qt SerialPort takes the first of them it may write to, other
// programs (and Qt as another user) may have taken another.
const QStringList& LockFolders() {
    static const QStringList folders{QStringLiteral("/var/lock"),
                                     QStringLiteral("/run/lock"),
                                     QStringLiteral("/etc/locks"),
                                     QStringLiteral("/var/spool/locks"),
                                     QStringLiteral("/var/spool/uucp"),
                                     QStringLiteral("/var/lock/lockdev"),
                                     QStringLiteral("/tmp"),
                                     QStringLiteral("/var/tmp"),
                                     QDir::tempPath()};
    return folders;
}

// A lock file that names no process is taken back only when nobody has touched it for this long.
constexpr qint64 GarbageAgeSeconds = 24 * 60 * 60;

// A lock file for the device as it was found.
struct TFoundLock {
    QString path;
    // Empty when it could not be read.
    std::optional<TLockOwner> owner;
    QString readError;
    qint64 ageSeconds = 0;
    // To tell whether it is still the same file when it is to be removed.
    ino_t inode = 0;
    timespec modified{};
};

QList<TFoundLock> LockFilesOf(const QString& canonical) {
    QList<TFoundLock> found;
    QStringList seen;
    const QString name = LockFileName(canonical);
    for (const QString& folder : LockFolders()) {
        // /var/lock is often a link to /run/lock: each file once.
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        const QString path = resolved + QLatin1Char('/') + name;
        struct stat info {};
        if (resolved.isEmpty() || seen.contains(path) ||
            ::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            continue;
        }
        seen << path;
        TFoundLock lock;
        lock.path = path;
        lock.inode = info.st_ino;
        lock.modified = info.st_mtim;
        lock.ageSeconds = QDateTime::currentSecsSinceEpoch() - qint64(info.st_mtim.tv_sec);
        QFile file(path);
        // Never opened unless it is a plain file: a FIFO would block the opening.
        if (!S_ISREG(info.st_mode)) {
            lock.readError = QStringLiteral("not a regular file");
        } else if (file.open(QIODevice::ReadOnly)) {
            lock.owner = ParseLockFile(file.read(1024));
        } else {
            lock.readError = file.errorString();
        }
        found << lock;
    }
    return found;
}

// Why the lock still holds: its process lives (whatever the lock's form or age), lives on another host,
// or it names no process and is recent. Empty when it may be taken back.
std::optional<ECommsError> LiveLockRefusal(const QString& location, const TFoundLock& lock) {
    if (lock.owner && lock.owner->pid > 0) {
        const TLockOwner& owner = *lock.owner;
        if (!owner.host.isEmpty() && owner.host != QSysInfo::machineHostName()) {
            return ECommsError(TCommsErrorKind::InUse, location,
                               QStringLiteral("locked by process %1 on host %2 (%3)")
                                   .arg(owner.pid)
                                   .arg(owner.host, lock.path),
                               owner.pid);
        }
        if (!ProcessAlive(owner.pid)) {
            return std::nullopt;
        }
        const QString name = ProcessName(owner.pid);
        return ECommsError(TCommsErrorKind::InUse, location,
                           QStringLiteral("locked by process %1 (%2)").arg(owner.pid).arg(lock.path),
                           owner.pid, name.isEmpty() ? owner.program : name);
    }
    if (lock.ageSeconds >= GarbageAgeSeconds) {
        return std::nullopt;
    }
    const QString why = lock.owner ? QStringLiteral("names no process") : lock.readError;
    return ECommsError(TCommsErrorKind::InUse, location,
                       QStringLiteral("locked by %1 (%2)").arg(lock.path, why));
}

// Removes a lock file found stale, unless it has been replaced since it was read.
std::optional<ECommsError> TakeBack(const QString& location, const TFoundLock& lock) {
    const QByteArray path = QFile::encodeName(lock.path);
    struct stat now {};
    if (::lstat(path.constData(), &now) != 0) {
        return std::nullopt;
    }
    if (now.st_ino != lock.inode || now.st_mtim.tv_sec != lock.modified.tv_sec ||
        now.st_mtim.tv_nsec != lock.modified.tv_nsec) {
        return ECommsError(TCommsErrorKind::InUse, location,
                           QStringLiteral("locked anew while opening (%1)").arg(lock.path));
    }
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        return ECommsError(TCommsErrorKind::Other, location,
                           QStringLiteral("the stale lock file %1 cannot be removed: %2")
                               .arg(lock.path, qt_error_string(errno)));
    }
    return std::nullopt;
}

// The process that has the device locked or open, for a refusal that cannot name it otherwise.
qint64 HolderOf(const QString& location) {
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) != 0) {
        return 0;
    }
    if (const auto holder = LockHolder(info.st_dev, info.st_ino); holder && *holder > 0) {
        return *holder;
    }
    return OtherOpener(info.st_rdev);
}

ECommsError InUseBy(const QString& location, qint64 pid, const QString& message) {
    return ECommsError(TCommsErrorKind::InUse, location, message, pid,
                       pid > 0 ? ProcessName(pid) : QString());
}

} // namespace

QString CanonicalDevice(const QString& location) {
    const QString canonical = QFileInfo(location).canonicalFilePath();
    return canonical.isEmpty() ? location : canonical;
}

std::optional<ECommsError> LockRefusal(const QString& location, const QString& canonical) {
    for (const TFoundLock& lock : LockFilesOf(canonical)) {
        if (auto refusal = LiveLockRefusal(location, lock)) {
            return refusal;
        }
        if (auto refusal = TakeBack(location, lock)) {
            return refusal;
        }
    }
    // A lock on the device node itself: refused before opening, so that the holder's line settings are
    // never touched.
    struct stat info {};
    if (::stat(QFile::encodeName(canonical).constData(), &info) == 0) {
        if (const auto holder = LockHolder(info.st_dev, info.st_ino)) {
            return InUseBy(location, *holder, QStringLiteral("locked by another process"));
        }
    }
    return std::nullopt;
}

std::optional<ECommsError> LockDescriptor(TPortHandle handle, const QString& location) {
    int result = 0;
    do {
        result = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno != EWOULDBLOCK) {
        // A device that takes no such lock is guarded by its lock file and exclusive mode alone.
        return std::nullopt;
    }
    struct stat info {};
    std::optional<qint64> holder;
    if (::fstat(handle, &info) == 0) {
        holder = LockHolder(info.st_dev, info.st_ino);
    }
    return InUseBy(location, holder.value_or(0), QStringLiteral("locked by another process"));
}

ECommsError OpenFailure(const QString& location, const QString& canonical, QSerialPort::SerialPortError error,
                        const QString& message) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ECommsError(TCommsErrorKind::NoSuchDevice, location, message);
    case QSerialPort::PermissionError:
        if (message == qt_error_string(EACCES) || message == qt_error_string(EPERM)) {
            return ECommsError(TCommsErrorKind::NoPermission, location, message);
        }
        // Exclusive mode: another process has the device open.
        if (message == qt_error_string(EBUSY)) {
            return InUseBy(location, HolderOf(canonical), message);
        }
        // Qt could not take the lock file: someone took it since it was looked at.
        for (const TFoundLock& lock : LockFilesOf(canonical)) {
            if (auto refusal = LiveLockRefusal(location, lock)) {
                return *refusal;
            }
        }
        return ECommsError(TCommsErrorKind::InUse, location, message);
    default:
        break;
    }
    return ECommsError(TCommsErrorKind::Other, location, message);
}
