#include "openfiles.h"

// Without POSIX resource limits there is nothing to raise, and no limit to say.
namespace OpenFiles {

void RaiseLimit() {}

std::optional<qint64> Limit() {
    return std::nullopt;
}

} // namespace OpenFiles
