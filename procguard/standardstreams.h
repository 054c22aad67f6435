#pragma once

// What a program does first, before it opens anything, whoever started it and however.
namespace StandardStreams {

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, so that the next file, port or lock
// the program opens never takes the place of a standard stream (a report written into a lock file, an
// error message onto the serial line). False when one is closed and cannot be filled.
[[nodiscard]] bool FillClosed();

// A reader that goes away (a pipe closed, `| head -c1`) makes writes to it fail with EPIPE instead of
// ending the program: that output stops, the program goes on.
void IgnoreBrokenPipe();

} // namespace StandardStreams
