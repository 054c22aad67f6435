#include "standardstreams.h"

// Without POSIX descriptors and SIGPIPE there is nothing to put right: a window program there starts
// without standard streams, and a closed pipe gives its writes an error, not a signal.
namespace StandardStreams {

bool FillClosed() {
    return true;
}

void IgnoreBrokenPipe() {}

} // namespace StandardStreams
