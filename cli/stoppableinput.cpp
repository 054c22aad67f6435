#include "stoppableinput.h"

#include "stopsignals.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// How long one wait for input lasts before it looks for a signal again.
constexpr int LookEveryMs = 100;

} // namespace

StoppableInput::StoppableInput(QFile& file) : m_file(file) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 StoppableInput::readData(char* data, qint64 maxSize) {
    for (;;) {
        if (StopSignals::FirstCaught() != 0) {
            m_stopped = true;
            setErrorString(QStringLiteral("stopped by a signal"));
            return -1;
        }
#ifdef Q_OS_UNIX
        pollfd ready{m_file.handle(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, LookEveryMs);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            continue;
        }
        // What the pipe has now, as it comes; QFile would wait to fill the whole buffer.
        const ssize_t got = ::read(m_file.handle(), data, size_t(maxSize));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            setErrorString(qt_error_string(errno));
        }
        return got;
#else
        const qint64 got = m_file.read(data, maxSize);
        if (got < 0) {
            setErrorString(m_file.errorString());
        }
        return got;
#endif
    }
}

qint64 StoppableInput::writeData(const char* data, qint64 maxSize) {
    Q_UNUSED(data);
    Q_UNUSED(maxSize);
    return -1;
}
