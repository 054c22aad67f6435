/*
 * Runs a batch of card emulators on one Qt thread: the constructor starts it, OpenPtys readies the
 * terminals, and Stop, which the destructor also calls, shuts it down.
 */
#include "emulatorthread.h"

namespace Bench {

EmulatorThread::EmulatorThread(const CardOptions& options, int cards) {
    for (int i = 0; i < cards; ++i) {
        auto* const card = new CardEmulator(options);
        card->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, card, &QObject::deleteLater);
        cards_.push_back(card);
    }
    thread_.start();
}

EmulatorThread::~EmulatorThread() {
    Stop();
}

bool EmulatorThread::OpenPtys() {
    for (CardEmulator* const card : cards_) {
        if (!card->OpenPty()) {
            return false;
        }
    }
    return true;
}

void EmulatorThread::Stop() {
    if (!thread_.isRunning()) {
        return;
    }
    for (CardEmulator* const card : cards_) {
        card->Hangup();
    }
    thread_.quit();
    thread_.wait();
    // wait() has returned, so the thread has deleted the emulators and these pointers must go.
    cards_.clear();
}

} // namespace Bench
