#include "endsignals.h"

// Windows asks a window to end with a close message, which closes it as the user would: there is
// nothing to watch.
EndSignals::EndSignals(QObject* parent) : QObject(parent) {}

EndSignals::~EndSignals() = default;

bool EndSignals::Watch() {
    return true;
}

void EndSignals::Drain() {}

int EndSignals::EndBy(int signalNumber) {
    return 128 + signalNumber;
}
