#pragma once

// A device's lock files in the lock folders, found, made and removed so that nothing another user puts at
// a lock path (a FIFO, a link, a device node) can make this program wait, or open what it leads to.

#include "lockfile.h"

#include <QList>
#include <QString>

#include <ctime>
#include <optional>
#include <sys/types.h>

// One file as it was looked at: the same path holding another file since is another lock.
struct FileIdentity {
    dev_t fileSystem = 0;
    ino_t inode = 0;
    timespec modified{};

    [[nodiscard]] bool SameAs(const FileIdentity& other) const {
        return fileSystem == other.fileSystem && inode == other.inode &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// A lock file for the device as it was found.
struct FoundLock {
    QString path;
    // Empty when it could not be read, or is no regular file; readError says why.
    std::optional<LockOwner> owner;
    QString readError;
    qint64 ageSeconds = 0;
    FileIdentity identity;
};

// The lock files of the device in every lock folder, each read only when it is a regular file, through a
// descriptor that never blocks, never follows a link, and is checked to be the file that was looked at.
[[nodiscard]] QList<FoundLock> LockFilesOf(const QString& canonical);

// Removes a lock file unless another file has taken its path since it was found; the errno when it
// cannot, 0 otherwise. ESTALE: it was replaced.
[[nodiscard]] int RemoveLockFile(const FoundLock& lock);

// The folder this program makes a lock file in: the first of Qt SerialPort's folders that may be written
// to, so that programs that look in one folder only look where Qt-based programs look. Empty when none.
[[nodiscard]] QString LockFolderToMake();

// Makes the lock file at path, as a new file only (never through a link, never over a file that is there)
// holding content. The errno when it cannot (EEXIST: a file is there), 0 once made; made is its identity.
[[nodiscard]] int MakeLockFile(const QString& path, const QByteArray& content, FileIdentity* made);
