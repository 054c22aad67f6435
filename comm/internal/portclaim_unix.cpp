#include "portclaim.h"

#include "deviceholders.h"
#include "lockfolders.h"
#include "ownterminal.h"
#include "systemconsole.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

struct PortClaim::MadeLock {
    FileIdentity identity;
};

namespace {

// A lock file that names no process is taken back only when nobody has touched it for this long.
constexpr qint64 GarbageAgeSeconds = 24 * 60 * 60;
// Rounds of "take back what is stale, then make the lock file" before a lock that keeps coming back is
// taken for another program's.
constexpr int MakeAttempts = 3;
// A file name's limit on the systems this runs on (NAME_MAX), with room to spare.
constexpr qsizetype MaxLockNameBytes = 240;

// Whether a character device may be a terminal, told without opening it: opening some devices does
// something by itself (a watchdog starts, the multiplexer makes a new pseudo-terminal). Where the system
// does not say, opening decides.
bool MayBeTerminal(const QString& location, const struct stat& info) {
#ifdef Q_OS_LINUX
    const unsigned major = ::major(info.st_rdev);
    const unsigned minor = ::minor(info.st_rdev);
    // The pseudo-terminal multiplexer (/dev/ptmx, /dev/pts/ptmx) is no port.
    if (major == 5 && minor == 2) {
        return false;
    }
    struct statfs fs {};
    if (::statfs(QFile::encodeName(location).constData(), &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC) {
        return true;
    }
    const QFileInfo subsystem(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major).arg(minor));
    if (!subsystem.exists()) {
        return true;
    }
    return subsystem.canonicalFilePath().endsWith(QLatin1String("/tty"));
#else
    Q_UNUSED(location);
    Q_UNUSED(info);
    return true;
#endif
}

// Why the device must not be opened at all: it does not exist, or is no terminal device. Checked before
// opening so that nothing but a terminal device is ever opened.
std::optional<ECommsError> DeviceRefusal(const QString& device, const QString& location) {
    // An empty name would be /dev itself.
    if (device.isEmpty()) {
        return ECommsError(TCommsErrorKind::NoSuchDevice, device, qt_error_string(ENOENT));
    }
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) != 0) {
        const int error = errno;
        const auto kind = error == ENOENT || error == ENOTDIR ? TCommsErrorKind::NoSuchDevice
                          : error == EACCES                   ? TCommsErrorKind::NoPermission
                                                              : TCommsErrorKind::Other;
        return ECommsError(kind, location, qt_error_string(error));
    }
    if (!S_ISCHR(info.st_mode) || !MayBeTerminal(location, info)) {
        return ECommsError(TCommsErrorKind::NotSerialPort, location, QStringLiteral("not a terminal device"));
    }
    return std::nullopt;
}

// Why the device is the serial line the system's console is on, by its number whatever its name. Asked
// after the program's own terminals: a virtual console that carries the console is no serial port at all.
std::optional<ECommsError> SystemConsoleRefusal(const QString& location) {
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) == 0 &&
        IsSystemConsole(DeviceNumber{major(info.st_rdev), minor(info.st_rdev)})) {
        return ECommsError(TCommsErrorKind::SystemConsole, location, QStringLiteral("the system console"));
    }
    return std::nullopt;
}

ECommsError InUseBy(const QString& location, qint64 pid, const QString& message) {
    return ECommsError(TCommsErrorKind::InUse, location, message, pid,
                       pid > 0 ? ProcessName(pid) : QString());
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

// Whether a port of this process holds the device: each takes a lock on the node as it opens (the
// process may have the device open otherwise, as the far end of a test's line, say).
bool ThisProcessHolds(const QString& canonical) {
    struct stat info {};
    if (::stat(QFile::encodeName(canonical).constData(), &info) != 0) {
        return false;
    }
    const auto holder = LockHolder(info.st_dev, info.st_ino);
    return holder && *holder == QCoreApplication::applicationPid();
}

// Why the lock still holds: its process runs (whatever the lock's form or age), runs on another host, is
// this very process with the device open, or it names no process and is recent. Empty when it is stale.
std::optional<ECommsError> LiveLockRefusal(const QString& location, const QString& canonical,
                                           const FoundLock& lock) {
    if (lock.owner && lock.owner->pid > 0) {
        const LockOwner& owner = *lock.owner;
        if (!owner.host.isEmpty() && owner.host != QSysInfo::machineHostName()) {
            return ECommsError(TCommsErrorKind::InUse, location,
                               QStringLiteral("locked by process %1 on host %2 (%3)")
                                   .arg(owner.pid)
                                   .arg(owner.host, lock.path),
                               owner.pid);
        }
        if (owner.pid == QCoreApplication::applicationPid()) {
            // Left by an earlier process that had this pid (in a container, the same few pids come back)
            // unless this process has the device open.
            if (!ThisProcessHolds(canonical)) {
                return std::nullopt;
            }
        } else if (!ProcessAlive(owner.pid)) {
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

// Removes a lock file found stale, unless the device is still held (its owner may run where this process
// cannot see it) or the file has been replaced since it was read.
std::optional<ECommsError> TakeBack(const QString& location, const QString& canonical,
                                    const FoundLock& lock) {
    if (DeviceHeld(canonical)) {
        return InUseBy(location, HolderOf(canonical),
                       QStringLiteral("locked by %1, and the device is held").arg(lock.path));
    }
    const int error = RemoveLockFile(lock);
    if (error == ESTALE) {
        return ECommsError(TCommsErrorKind::InUse, location,
                           QStringLiteral("locked anew while opening (%1)").arg(lock.path));
    }
    if (error != 0) {
        return ECommsError(TCommsErrorKind::Other, location,
                           QStringLiteral("the stale lock file %1 cannot be removed: %2")
                               .arg(lock.path, qt_error_string(error)));
    }
    return std::nullopt;
}

// Every lock file of the device stands, or is taken back; then no process may hold a lock on the node.
std::optional<ECommsError> LockRefusal(const QString& location, const QString& canonical) {
    for (const FoundLock& lock : LockFilesOf(canonical)) {
        if (auto refusal = LiveLockRefusal(location, canonical, lock)) {
            return refusal;
        }
        if (auto refusal = TakeBack(location, canonical, lock)) {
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

// A name for the device that only this process knows: Qt's lock file is named after it.
QString RandomName() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString name;
    for (const quint32 word : words) {
        name += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    }
    return name;
}

} // namespace

QString CanonicalDevice(const QString& location) {
    const QString canonical = QFileInfo(location).canonicalFilePath();
    return canonical.isEmpty() ? location : canonical;
}

QString SystemLocation(const QString& device) {
    if (device.startsWith(QLatin1Char('/')) || device.startsWith(QLatin1String("./")) ||
        device.startsWith(QLatin1String("../"))) {
        return device;
    }
    return QLatin1String("/dev/") + device;
}

PortClaim::PortClaim() = default;

PortClaim::~PortClaim() {
    Release();
}

std::optional<ECommsError> PortClaim::Take(const QString& device) {
    Release();
    m_location = SystemLocation(device);
    if (auto refusal = DeviceRefusal(device, m_location)) {
        return refusal;
    }
    // Qt names its lock file after the name it opens; other programs after the device's own name.
    m_canonical = CanonicalDevice(m_location);
    if (auto refusal = OwnTerminalRefusal(m_location, m_canonical)) {
        return refusal;
    }
    if (auto refusal = SystemConsoleRefusal(m_location)) {
        return refusal;
    }
    const QString folder = LockFolderToMake();
    if (folder.isEmpty()) {
        return ECommsError(TCommsErrorKind::Other, m_location,
                           QStringLiteral("no lock folder may be written to"));
    }
    const QString lockPath = folder + QLatin1Char('/') + LockFileName(m_canonical);
    const QByteArray content = LockFileContent(LockOwner{
        QCoreApplication::applicationPid(), QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
        QSysInfo::machineHostName()});
    int error = EEXIST;
    FileIdentity made;
    for (int attempt = 0; attempt < MakeAttempts && error == EEXIST; ++attempt) {
        if (auto refusal = LockRefusal(m_location, m_canonical)) {
            return refusal;
        }
        error = MakeLockFile(lockPath, content, &made);
    }
    if (error == EEXIST) {
        return ECommsError(TCommsErrorKind::InUse, m_location,
                           QStringLiteral("locked anew while opening (%1)").arg(lockPath));
    }
    if (error != 0) {
        return ECommsError(
            TCommsErrorKind::Other, m_location,
            QStringLiteral("the lock file %1 cannot be made: %2").arg(lockPath, qt_error_string(error)));
    }
    m_lockPath = lockPath;
    m_lock = std::make_unique<MadeLock>(MadeLock{made});

    // Qt's lock file is named after the whole path: a long temporary folder would make that name too long
    // for a file name, so /tmp stands in for it, as it does for a temporary folder that cannot be used.
    auto privateFolder = std::make_unique<QTemporaryDir>();
    const QString name = RandomName();
    if (!privateFolder->isValid() ||
        QFile::encodeName(LockFileName(privateFolder->filePath(name))).size() > MaxLockNameBytes) {
        privateFolder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/speechcard-XXXXXX"));
    }
    const QString alias = privateFolder->isValid() ? privateFolder->filePath(name) : QString();
    if (alias.isEmpty() || !QFile::link(m_canonical, alias)) {
        Release();
        return ECommsError(
            TCommsErrorKind::SetUpFailed, m_location,
            QStringLiteral("no private name for the device can be made in %1").arg(QDir::tempPath()));
    }
    m_privateFolder = std::move(privateFolder);
    m_openName = alias;
    return std::nullopt;
}

std::optional<ECommsError> PortClaim::Hold(PortHandle handle) {
    // Qt holds the descriptor from here on; the name was for its lock file alone.
    DropPrivateName();
    if (!IsTerminal(handle)) {
        return ECommsError(TCommsErrorKind::NotSerialPort, m_location,
                           QStringLiteral("not a terminal device"));
    }
    // Beside the lock file and exclusive mode: a lock on the device that goes with the descriptor.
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
    return InUseBy(m_location, holder.value_or(0), QStringLiteral("locked by another process"));
}

ECommsError PortClaim::OpenFailure(QSerialPort::SerialPortError error, const QString& message) const {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ECommsError(TCommsErrorKind::NoSuchDevice, m_location, message);
    case QSerialPort::PermissionError:
        if (message == qt_error_string(EACCES) || message == qt_error_string(EPERM)) {
            return ECommsError(TCommsErrorKind::NoPermission, m_location, message);
        }
        // Exclusive mode: another process has the device open.
        if (message == qt_error_string(EBUSY)) {
            return InUseBy(m_location, HolderOf(m_canonical), message);
        }
        return ECommsError(TCommsErrorKind::InUse, m_location, message);
    default:
        break;
    }
    return ECommsError(TCommsErrorKind::Other, m_location, message);
}

void PortClaim::DropPrivateName() {
    m_privateFolder.reset();
    m_openName.clear();
}

void PortClaim::Release() {
    DropPrivateName();
    if (m_lock) {
        FoundLock lock;
        lock.path = m_lockPath;
        lock.identity = m_lock->identity;
        (void)RemoveLockFile(lock);
        m_lock.reset();
    }
    m_lockPath.clear();
}
