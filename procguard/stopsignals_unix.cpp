#include "stopsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Shared with the handler, which may touch only these: lock-free atomics and the pipe's descriptors.
static_assert(std::atomic<long long>::is_always_lock_free);
int g_pipe[2] = {-1, -1};
// When the first signal came (monotonic ms, never 0), 0 before it.
std::atomic<long long> g_firstMs{0};
std::atomic<long long> g_graceMs{StopSignals::GraceMs};
// The first signal's number, 0 before it.
std::atomic<int> g_first{0};

// What each signal did before the watcher took it over.
struct Replaced {
    bool replaced = false;
    struct sigaction previous = {};
};
Replaced g_replaced[NSIG];

long long NowMs() {
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

// Async-signal-safe throughout: one clock read, one write, or the default action and raise.
void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    const long long now = NowMs();
    long long first = 0;
    if (g_firstMs.compare_exchange_strong(first, now)) {
        g_first.store(signalNumber);
        const auto byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t put = ::write(g_pipe[1], &byte, 1);
    } else if (now - first >= g_graceMs.load()) {
        // The clean-up had its time and the program is still here: this signal ends it. It is blocked
        // while its handler runs, so it lands as soon as the handler returns.
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(signalNumber, &byDefault, nullptr);
        ::raise(signalNumber);
    }
    errno = savedErrno;
}

} // namespace

int StopSignals::FirstCaught() {
    return g_first.load();
}

StopSignals::StopSignals(QObject* parent, int graceMs) : QObject(parent), m_graceMs(graceMs) {}

StopSignals::~StopSignals() {
    if (m_notifier == nullptr) {
        return;
    }
    // Once one was caught the program is ending: repeats that come meanwhile are still that one.
    if (g_firstMs.load() == 0) {
        Restore();
    }
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool StopSignals::Supported() {
    return true;
}

bool StopSignals::Watch(std::initializer_list<int> signalNumbers) {
    if (m_notifier == nullptr) {
        if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            return false;
        }
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::Drain);
        g_firstMs = 0;
        g_graceMs = m_graceMs;
    }
    for (const int signalNumber : signalNumbers) {
        if (signalNumber <= 0 || signalNumber >= NSIG || g_replaced[signalNumber].replaced) {
            continue;
        }
        struct sigaction previous = {};
        if (::sigaction(signalNumber, nullptr, &previous) != 0) {
            return false;
        }
        if (previous.sa_handler == SIG_IGN) {
            // Whoever started the program asked for that one not to end it.
            m_keptIgnored.append(signalNumber);
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        // Each watched signal holds off the others while the handler runs: the first is one, always.
        sigemptyset(&action.sa_mask);
        for (const int other : signalNumbers) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESTART;
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            return false;
        }
        g_replaced[signalNumber] = {true, previous};
    }
    return true;
}

bool StopSignals::WatchEndRequests() {
    return Watch({SIGTERM, SIGINT, SIGHUP});
}

void StopSignals::Restore() {
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (g_replaced[signalNumber].replaced) {
            ::sigaction(signalNumber, &g_replaced[signalNumber].previous, nullptr);
            g_replaced[signalNumber] = {};
        }
    }
}

void StopSignals::Drain() {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        emit Caught(byte);
    }
}

int StopSignals::EndBy(int signalNumber) {
    std::fflush(nullptr);
    std::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signalNumber);
    return 128 + signalNumber;
}

QString StopSignals::Name(int signalNumber) {
    const char* abbreviation = ::sigabbrev_np(signalNumber);
    if (abbreviation == nullptr) {
        return QStringLiteral("signal %1").arg(signalNumber);
    }
    return QStringLiteral("SIG") + QString::fromLatin1(abbreviation);
}
