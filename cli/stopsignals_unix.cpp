/*
 * Carries SIGINT and SIGTERM from the handler to the event loop through the pipe in g_pipe.
 * OnSignal writes the number as one byte, which wakes the notifier, and Drain reads it back and
 * emits Caught. Watch must run first to set this up.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int signalNumber) {
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t put = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {}

StopSignals::~StopSignals() {
    if (g_pipe[0] >= 0) {
        // The default actions come back before the pipe closes, so no later signal writes to a
        // closed descriptor.
        for (const int signalNumber : {SIGINT, SIGTERM}) {
            std::signal(signalNumber, SIG_DFL);
        }
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

bool StopSignals::Watch() {
    if (g_pipe[0] < 0) {
        // Non-blocking, so a full pipe can't stall the handler and Drain's loop ends once the pipe
        // is empty.
        if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            return false;
        }
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::Drain);
    }
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(signalNumber, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

void StopSignals::Drain() {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        emit Caught(byte);
    }
}
