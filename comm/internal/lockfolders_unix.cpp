#include "lockfolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most of a lock file that is read: every form in use is a few dozen bytes.
constexpr qint64 MaxLockBytes = 1024;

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

FileIdentity IdentityOf(const struct stat& info) {
    return FileIdentity{info.st_dev, info.st_ino, info.st_mtim};
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int Fd() const { return m_fd; }

private:
    int m_fd;
};

// The content of the regular file that was looked at, read without waiting; the reason when it cannot be.
std::optional<QByteArray> ReadLock(const QByteArray& path, const struct stat& looked, QString* why) {
    if (!S_ISREG(looked.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    // O_NONBLOCK: a FIFO put there since it was looked at opens at once instead of waiting for a writer.
    const Descriptor file(
        ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0) {
        *why = qt_error_string(errno);
        return std::nullopt;
    }
    struct stat opened {};
    if (::fstat(file.Fd(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != looked.st_dev ||
        opened.st_ino != looked.st_ino) {
        *why = QStringLiteral("replaced while it was read");
        return std::nullopt;
    }
    QByteArray content(MaxLockBytes, '\0');
    qint64 got = 0;
    while (got < MaxLockBytes) {
        const ssize_t n = ::read(file.Fd(), content.data() + got, size_t(MaxLockBytes - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
    }
    content.truncate(got);
    return content;
}

} // namespace

QList<FoundLock> LockFilesOf(const QString& canonical) {
    QList<FoundLock> found;
    QStringList seen;
    const QString name = LockFileName(canonical);
    for (const QString& folder : LockFolders()) {
        // /var/lock is often a link to /run/lock: each file once.
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        const QString path = resolved + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat info {};
        if (resolved.isEmpty() || seen.contains(path) || ::lstat(encoded.constData(), &info) != 0) {
            continue;
        }
        seen << path;
        FoundLock lock;
        lock.path = path;
        lock.identity = IdentityOf(info);
        lock.ageSeconds = QDateTime::currentSecsSinceEpoch() - qint64(info.st_mtim.tv_sec);
        if (const auto content = ReadLock(encoded, info, &lock.readError)) {
            lock.owner = ParseLockFile(*content);
        }
        found << lock;
    }
    return found;
}

int RemoveLockFile(const FoundLock& lock) {
    const QByteArray path = QFile::encodeName(lock.path);
    struct stat now {};
    if (::lstat(path.constData(), &now) != 0) {
        return 0;
    }
    if (!IdentityOf(now).SameAs(lock.identity)) {
        return ESTALE;
    }
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        return errno;
    }
    return 0;
}

QString LockFolderToMake() {
    // Qt SerialPort's own order.
    static const QStringList folders{
        QStringLiteral("/var/lock"),         QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),   QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),  QDir::tempPath()};
    for (const QString& folder : folders) {
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        if (!resolved.isEmpty() && QFileInfo(resolved).isDir() &&
            ::access(QFile::encodeName(resolved).constData(), R_OK | W_OK | X_OK) == 0) {
            return resolved;
        }
    }
    return {};
}

int MakeLockFile(const QString& path, const QByteArray& content, FileIdentity* made) {
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL with O_CREAT never opens what is there, a link or a FIFO included.
    const int fd =
        ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return errno;
    }
    const Descriptor file(fd);
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            (void)::unlink(encoded.constData());
            return error;
        }
        written += n;
    }
    // Readable to all whatever the umask: other programs read it to learn who holds the device.
    (void)::fchmod(fd, 0644);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        (void)::unlink(encoded.constData());
        return error;
    }
    *made = IdentityOf(info);
    return 0;
}
