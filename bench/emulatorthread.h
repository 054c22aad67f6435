#pragma once

// Card emulators on one thread of their own, away from the program being measured and from the
// benchmark's loop, so their times are taken as the bytes come and go.

#include "cardemulator.h"
#include "cardoptions.h"

#include <QThread>

#include <vector>

namespace Bench {

class EmulatorThread {
public:
    // Makes the emulators, moves them to the thread (which deletes them when it ends) and starts it.
    explicit EmulatorThread(const CardOptions& options, int cards = 1);
    ~EmulatorThread();
    EmulatorThread(const EmulatorThread&) = delete;
    EmulatorThread& operator=(const EmulatorThread&) = delete;

    // Each emulator's pseudo-terminal, in order; false at the first that cannot be had.
    [[nodiscard]] bool OpenPtys();
    [[nodiscard]] CardEmulator* Card(int index = 0) const { return cards_.at(std::size_t(index)); }
    [[nodiscard]] const std::vector<CardEmulator*>& Cards() const { return cards_; }

    // Hangs every emulator up and ends the thread; the emulators are gone after it. Once is enough.
    void Stop();

private:
    QThread thread_;
    std::vector<CardEmulator*> cards_;
};

} // namespace Bench
