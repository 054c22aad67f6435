#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The files a run leaves behind for others to read: a report, a records file, a trace. They are only
// ever regular files: a device node, a FIFO, a socket or a folder under the name is refused, never
// written into or replaced. Nor is a symbolic link followed where the kernel's protected_symlinks rule
// would refuse it (a link in a world-writable sticky folder such as /tmp, owned by neither the one who
// writes nor the folder's owner): that rule is kept here too, even where it is off, because a writer
// that resolves links itself gets round it.
namespace ReportFile {

struct Target {
    QString path; // the file to write: path itself, or where a link that may be followed leads
    std::optional<QString> refusal; // why path may not be written, one line; none when it may
};

// What path names, looked at without opening it. pipes: a FIFO is taken too (a trace may go into one).
[[nodiscard]] Target Look(const QString& path, bool pipes = false);

// Whether a file could be put at path now, found without leaving anything behind; false with error set.
[[nodiscard]] bool CanWrite(const QString& path, QString* error);

// Writes bytes to path whole or not at all: into a new file beside it, flushed to the disk, then put in
// place in one rename, so that a reader sees the earlier file or the new one, never part of one. On any
// failure (a full disk, say) the earlier file stays as it was; false with error set.
[[nodiscard]] bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error);

} // namespace ReportFile
