#include "pacing.h"

#include "speechoutput.h"

Pacing::Pacing(SpeechOutput& speech, QTimer& rhythm, QObject* parent)
    : QObject(parent), m_speech(speech), m_rhythm(rhythm) {
    // Precise: a coarse timer may wake a second's hold up to 50 ms off.
    m_holdEnd.setSingleShot(true);
    m_holdEnd.setTimerType(Qt::PreciseTimer);
    connect(&m_holdEnd, &QTimer::timeout, this, &Pacing::HoldEnded);
}

void Pacing::Start() {
    if (!m_stopped && (m_rhythm.isActive() || m_holdEnd.isActive())) {
        return;
    }
    m_stopped = false;
    m_rhythm.start();
    if (m_speech.HoldRemainingMs() > 0) {
        ArmHoldEnd();
        return;
    }
    Tick();
}

void Pacing::Stop() {
    m_stopped = true;
    m_rhythm.stop();
    m_holdEnd.stop();
}

bool Pacing::Tick() {
    // The core sends nothing while a box is open, a box opened by a button included.
    if (m_stopped) {
        return false;
    }
    const SpeechOutput::Ticked ticked = m_speech.Tick();
    if (!ticked.sent) {
        return false;
    }
    emit Sent(ticked.failure);
    if (!m_stopped) {
        ArmHoldEnd();
    }
    return true;
}

void Pacing::ArmHoldEnd() {
    m_holdEnd.start(int(m_speech.HoldRemainingMs()));
}

void Pacing::HoldEnded() {
    // The timer and the core's clock round to milliseconds each their own way: wait out what is left.
    if (m_speech.HoldRemainingMs() > 0) {
        ArmHoldEnd();
        return;
    }
    // One tick at once, then the rhythm from here.
    m_rhythm.start();
    Tick();
}
