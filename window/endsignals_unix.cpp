/*
 * Carries the watched signals out of the handler and into Qt's event loop through a pipe. Watch
 * makes the pipe and its notifier before it installs the handler, so a signal finds somewhere to
 * write; the notifier then runs Drain, which emits Received for each byte. The pipe is global
 * because a signal handler has no object to work on.
 */
#include "endsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Watched[] = {SIGTERM, SIGINT, SIGHUP};

// A read end of -1 means that no watcher holds the pipe; Watch refuses to start otherwise.
int g_pipe[2] = {-1, -1};

// All a handler may do: one write, errno as it was.
void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t put = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {}

EndSignals::~EndSignals() {
    if (m_notifier == nullptr) {
        return;
    }
    // The handlers go before the pipe, so none can write to a closed descriptor.
    for (const int signalNumber : Watched) {
        std::signal(signalNumber, SIG_DFL);
    }
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool EndSignals::Watch() {
    if (m_notifier != nullptr) {
        return true;
    }
    // Non-blocking, so a full pipe cannot stall the handler and Drain's loop ends once the pipe is
    // empty.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::Drain);
    for (const int signalNumber : Watched) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        if (sigaction(signalNumber, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

void EndSignals::Drain() {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        emit Received(byte);
    }
}

int EndSignals::EndBy(int signalNumber) {
    std::fprintf(stderr, "speechcard: ended by %s, after closing the window and its port\n",
                 SignalName(signalNumber));
    std::fflush(nullptr);
    // With OnSignal still installed, raise would only write to the pipe and return.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    return 128 + signalNumber;
}
