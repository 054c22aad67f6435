#pragma once

#include <QObject>
#include <QTimer>

class SpeechOutput;

// Ticks the speech output as the window does: every 100 ms, and after a tick that sent, once more the
// moment the one-second hold ends, from which the 100 ms rhythm starts again. So the next text goes out a
// hold after the last whatever the timer's phase.
class TickDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 100;

    explicit TickDriver(SpeechOutput& speech, QObject* parent = nullptr);

    // Ticks at once and then every 100 ms; a hold still running is waited for first. Stop ends all ticks
    // until the next Start.
    void Start();
    void Stop();

signals:
    // Right after a tick that handed a frame to the port. A receiver may Stop the driver.
    void Sent();

private:
    void OnTick();
    void OnHoldEnd();
    void WaitForHold();

    SpeechOutput& m_speech;
    QTimer m_rhythm{this};
    QTimer m_hold{this};
    bool m_running = false;
};
