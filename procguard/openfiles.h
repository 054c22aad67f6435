#pragma once

#include <QtGlobal>

#include <optional>

// How many files a program may hold open. A station holds a few descriptors per card (the port, its
// I/O thread's wake-up, a trace, a sound stream); the usual soft limit of 1,024 is far below what the
// system allows, and running out in the middle ends the process in a library that cannot report it.
namespace OpenFiles {

// Raises the soft limit to the hard one, as far as the system lets it. Called first thing.
void RaiseLimit();
// The soft limit now; nothing where there is none, or none can be read.
[[nodiscard]] std::optional<qint64> Limit();

} // namespace OpenFiles
