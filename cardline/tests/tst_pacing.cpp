// The one pacing both front ends tick the speech output by: the rhythm, the tick at a hold's end, a stop
// and a start. The speech output is the real one, on a port that takes every frame and a clock the test
// moves; only the hold's own timer runs on real time.

#include "iclock.h"
#include "iport.h"
#include "noboxes.h"
#include "pacing.h"
#include "speechoutput.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

constexpr int Patience = 15000; // ms: generous, for a loaded machine under sanitizers
// A rhythm that never beats during a test: whatever ticks comes from the pacing itself.
constexpr int NeverMs = 3600 * 1000;

class MovedClock : public IClock {
public:
    [[nodiscard]] qint64 NowMs() const override { return now; }
    qint64 now = 0;
};

class TakingPort : public IPort {
public:
    [[nodiscard]] bool WritePortData(const char*, quint16) override {
        ++frames;
        return true;
    }
    [[nodiscard]] PortRefusal Refusal() const override { return PortRefusal::WriteRefused; }
    [[nodiscard]] bool IsBusy() const override { return false; }
    int frames = 0;
};

struct Rig {
    Rig() {
        rhythm.setInterval(NeverMs);
        speech.PrepareQueue();
        for (const char* text : {"one", "two", "three"}) {
            (void)speech.QueueText(QString::fromLatin1(text));
        }
    }
    // The card has spoken: the gate opens, and the hold is over by the clock.
    void CardDone() {
        speech.ReceiveData("O", 1);
        clock.now += SpeechOutput::PauseMs;
    }
    MovedClock clock;
    TakingPort port;
    NoLog log;
    NoBoxes boxes;
    SpeechOutput speech{port, log, boxes, clock};
    QTimer rhythm;
    Pacing pacing{speech, rhythm};
};

} // namespace

class PacingTest : public QObject {
    Q_OBJECT
private slots:
    void startTicksAtOnce();
    void holdsEndTicksWithoutTheRhythm();
    void stopEndsEveryTick_data();
    void stopEndsEveryTick();
};

void PacingTest::startTicksAtOnce() {
    Rig rig;
    QSignalSpy sent(&rig.pacing, &Pacing::Sent);
    rig.pacing.Start();
    QCOMPARE(rig.port.frames, 1);
    QCOMPARE(sent.count(), 1);
    QVERIFY(rig.rhythm.isActive());
    // A second start while started changes nothing.
    rig.CardDone();
    rig.pacing.Start();
    QCOMPARE(rig.port.frames, 1);
}

// The next text goes when the hold ends, not at the rhythm's next beat, and the rhythm starts again
// from there.
void PacingTest::holdsEndTicksWithoutTheRhythm() {
    Rig rig;
    rig.pacing.Start();
    QCOMPARE(rig.port.frames, 1);
    rig.CardDone();
    QTRY_COMPARE_WITH_TIMEOUT(rig.port.frames, 2, Patience);
    QVERIFY(rig.rhythm.remainingTime() > NeverMs - Patience);
    // A tick of the rhythm within the hold sends nothing.
    rig.speech.ReceiveData("O", 1);
    QVERIFY(!rig.pacing.Tick());
    QCOMPARE(rig.port.frames, 2);
}

// A stop, whether from outside or from a receiver of Sent, leaves no tick behind: not the rhythm's, not
// the hold's end. A start in the hold then waits for the hold's end.
void PacingTest::stopEndsEveryTick_data() {
    QTest::addColumn<bool>("fromSent");
    QTest::newRow("stopped after the send") << false;
    QTest::newRow("stopped by a receiver of the send") << true;
}
void PacingTest::stopEndsEveryTick() {
    QFETCH(bool, fromSent);
    Rig rig;
    if (fromSent) {
        connect(&rig.pacing, &Pacing::Sent, &rig.pacing, &Pacing::Stop);
    }
    rig.pacing.Start();
    if (!fromSent) {
        rig.pacing.Stop();
    }
    QVERIFY(!rig.rhythm.isActive());
    rig.CardDone();
    QVERIFY(!rig.pacing.Tick());
    // Longer than a hold: its end, had it stayed armed, would have sent.
    QTest::qWait(int(SpeechOutput::PauseMs) + 500);
    QCOMPARE(rig.port.frames, 1);

    disconnect(&rig.pacing, &Pacing::Sent, &rig.pacing, &Pacing::Stop);
    rig.pacing.Start();
    QCOMPARE(rig.port.frames, 2);
    // Started inside the hold after that send: nothing at once, the next at the hold's end.
    rig.pacing.Stop();
    rig.speech.ReceiveData("O", 1);
    rig.pacing.Start();
    QCOMPARE(rig.port.frames, 2);
    rig.clock.now += SpeechOutput::PauseMs;
    QTRY_COMPARE_WITH_TIMEOUT(rig.port.frames, 3, Patience);
}

QTEST_GUILESS_MAIN(PacingTest)
#include "tst_pacing.moc"
