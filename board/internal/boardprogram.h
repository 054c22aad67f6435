#pragma once

#include <QStringList>

// The whole program behind main: reads the arguments, then prints the overview or serves the board until
// a signal asks it to end. Needs a QCoreApplication; runs its event loop.
namespace BoardProgram {

enum ExitStatus {
    Done = 0,
    Usage = 2,
    Unreadable = 3, // the records cannot be read at the start, or the address cannot be listened on
};

[[nodiscard]] int Run(const QStringList& arguments);

} // namespace BoardProgram
