#include "openfiles.h"

#include <sys/resource.h>

namespace OpenFiles {

void RaiseLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) {
        return;
    }
    limit.rlim_cur = limit.rlim_max;
    // Where the hard limit is unlimited the kernel's own ceiling (fs.nr_open) still holds: ask for that.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && limit.rlim_max == RLIM_INFINITY) {
        limit.rlim_cur = 1024 * 1024;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::optional<qint64> Limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return qint64(limit.rlim_cur);
}

} // namespace OpenFiles
