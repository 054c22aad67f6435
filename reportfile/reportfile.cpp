/*
 * Decides what a report path really names and puts a report there in one step. Look runs LookAt,
 * which follows permitted symbolic links hop by hop and yields either the final path or a refusal.
 * CanWrite and WriteWhole both start with that look and from then on use the resolved path, not
 * the caller's. On Unix the new bytes go to a temporary file in the target's own folder, which is
 * then renamed over the target; elsewhere QSaveFile does this.
 */
#include "reportfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder in which probe and temporary files are made. It has to be the target's own, since
// rename works only within one file system.
QString FolderOf(const QString& path) {
    const QString folder = QFileInfo(path).path();
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

// A regular file, or why the thing under the name is none.
std::optional<QString> KindRefusal(const struct stat& found, bool pipes) {
    // A FIFO passes only with pipes set, so the FIFO refusal further down is reached just when
    // pipes is false. Devices and sockets are refused either way.
    if (S_ISREG(found.st_mode) || (pipes && S_ISFIFO(found.st_mode))) {
        return std::nullopt;
    }
    if (S_ISDIR(found.st_mode)) {
        return QStringLiteral("it is a folder, not a file");
    }
    if (S_ISCHR(found.st_mode) || S_ISBLK(found.st_mode)) {
        return QStringLiteral("it is a device, not a file");
    }
    if (S_ISFIFO(found.st_mode)) {
        return QStringLiteral("it is a FIFO, not a file");
    }
    if (S_ISSOCK(found.st_mode)) {
        return QStringLiteral("it is a socket, not a file");
    }
    return QStringLiteral("it is not a regular file");
}
#endif

// Forty links are followed and the 41st is refused, which also ends a loop such as a to b to a.
constexpr int MaxLinks = 40; // as the kernel's ELOOP

ReportFile::Target LookAt(const QString& path, bool pipes, int links) {
    ReportFile::Target target{path, std::nullopt};
#ifdef Q_OS_UNIX
    struct stat link = {};
    // lstat, not stat: a link must be seen as itself before the decision to follow it.
    if (::lstat(Native(path).constData(), &link) != 0) {
        return target; // nothing there yet: a new file is made
    }
    if (S_ISLNK(link.st_mode)) {
        struct stat folder = {};
        const QString folderPath = FolderOf(path);
        // Both bits must be set: 01777 matches, while 01755 or 0777 does not. A link owned by the
        // writer or by the folder's owner passes.
        if (::stat(Native(folderPath).constData(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
            (folder.st_mode & S_IWOTH) != 0 && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
            target.refusal = QStringLiteral("it is a symbolic link that another user owns in a folder every "
                                            "user may write (%1); such a link is not followed")
                                 .arg(folderPath);
            return target;
        }
        // Where it leads, once, so that what is checked is what is written.
        const QString leads = QFileInfo(path).symLinkTarget();
        if (leads.isEmpty()) {
            target.refusal = QStringLiteral("it is a symbolic link that cannot be read");
            return target;
        }
        if (links >= MaxLinks) {
            target.refusal = QStringLiteral("too many symbolic links lead from it");
            return target;
        }
        // Each hop goes through the same checks against its own folder, so a permitted link that
        // leads to a forbidden one is still refused.
        const ReportFile::Target followed = LookAt(leads, pipes, links + 1);
        target.path = followed.path;
        target.refusal = followed.refusal;
        return target;
    }
    target.refusal = KindRefusal(link, pipes);
#else
    Q_UNUSED(pipes);
    Q_UNUSED(links);
    if (QFileInfo(path).isDir()) {
        target.refusal = QStringLiteral("it is a folder, not a file");
    }
#endif
    return target;
}

} // namespace

namespace ReportFile {

Target Look(const QString& path, bool pipes) {
    return LookAt(path, pipes, 0);
}

// Looks without pipes, so a FIFO is refused here even where Look(path, true) takes it. What is
// tested is the right to create files in the folder, because replacing by rename needs that and
// not write permission on the old file.
bool CanWrite(const QString& path, QString* error) {
    const Target target = Look(path);
    if (target.refusal) {
        *error = *target.refusal;
        return false;
    }
#ifdef Q_OS_UNIX
    QByteArray probe = Native(FolderOf(target.path) + QStringLiteral("/.speechcard-XXXXXX"));
    // mkostemp overwrites the six X in place, so probe afterwards holds the real name that unlink
    // needs.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = SystemMessage(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.constData());
    return true;
#else
    QSaveFile file(target.path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Opening was the test; the cancelled file is discarded and an existing target stays
    // untouched.
    file.cancelWriting();
    return true;
#endif
}

bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error) {
    const Target target = Look(path);
    if (target.refusal) {
        *error = *target.refusal;
        return false;
    }
#ifdef Q_OS_UNIX
    const QFileInfo final(target.path);
    // For report.xml the name looks like .report.xml.a1B2c3: hidden, and in the folder where the
    // rename takes place.
    QByteArray temporary =
        Native(FolderOf(target.path) + QStringLiteral("/.") + final.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = SystemMessage(errno);
        return false;
    }
    // The error number comes in as an argument, taken before close and unlink can change errno.
    // Usable only while fd is open.
    const auto fail = [&](int number) {
        ::close(fd);
        ::unlink(temporary.constData());
        *error = SystemMessage(number);
        return false;
    };
    // The earlier file's rights and owner are kept; a new one gets what the umask leaves of rw-rw-rw-.
    struct stat earlier = {};
    // Owner first, then mode, since changing the owner can clear the set-user and set-group bits.
    // Failure of either is ignored: an ordinary user cannot give files away, and the report is
    // still written.
    if (::stat(Native(target.path).constData(), &earlier) == 0) {
        (void)::fchown(fd, earlier.st_uid, earlier.st_gid);
        (void)::fchmod(fd, earlier.st_mode & 07777);
    } else {
        // The mask can be read only by setting it, so it is put back at once. With 022 the file
        // gets 0666 & ~022 = 0644 instead of mkostemp's 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }
    qsizetype written = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. Empty
    // bytes skip it and give an empty file.
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        written += step;
    }
    // Flushed before the rename; otherwise a crash could leave the final name on data that never
    // reached the disk.
    if (::fsync(fd) != 0) {
        return fail(errno);
    }
    // close can still report a write error. The fail helper is not used here because it would
    // close fd a second time.
    if (::close(fd) != 0) {
        const int number = errno;
        ::unlink(temporary.constData());
        *error = SystemMessage(number);
        return false;
    }
    // rename never follows a link at its target's name: whatever took the name since it was looked at is
    // replaced, not written through.
    if (::rename(temporary.constData(), Native(target.path).constData()) != 0) {
        const int number = errno;
        ::unlink(temporary.constData());
        *error = SystemMessage(number);
        return false;
    }
    return true;
#else
    QSaveFile file(target.path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // commit is reached only after a full write; without it QSaveFile drops the new bytes and
    // keeps the earlier file.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
#endif
}

} // namespace ReportFile
