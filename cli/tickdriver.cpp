/*
 * Paces the speech output with two timers that take turns: m_rhythm ticks until Tick() reports a
 * send, then m_hold waits out the hold and hands back to m_rhythm.
 */
#include "tickdriver.h"

#include "speechoutput.h"

TickDriver::TickDriver(SpeechOutput& speech, QObject* parent) : QObject(parent), m_speech(speech) {
    m_rhythm.setInterval(TickMs);
    m_hold.setSingleShot(true);
    m_hold.setTimerType(Qt::PreciseTimer);
    connect(&m_rhythm, &QTimer::timeout, this, &TickDriver::OnTick);
    connect(&m_hold, &QTimer::timeout, this, &TickDriver::OnHoldEnd);
}

void TickDriver::Start() {
    if (m_running) {
        return;
    }
    m_running = true;
    if (m_speech.HoldRemainingMs() > 0) {
        WaitForHold();
        return;
    }
    m_rhythm.start();
    OnTick();
}

void TickDriver::Stop() {
    m_running = false;
    m_rhythm.stop();
    m_hold.stop();
}

void TickDriver::OnTick() {
    if (!m_running || !m_speech.Tick()) {
        return;
    }
    m_rhythm.stop();
    emit Sent();
    // Checked again because a receiver of Sent may have called Stop, and a stopped driver must not
    // be left with the hold timer running.
    if (m_running) {
        WaitForHold();
    }
}

void TickDriver::WaitForHold() {
    m_rhythm.stop();
    m_hold.start(int(m_speech.HoldRemainingMs()));
}

void TickDriver::OnHoldEnd() {
    if (!m_running) {
        return;
    }
    // A timer may come a millisecond before the clock agrees the hold is over.
    if (m_speech.HoldRemainingMs() > 0) {
        WaitForHold();
        return;
    }
    m_rhythm.start();
    // The timer's first timeout comes a full interval later, so the tick due now is made by hand.
    OnTick();
}
