#pragma once

// A signal that asks a program under test to end, sent so that the sanitizer's own signal handling is
// not taken for the program's.

#include <functional>
#include <signal.h>
#include <sys/types.h>

namespace EndSignal {

// Long after any clean-up of the programs' ends, and well within their two seconds' grace times two: a
// repeat never cuts a clean-up short.
constexpr int RepeatAfterMs = 5000;
constexpr int Repeats = 3;

// Sends signalNumber to pid; false when it cannot be sent. ThreadSanitizer puts its own handler before
// the program's, and now and then, on a program that started a moment ago, takes a signal and never hands
// it on (a bare Qt program with the signal watcher and nothing else loses a few in a hundred; without the
// sanitizer none): the kernel holds none pending, the program's handler never ran, the sanitizer keeps
// none for later, and the next signal ends the program at once. The programs take a repeat for the first
// in every build, so under that sanitizer, and only there, the signal goes again while ended(ms), which
// waits up to ms for the end, says the program has not ended.
[[nodiscard]] inline bool Send(pid_t pid, int signalNumber, const std::function<bool(int)>& ended) {
    if (::kill(pid, signalNumber) != 0) {
        return false;
    }
#if defined(__SANITIZE_THREAD__)
    for (int again = 0; again < Repeats && !ended(RepeatAfterMs); ++again) {
        if (::kill(pid, signalNumber) != 0) {
            return false;
        }
    }
#else
    static_cast<void>(ended);
#endif
    return true;
}

} // namespace EndSignal
