#pragma once

// Who else holds a device, as the system shows it (through /proc on Linux; elsewhere nobody is found).

#include <QString>

#include <optional>
#include <sys/types.h>

// True while the process exists, also when it belongs to another user.
[[nodiscard]] bool ProcessAlive(qint64 pid);
// The process's command name (as ps shows it), or empty.
[[nodiscard]] QString ProcessName(qint64 pid);
// The process holding a lock (flock or a record lock) on the file, from the system's lock table: empty
// when there is none, 0 when the lock names no process.
[[nodiscard]] std::optional<qint64> LockHolder(dev_t fileSystem, ino_t inode);
// A process other than this one that has the device open; 0 when none is found, or none may be seen.
[[nodiscard]] qint64 OtherOpener(dev_t device);
