#include "stopsignals.h"

// Without POSIX signals and a pipe to turn them into events, Ctrl-C ends the program the system's way.

StopSignals::StopSignals(QObject* parent) : QObject(parent) {}

StopSignals::~StopSignals() = default;

bool StopSignals::Watch() {
    return false;
}

void StopSignals::Drain() {}
