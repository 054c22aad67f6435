#pragma once

// Who else holds a device, as the system shows it (through /proc on Linux).

#include <QString>

#include <optional>
#include <sys/types.h>

// True while the process runs, also when it belongs to another user. A zombie has ended: only its exit
// status is left for its parent to collect.
[[nodiscard]] bool ProcessAlive(qint64 pid);
// The process's command name (as ps shows it), or empty.
[[nodiscard]] QString ProcessName(qint64 pid);
// The process holding a lock (flock or a record lock) on the file, from the system's lock table: empty
// when there is none, 0 when the lock names no process this one can see (one in another pid namespace).
[[nodiscard]] std::optional<qint64> LockHolder(dev_t fileSystem, ino_t inode);
// A process other than this one that has the device open; 0 when none is found, or none may be seen.
[[nodiscard]] qint64 OtherOpener(dev_t device);
// Whether anyone holds the terminal device at path: a lock on its node, exclusive mode, or a descriptor of
// another process. Asked before a lock file judged stale is removed: its owner may be a process this one
// cannot see, in another pid namespace, that still has the line.
[[nodiscard]] bool DeviceHeld(const QString& path);
