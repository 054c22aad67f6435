#pragma once

#include <QStringList>

class Console;
class IClock;

// The whole program behind main: reads the arguments and the texts, checks them, runs them through the
// card and reports; answers the exit status. Needs a QCoreApplication; runs its event loop.
namespace CliProgram {

enum ExitStatus {
    AllSpoken = 0,
    NotAllSpoken = 1,
    Usage = 2,
    PortNotOpened = 3, // or, with --record, the records could not be reached at the start
    RecordsFailed =
        4, // results not kept: --record rows not written during the run, or --junit not written in full
};

// How long a listening stream may take to deliver its first sound before the run is refused. Servers
// have been seen to take about two seconds for a stream opened while another plays.
inline constexpr int FirstSoundMs = 10000;

[[nodiscard]] int Run(const QStringList& arguments);
// The same with the program's words going to console and its texts timed and paced by clock: for the
// tests, which run the program's logic in their own process.
[[nodiscard]] int Run(const QStringList& arguments, Console& console, const IClock& clock);

} // namespace CliProgram
