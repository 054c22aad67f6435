#pragma once

#include "refusals.h"

#include <QObject>
#include <QTimer>

#include <optional>

class SpeechOutput;

// When the speech output is ticked, the same for every front end: at each beat of a rhythm the front
// end owns (the window's timer, the command line's), and after a tick that sent, once more the moment
// the one-second hold ends, from which the rhythm starts again. So the next text goes out a hold after
// the last whatever the rhythm's phase. The front end connects its rhythm's beat to Tick.
class Pacing : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 100;

    // speech and rhythm must outlive this.
    Pacing(SpeechOutput& speech, QTimer& rhythm, QObject* parent = nullptr);

    // Starts the rhythm and ticks at once, or at the end of a hold still running. Does nothing while
    // already started.
    void Start();
    // No tick from now on, of the rhythm or of a hold's end, until the next Start.
    void Stop();
    // One tick: true when it handed a frame to the port. After that the next tick comes at the hold's end.
    bool Tick();

signals:
    // Right after a tick that handed a frame to the port; failure is the port's refusal, if it refused.
    // A receiver may Stop (and Start) the pacing.
    void Sent(const std::optional<SendFailure>& failure);

private:
    void ArmHoldEnd();
    void HoldEnded();

    SpeechOutput& m_speech;
    QTimer& m_rhythm;
    QTimer m_holdEnd{this};
    bool m_stopped = false;
};
