#include "stopsignals.h"

// Without POSIX signals and a pipe to turn them into events, Ctrl-C ends a console program the system's
// way, and a window is asked to end with a close message, which closes it as a user would.

StopSignals::StopSignals(QObject* parent, int graceMs) : QObject(parent), m_graceMs(graceMs) {}

StopSignals::~StopSignals() = default;

int StopSignals::FirstCaught() {
    return 0;
}

bool StopSignals::Supported() {
    return false;
}

bool StopSignals::Watch(std::initializer_list<int> signalNumbers) {
    static_cast<void>(signalNumbers);
    return false;
}

bool StopSignals::WatchEndRequests() {
    return false;
}

void StopSignals::Restore() {}

void StopSignals::Drain() {}

int StopSignals::EndBy(int signalNumber) {
    return 128 + signalNumber;
}

QString StopSignals::Name(int signalNumber) {
    return QStringLiteral("signal %1").arg(signalNumber);
}
