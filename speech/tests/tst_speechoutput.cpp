/*
 * These tests drive a SpeechOutput through a SpeechRig, whose port, clock, log and boxes the test
 * sets by hand and reads back. A text goes in through QueueText and waits in a slot table; Tick
 * writes at most one frame to the port, echoes it to the log and shows a box when the write is
 * refused. ReceiveData opens or closes the gate that Tick obeys, and OutputDiscarded can put a cut
 * text back at the head of the queue. PrepareQueue stands for opening the port and must come
 * before a Tick can send. Time moves only where a test, a hook or the rig adds to clock.now, so
 * pauses are exact to the millisecond.
 */
#include "frame.h"
#include "speechrig.h"
#include "textcheck.h"
#include "workedexample.h"

#include <QTest>

#include <algorithm>

using QueueResult = SpeechOutput::QueueResult;
using DiscardedAt = SpeechOutput::DiscardedAt;
using Resend = SendFailure::Resend;
// Test columns and QFETCH carry their values through Qt's meta-type system, which has to know
// these types.
Q_DECLARE_METATYPE(QueueResult)
Q_DECLARE_METATYPE(DiscardedAt)
Q_DECLARE_METATYPE(Resend)
Q_DECLARE_METATYPE(PortRefusal)

namespace {

const QString DefaultText = WorkedExample::Text;

// Queues texts, each one a single letter-and-number so the order shows in what is sent.
QList<QByteArray> QueueNumbered(SpeechOutput& speech, int count,
                                const QString& prefix = QStringLiteral("t")) {
    QList<QByteArray> texts;
    for (int i = 0; i < count; ++i) {
        const QString text = prefix + QString::number(i);
        // On failure QCOMPARE does a plain return, which would not compile in a function that
        // returns a list. The lambda gives it a void body to leave. A failed comparison is
        // therefore recorded, but the loop goes on and the text is still added to the result.
        [&] { QCOMPARE(speech.QueueText(text).result, QueueResult::Queued); }();
        // The texts are plain ASCII, so their Latin-1 bytes are also the bytes expected in the
        // frame. A count of 3 with the default prefix gives t0, t1, t2.
        texts.append(text.toLatin1());
    }
    return texts;
}

// The length is passed separately, so a chunk may hold zero bytes or be empty. It has to fit
// quint16: beyond 65535 the cast would wrap.
void Reply(SpeechOutput& speech, const QByteArray& chunk) {
    speech.ReceiveData(chunk.constData(), quint16(chunk.size()));
}

// The waiting texts in slot order; empty when a text sits at or above NextSlot, which must be free.
QList<QByteArray> Waiting(const SpeechOutput& speech) {
    QList<QByteArray> waiting;
    const QList<QByteArray>& table = speech.PendingTexts();
    for (qsizetype slot = 0; slot < table.size(); ++slot) {
        if (table.at(slot).isEmpty()) {
            continue;
        }
        // NextSlot is where the next text will be written, so a text there or above would be
        // overwritten or sent out of order. Returning a marker that matches no queued text makes
        // the caller's comparison fail with a readable reason.
        if (slot >= speech.NextSlot()) {
            return {QByteArray("(a text at or above NextSlot)")};
        }
        waiting.append(table.at(slot));
    }
    return waiting;
}

// count distinct ideographs beyond the BMP, from U+20000 on.
QStringList Ideographs(int count) {
    QStringList characters;
    // Each of these characters takes two UTF-16 units, so the string made from them is twice as
    // long as the number of characters. A count of 3 gives U+20000, U+20001 and U+20002.
    for (char32_t point = 0x20000; point < char32_t(0x20000 + count); ++point) {
        characters.append(QString::fromUcs4(&point, 1));
    }
    return characters;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and its
// test then runs once per row. Every run builds its own SpeechRig, so nothing carries over from
// one row or test to the next.
class TestSpeechOutput : public QObject {
    Q_OBJECT

private slots:
    void sendsFrameWithOneEcho_data();
    void sendsFrameWithOneEcho();
    void framesRunOnAfterTypedText();
    void refusedWriteIsShownAndNotRetried();
    void gate_data();
    void gate();
    void oneTextPerPauseInOrder();
    void firstTickAfterPauseTakesLatestReply_data();
    void firstTickAfterPauseTakesLatestReply();
    void pauseStartsWhenAttemptReturns();
    void holdRemaining_data();
    void holdRemaining();
    void tickAtTheHoldsEndSends_data();
    void tickAtTheHoldsEndSends();
    void noSendFromInsideASend_data();
    void noSendFromInsideASend();
    void openBoxHoldsTicks();
    void textQueuedBeforeFirstOpenWaitsForIt();
    void emptyTextAdvancesNextSlot();
    void slotZeroAgainOnceAllSent();
    void waitingTextsMoveDownAtTheTop();
    void textsMoveDownUnderASendsBox();
    void refusedTextsLeaveQueueAlone_data();
    void refusedTextsLeaveQueueAlone();
    void textsHoldingNulAreRefused_data();
    void textsHoldingNulAreRefused();
    void largestTextGoesOutWhole();
    void reopeningKeepsWaitingTexts_data();
    void reopeningKeepsWaitingTexts();
    void busyPortHoldsTheNextText();
    void discardedFrameIsQueuedAgain_data();
    void discardedFrameIsQueuedAgain();
    void discardAsTheProgramEnds_data();
    void discardAsTheProgramEnds();
    void discardWithoutATextInTheWriter_data();
    void discardWithoutATextInTheWriter();
    void discardInsideARefusedSendsBox();
    void discardSaysWhatClosedThePort_data();
    void discardSaysWhatClosedThePort();
    void refusalByALostLineSaysHow();
};

void TestSpeechOutput::sendsFrameWithOneEcho_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("echo");
    QTest::newRow("default text") << DefaultText << WorkedExample::Frame << WorkedExample::Echo;
    // fromHex skips the blank. The two bytes after FD are a length, high byte first, that counts
    // 01 01 and the text but not the closing 00: for "a" that is 2 + 1 = 3. The echo leaves the
    // closing 00 out.
    QTest::newRow("a") << QStringLiteral("a") << QByteArray::fromHex("FD0003010161 00")
                       << QStringLiteral("FD 00 03 01 01 61 ");
}

void TestSpeechOutput::sendsFrameWithOneEcho() {
    QFETCH(QString, text);
    QFETCH(QByteArray, frame);
    QFETCH(QString, echo);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.QueueText(text).result, QueueResult::Queued);
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 1);
    // Comparing hex strings instead of raw bytes keeps a failure message readable; the bytes in a
    // frame are mostly unprintable.
    QCOMPARE(rig.port.writes.at(0).toHex(' '), frame.toHex(' '));
    QCOMPARE(rig.log.appends, 1);
    QCOMPARE(rig.log.text, echo);
    QCOMPARE(rig.speech.FrameBuffer(), frame);
    QVERIFY(!rig.speech.HasPendingText());
    QCOMPARE(rig.boxes.sendFailed, 0);
}

void TestSpeechOutput::framesRunOnAfterTypedText() {
    SpeechRig rig;
    // The log already holds typed text without a line break at its end. The echo must follow it
    // directly, and only the blank that ends each echo separates one frame from the next.
    rig.log.text = QStringLiteral("Memo1\nhello");
    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.QueueText(QStringLiteral("a")).result, QueueResult::Queued);
    QCOMPARE(rig.speech.QueueText(QStringLiteral("bc")).result, QueueResult::Queued);
    rig.speech.Tick();
    rig.TickAfterPause();
    QCOMPARE(rig.log.text, QStringLiteral("Memo1\nhelloFD 00 03 01 01 61 FD 00 04 01 01 62 63 "));
    QCOMPARE(rig.log.appends, 2);
}

void TestSpeechOutput::refusedWriteIsShownAndNotRetried() {
    SpeechRig rig;
    rig.port.accept = false;
    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.QueueText(QStringLiteral("a")).result, QueueResult::Queued);
    bool echoedFirst = false;
    bool slotHeldDuringBox = false;
    // The hook runs while the failure box is open, the one moment at which the order can be seen:
    // the echo is already in the log, and the text still occupies its slot. The slot is freed only
    // once the box has closed.
    rig.boxes.whileShowing = [&] {
        echoedFirst = rig.log.text == QStringLiteral("FD 00 03 01 01 61 ");
        slotHeldDuringBox = rig.speech.HasPendingText();
    };
    rig.speech.Tick();
    QCOMPARE(rig.boxes.sendFailed, 1);
    QVERIFY(echoedFirst);
    QVERIFY(slotHeldDuringBox);
    QVERIFY(!rig.speech.HasPendingText());
    rig.TickAfterPause();
    // The rig's port records a refused write as well, so one entry here is the refused attempt
    // itself. A second one would mean that the text was tried again.
    QCOMPARE(rig.port.writes.size(), 1);
}

void TestSpeechOutput::gate_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("lastReply");
    QTest::addColumn<bool>("sends");
    // The explicit size keeps zero bytes inside the array; building it from the literal alone
    // would stop at the first one.
    const auto bytes = [](const char* data, qsizetype size) { return QByteArray(data, size); };
    // Opening the port sets the last reply to "O", so a card that has said nothing yet does not
    // block the first text.
    QTest::newRow("nothing received since opening") << QList<QByteArray>{} << QByteArray("O") << true;
    // A chunk replaces the previous reply rather than adding to it: "A" then "O" leaves "O". For
    // the same reason "OO" in a single chunk is a different reply and keeps the gate closed.
    QTest::newRow("exactly O") << QList<QByteArray>{"A", "O"} << QByteArray("O") << true;
    QTest::newRow("other byte 0x41") << QList<QByteArray>{"A"} << QByteArray("A") << false;
    QTest::newRow("O O") << QList<QByteArray>{"OO"} << QByteArray("OO") << false;
    QTest::newRow("lower-case o") << QList<QByteArray>{"o"} << QByteArray("o") << false;
    QTest::newRow("O and line break") << QList<QByteArray>{"O\r\n"} << QByteArray("O\r\n") << false;
    // A reply ends at its first zero byte. With the zero in front nothing is left, and an empty
    // reply closes the gate; in the next row "O", zero, "A" is read as "O" and opens it. A chunk
    // of length 0 is different again: it leaves the last reply as it was.
    QTest::newRow("first byte zero") << QList<QByteArray>{bytes("\0O", 2)} << QByteArray() << false;
    QTest::newRow("O up to a zero byte") << QList<QByteArray>{bytes("O\0A", 3)} << QByteArray("O") << true;
    QTest::newRow("length 0 keeps closed") << QList<QByteArray>{"A", ""} << QByteArray("A") << false;
    QTest::newRow("length 0 keeps open") << QList<QByteArray>{"A", "O", ""} << QByteArray("O") << true;
}

void TestSpeechOutput::gate() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, lastReply);
    QFETCH(bool, sends);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.QueueText(QStringLiteral("a")).result, QueueResult::Queued);
    for (const QByteArray& chunk : chunks) {
        Reply(rig.speech, chunk);
    }
    QCOMPARE(rig.speech.LastReply(), lastReply);
    QCOMPARE(rig.speech.GateOpen(), sends);
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), sends ? 1 : 0);
    // Sending does not use up the reply: the tick leaves it, and with it the gate, unchanged.
    QCOMPARE(rig.speech.LastReply(), lastReply);
}

void TestSpeechOutput::oneTextPerPauseInOrder() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    const QList<QByteArray> texts = QueueNumbered(rig.speech, 3);
    rig.speech.Tick();
    // With a pause of 1000 ms the loop ticks at 100, 200 and so on up to 900 ms. The 99 ms after
    // it reach 999, still too early, and the last millisecond completes the pause. The ticks in
    // between must neither send nor start the pause afresh.
    for (int ms = 100; ms < SpeechOutput::PauseMs; ms += 100) {
        rig.clock.now += 100;
        rig.speech.Tick();
    }
    rig.clock.now += 99;
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 1);
    rig.clock.now += 1;
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 2);
    rig.TickAfterPause();
    QCOMPARE(rig.SentTexts(), texts);
}

void TestSpeechOutput::firstTickAfterPauseTakesLatestReply_data() {
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("sends");
    QTest::newRow("card silent") << QList<QByteArray>{} << true;
    QTest::newRow("busy then O") << QList<QByteArray>{"A", "O"} << true;
    QTest::newRow("O then busy") << QList<QByteArray>{"O", "A"} << false;
}

void TestSpeechOutput::firstTickAfterPauseTakesLatestReply() {
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, sends);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, 2);
    rig.speech.Tick();
    // The replies arrive 300 ms apart, so two of them are in by 600 ms, well inside the pause. The
    // ticks here find the text held whatever the gate says.
    for (const QByteArray& reply : replies) {
        rig.clock.now += 300;
        Reply(rig.speech, reply);
        rig.speech.Tick();
    }
    QCOMPARE(rig.port.writes.size(), 1);
    rig.TickAfterPause();
    // What counts is the gate at the tick after the pause, not whether it was open at some time
    // during it. "A" then "O" sends; "O" then "A" does not.
    QCOMPARE(rig.port.writes.size(), sends ? 2 : 1);
}

void TestSpeechOutput::pauseStartsWhenAttemptReturns() {
    SpeechRig rig;
    rig.port.accept = false;
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, 2);
    // If the pause ran from the start of the attempt, these five seconds would have used it up and
    // the tick at PauseMs - 1 would already send. It has to run from the moment the box is closed.
    rig.boxes.whileShowing = [&] { rig.clock.now += 5000; }; // the user takes five seconds to close it
    rig.speech.Tick();
    // The second attempt is refused too and shows a box; without this reset the hook would move
    // the clock again.
    rig.boxes.whileShowing = nullptr;
    rig.clock.now += SpeechOutput::PauseMs - 1;
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 1);
    rig.clock.now += 1;
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 2);
}

void TestSpeechOutput::holdRemaining_data() {
    QTest::addColumn<qint64>("msAfterSend");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<bool>("tickSends");
    QTest::newRow("at the send") << qint64(0) << qint64(1000) << false;
    QTest::newRow("a millisecond on") << qint64(1) << qint64(999) << false;
    QTest::newRow("a millisecond before its end") << qint64(999) << qint64(1) << false;
    QTest::newRow("at its end") << qint64(1000) << qint64(0) << true;
    QTest::newRow("long after") << qint64(60000) << qint64(0) << true;
}

void TestSpeechOutput::holdRemaining() {
    QFETCH(qint64, msAfterSend);
    QFETCH(qint64, remaining);
    QFETCH(bool, tickSends);
    SpeechRig rig;
    // Before the first send there is no pause to wait out, so the remaining time is 0 even though
    // the port has not been opened.
    QCOMPARE(rig.speech.HoldRemainingMs(), 0);
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, 2);
    QVERIFY(rig.speech.Tick());
    rig.clock.now += msAfterSend;
    QCOMPARE(rig.speech.HoldRemainingMs(), remaining);
    QCOMPARE(rig.speech.Tick().sent, tickSends);
    QCOMPARE(rig.port.writes.size(), tickSends ? 2 : 1);
}

// The window ticks again after HoldRemainingMs: that tick must send, however long the send took
// and whether or not the port took the frame, and nothing before it.
void TestSpeechOutput::tickAtTheHoldsEndSends_data() {
    QTest::addColumn<qint64>("sendMs");
    QTest::addColumn<bool>("portAccepts");
    QTest::newRow("instant send") << qint64(0) << true;
    QTest::newRow("send takes 30 ms") << qint64(30) << true;
    QTest::newRow("refused, its box open 5 s") << qint64(5000) << false;
}

void TestSpeechOutput::tickAtTheHoldsEndSends() {
    QFETCH(qint64, sendMs);
    QFETCH(bool, portAccepts);
    SpeechRig rig;
    QList<qint64> sentAt;
    rig.port.accept = portAccepts;
    rig.port.duringWrite = [&] {
        sentAt << rig.clock.now;
        // The time of a send is added in one place only: in the write when the port takes the
        // frame, in the box when it refuses.
        if (portAccepts) {
            rig.clock.now += sendMs;
        }
    };
    rig.boxes.whileShowing = [&] { rig.clock.now += sendMs; };
    rig.speech.PrepareQueue();
    const QList<QByteArray> texts = QueueNumbered(rig.speech, 4);
    QVERIFY(rig.speech.Tick());
    for (int i = 1; i < texts.size(); ++i) {
        const qint64 remaining = rig.speech.HoldRemainingMs();
        // The clock has stood still since Tick returned, so the full pause must remain, however
        // long the send itself took.
        QCOMPARE(remaining, SpeechOutput::PauseMs);
        rig.clock.now += remaining - 1;
        QVERIFY(!rig.speech.Tick());
        rig.clock.now += 1;
        QCOMPARE(rig.speech.HoldRemainingMs(), 0);
        QVERIFY(rig.speech.Tick());
    }
    QCOMPARE(rig.SentTexts(), texts);
    for (int i = 1; i < sentAt.size(); ++i) {
        // The distance between two writes is the send's own time plus the pause. In the refused
        // row a write at 0 has its box closed at 5000, and the next write comes at 6000.
        QCOMPARE(sentAt[i] - sentAt[i - 1], SpeechOutput::PauseMs + sendMs);
    }
}

void TestSpeechOutput::noSendFromInsideASend_data() {
    QTest::addColumn<bool>("portAccepts");
    QTest::newRow("tick from inside the write") << true;
    QTest::newRow("tick from inside the failure box") << false;
}

void TestSpeechOutput::noSendFromInsideASend() {
    QFETCH(bool, portAccepts);
    SpeechRig rig;
    rig.port.accept = portAccepts;
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, 2);
    bool reentered = false;
    const auto reenter = [&] {
        // The guard keeps the hook from running itself again should the inner tick wrongly start a
        // send. The test then fails on the number of writes instead of recursing.
        if (reentered) {
            return;
        }
        reentered = true;
        // Two full pauses go by and the gate is still open, so neither can be what stops the inner
        // tick; only the send in progress can. The reply that closes the gate comes after that
        // tick for the same reason, and it must be taken in even during a send.
        rig.clock.now += 2 * SpeechOutput::PauseMs;
        rig.speech.Tick();
        Reply(rig.speech, "A");
    };
    if (portAccepts) {
        rig.port.duringWrite = reenter;
    } else {
        rig.boxes.whileShowing = reenter;
    }
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 1);
    QCOMPARE(rig.speech.LastReply(), QByteArray("A"));
    // The second text is still in slot 1: the inner tick neither sent it nor took it off the
    // queue.
    QCOMPARE(rig.speech.PendingTexts().at(1), QByteArray("t1"));
}

void TestSpeechOutput::openBoxHoldsTicks() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, 1);
    Reply(rig.speech, "A");
    // A box counts as open from here on. The "O" that follows opens the gate while it shows, so
    // the box alone holds the tick back. Once it closes, the next tick sends without needing
    // another reply.
    rig.boxes.showing = 1;
    Reply(rig.speech, "O");
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 0);
    QVERIFY(rig.speech.GateOpen());
    rig.boxes.showing = 0;
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 1);
}

void TestSpeechOutput::textQueuedBeforeFirstOpenWaitsForIt() {
    SpeechRig rig;
    // The slot table does not exist until a text is queued or the port is opened, and a tick has
    // to cope with that. The text queued here must survive PrepareQueue and go out on the first
    // tick after it.
    QCOMPARE(rig.speech.PendingTexts().size(), 0);
    rig.speech.Tick();
    QCOMPARE(rig.speech.QueueText(QStringLiteral("a")).result, QueueResult::Queued);
    Reply(rig.speech, "O"); // the open gate alone does not let it go
    rig.TickAfterPauses(3);
    QCOMPARE(rig.port.writes.size(), 0);
    QVERIFY(rig.speech.HasPendingText());
    rig.speech.PrepareQueue();
    rig.speech.Tick();
    QCOMPARE(rig.SentTexts(), QList<QByteArray>{"a"});
}

void TestSpeechOutput::emptyTextAdvancesNextSlot() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.QueueText(QString()).result, QueueResult::Empty);
    // An empty text leaves its slot empty but still moves NextSlot on.
    QCOMPARE(rig.speech.NextSlot(), 1);
    QVERIFY(!rig.speech.HasPendingText());
    QCOMPARE(rig.speech.QueueText(QStringLiteral("a")).result, QueueResult::Queued);
    QCOMPARE(rig.speech.QueueText(QString()).result, QueueResult::Empty);
    QCOMPARE(rig.speech.QueueText(QStringLiteral("b")).result, QueueResult::Queued);
    // With nothing waiting, "a" goes into slot 0 although NextSlot had reached 1. The empty text
    // then passes over slot 1 and "b" lands in slot 2, leaving NextSlot at 3.
    QCOMPARE(rig.speech.PendingTexts().mid(0, 4), (QList<QByteArray>{"a", "", "b", ""}));
    QCOMPARE(rig.speech.NextSlot(), 3);
    QVERIFY(rig.boxes.refused.isEmpty());
    rig.speech.Tick();
    rig.TickAfterPause();
    rig.TickAfterPause();
    QCOMPARE(rig.SentTexts(), (QList<QByteArray>{"a", "b"}));
}

void TestSpeechOutput::slotZeroAgainOnceAllSent() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, 2);
    rig.speech.Tick();
    rig.TickAfterPause();
    // Sending the last text does not reset NextSlot. It goes back to slot 0 when the next text is
    // queued and finds the table empty.
    QCOMPARE(rig.speech.NextSlot(), 2);
    QCOMPARE(rig.speech.QueueText(QStringLiteral("a")).result, QueueResult::Queued);
    QCOMPARE(rig.speech.PendingTexts().at(0), QByteArray("a"));
    QCOMPARE(rig.speech.NextSlot(), 1);
}

void TestSpeechOutput::waitingTextsMoveDownAtTheTop() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QList<QByteArray> texts = QueueNumbered(rig.speech, SpeechOutput::SlotCount);
    rig.speech.Tick();
    rig.TickAfterPause();
    // The table is filled to its end but slots 0 and 1 are free again, so there is room for a text
    // only after the others move down.
    QCOMPARE(rig.speech.NextSlot(), SpeechOutput::SlotCount);
    QCOMPARE(rig.speech.QueueText(QStringLiteral("new")).result, QueueResult::Queued);
    // The 98 waiting texts, t2 to t99, move from slots 2 to 99 down to slots 0 to 97. The new text
    // takes slot 98 and NextSlot becomes 99. Their order must not change.
    QCOMPARE(rig.speech.PendingTexts().at(0), QByteArray("t2"));
    QCOMPARE(rig.speech.PendingTexts().at(SpeechOutput::SlotCount - 3), QByteArray("t99"));
    QCOMPARE(rig.speech.PendingTexts().at(SpeechOutput::SlotCount - 2), QByteArray("new"));
    QCOMPARE(rig.speech.NextSlot(), SpeechOutput::SlotCount - 1);
    texts.append("new");
    rig.TickAfterPauses(int(texts.size()));
    QCOMPARE(rig.SentTexts(), texts);
}

void TestSpeechOutput::textsMoveDownUnderASendsBox() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QList<QByteArray> texts = QueueNumbered(rig.speech, SpeechOutput::SlotCount);
    rig.speech.Tick();
    // t1 goes from slot 1; while its failure box is open a new text moves the waiting ones down.
    rig.port.accept = false;
    // t1 still holds its slot while the box is open, so it moves down with the others, from slot 1
    // to slot 0, and t2 takes its old place. When the box closes, the tick has to free t1 where it
    // is now; freeing slot 1 would lose t2 and send t1 twice.
    rig.boxes.whileShowing = [&] {
        QCOMPARE(rig.speech.QueueText(QStringLiteral("new")).result, QueueResult::Queued);
    };
    rig.TickAfterPause();
    rig.boxes.whileShowing = nullptr;
    rig.port.accept = true;
    QVERIFY(!rig.speech.PendingTexts().contains("t1"));
    texts.append("new");
    rig.TickAfterPauses(int(texts.size()));
    // t1 appears once, from its refused write, and t2 is still there.
    QCOMPARE(rig.SentTexts(), texts);
}

void TestSpeechOutput::refusedTextsLeaveQueueAlone_data() {
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QueueResult>("result");
    // What the refusal reports: the characters it names, the text's bytes, the texts waiting.
    QTest::addColumn<QStringList>("characters");
    QTest::addColumn<qsizetype>("moreCharacters");
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<int>("waitingTold");
    const QStringList none;
    // Only the characters that cannot be encoded are named; the Chinese ones before the emoji are
    // fine.
    QTest::newRow("emoji") << 1 << QStringLiteral("你好😀") << QueueResult::Unencodable
                           << QStringList{QStringLiteral("😀")} << qsizetype(0) << qsizetype(0) << 0;
    QTest::newRow("two characters named")
        << 0 << QStringLiteral("\u0E01好😀") << QueueResult::Unencodable
        << QStringList{QStringLiteral("\u0E01"), QStringLiteral("😀")} << qsizetype(0) << qsizetype(0) << 0;
    // The encodable character placed between the others must not be named. Twenty names is the
    // most a refusal lists, so nothing is left over here.
    QTest::newRow("20 distinct characters, all named")
        << 0 << Ideographs(20).join(u'好') << QueueResult::Unencodable << Ideographs(20) << qsizetype(0)
        << qsizetype(0) << 0;
    QTest::newRow("21 distinct characters, one more")
        << 0 << Ideographs(21).join(QString()) << QueueResult::Unencodable << Ideographs(20) << qsizetype(1)
        << qsizetype(0) << 0;
    // The string holds 22 distinct characters six times over. Twenty are named and 22 - 20 = 2 are
    // counted as more; counting repeats would give a far larger number. The next row works the
    // same way: 16383 - 20 = 16363.
    QTest::newRow("repeats are not counted")
        << 0 << (Ideographs(22).join(QString()) + Ideographs(22).join(QString())).repeated(3)
        << QueueResult::Unencodable << Ideographs(20) << qsizetype(2) << qsizetype(0) << 0;
    QTest::newRow("16383 distinct characters")
        << 1 << Ideographs(16383).join(QString()) << QueueResult::Unencodable << Ideographs(20)
        << qsizetype(16363) << qsizetype(0) << 0;
    // The limit is 65529 bytes, and this is one more. It applies to encoded bytes, not characters:
    // in the next row 32765 characters of two bytes each also make 65530.
    QTest::newRow("65530 ascii bytes") << 1 << QString(Frame::MaxTextBytes + 1, u'x') << QueueResult::TooLong
                                       << none << qsizetype(0) << qsizetype(65530) << 0;
    QTest::newRow("32765 Chinese characters are 65530 bytes")
        << 0 << QString(32765, u'好') << QueueResult::TooLong << none << qsizetype(0) << qsizetype(65530)
        << 0;
    QTest::newRow("a million letters") << 0 << QString(1'000'000, u'x') << QueueResult::TooLong << none
                                       << qsizetype(0) << qsizetype(1'000'000) << 0;
    QTest::newRow("100 texts waiting")
        << SpeechOutput::SlotCount << QStringLiteral("a") << QueueResult::QueueFull << none << qsizetype(0)
        << qsizetype(0) << SpeechOutput::SlotCount;
}

void TestSpeechOutput::refusedTextsLeaveQueueAlone() {
    QFETCH(int, waiting);
    QFETCH(QString, text);
    QFETCH(QueueResult, result);
    QFETCH(QStringList, characters);
    QFETCH(qsizetype, moreCharacters);
    QFETCH(qsizetype, bytes);
    QFETCH(int, waitingTold);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, waiting);
    const QList<QByteArray> before = rig.speech.PendingTexts();
    const int nextSlot = rig.speech.NextSlot();

    QCOMPARE(rig.speech.QueueText(text).result, result);
    QCOMPARE(rig.boxes.refused.size(), 1);
    const TextRefusal& told = rig.boxes.refused.at(0);
    QCOMPARE(told.characters, characters);
    QCOMPARE(told.moreCharacters, moreCharacters);
    QCOMPARE(told.bytes, bytes);
    // The limit is checked only for a text that is too long, the one refusal it belongs to.
    if (result == QueueResult::TooLong) {
        QCOMPARE(told.maxBytes, Frame::MaxTextBytes);
    }
    QCOMPARE(told.waiting, waitingTold);
    // The whole table and NextSlot must be as before. That sets a refusal apart from an empty
    // text, which does move NextSlot.
    QCOMPARE(rig.speech.PendingTexts(), before);
    QCOMPARE(rig.speech.NextSlot(), nextSlot);
}

// The frame's own 00 ends the text for the card: a NUL inside would cut it short there. Other control
// characters are the text's own business and go out as they are.
void TestSpeechOutput::textsHoldingNulAreRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<qsizetype>("nulAt");
    const QChar nul(u'\0');
    QTest::newRow("NUL alone") << QString(nul) << true << qsizetype(0);
    QTest::newRow("NUL in the middle")
        << (QStringLiteral("你好") + nul + QStringLiteral("再见")) << true << qsizetype(2);
    QTest::newRow("NUL at the end") << (QStringLiteral("你好") + nul) << true << qsizetype(2);
    QTest::newRow("first of two NULs")
        << (QStringLiteral("a") + nul + QStringLiteral("b") + nul) << true << qsizetype(1);
    // The NUL is the reason named, whatever else is wrong with the text.
    QTest::newRow("NUL and a character GBK lacks") << (QStringLiteral("😀") + nul) << true << qsizetype(2);
    QTest::newRow("NUL in a text too long")
        << (QString(Frame::MaxTextBytes + 1, u'x') + nul) << true << qsizetype(Frame::MaxTextBytes + 1);
    QTest::newRow("escape and bell go out") << QStringLiteral("\x1b[2J\a") << false << qsizetype(0);
}

void TestSpeechOutput::textsHoldingNulAreRefused() {
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QFETCH(qsizetype, nulAt);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    const QueueResult result = rig.speech.QueueText(text).result;
    rig.speech.Tick();
    if (!refused) {
        QCOMPARE(result, QueueResult::Queued);
        QCOMPARE(rig.boxes.refused.size(), 0);
        QCOMPARE(rig.port.writes.size(), 1);
        const QByteArray frame = rig.port.writes.at(0);
        // Five bytes stand before the text (FD, two of length, 01 01) and one 00 after it, so the
        // text is the frame less 6 bytes, starting at index 5.
        QCOMPARE(frame.mid(5, frame.size() - 6), text.toLatin1());
        return;
    }
    QCOMPARE(result, QueueResult::HoldsNul);
    QCOMPARE(rig.boxes.refused.size(), 1);
    QCOMPARE(rig.boxes.refused.at(0).kind, TextRefusal::Kind::HoldsNul);
    QCOMPARE(rig.boxes.refused.at(0).nulAt, nulAt);
    QVERIFY(rig.port.writes.isEmpty());
    QVERIFY(std::all_of(rig.speech.PendingTexts().cbegin(), rig.speech.PendingTexts().cend(),
                        [](const QByteArray& slot) { return slot.isEmpty(); }));
    // The check is also called directly: its refusal must give the same reason and come without
    // bytes, so a caller cannot take half a result for a text. QVERIFY leaves the test if there is
    // no refusal, which keeps the lines below from reading an empty optional.
    const CheckedText checked = CheckText(text);
    QVERIFY(checked.refusal);
    QCOMPARE(checked.refusal->kind, TextRefusal::Kind::HoldsNul);
    QVERIFY(checked.bytes.isEmpty());
}

void TestSpeechOutput::largestTextGoesOutWhole() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    const QString text(Frame::MaxTextBytes, u'x');
    QCOMPARE(rig.speech.QueueText(text).result, QueueResult::Queued);
    rig.speech.Tick();
    QCOMPARE(rig.port.writes.size(), 1);
    // 5 + 65529 + 1 = 65535 bytes. The length field reads ff fb, which is 65531 = 65529 + 2.
    QCOMPARE(rig.port.writes.at(0).size(), 65535);
    QCOMPARE(rig.port.writes.at(0).left(5).toHex(' '), QByteArray("fd ff fb 01 01"));
    QCOMPARE(rig.log.appends, 1);
    // Each echoed byte takes three characters, two digits and a blank, and the closing 00 is not
    // echoed: 65534 bytes.
    QCOMPARE(rig.log.text.size(), 65534 * 3);
}

void TestSpeechOutput::reopeningKeepsWaitingTexts_data() {
    QTest::addColumn<int>("sentBefore");
    QTest::addColumn<int>("nextSlot");
    // Three texts are queued. With one sent, two still wait and NextSlot stays at 3 over the
    // reopening; with all three sent, reopening starts again at slot 0.
    QTest::newRow("texts waiting") << 1 << 3;
    QTest::newRow("nothing waiting") << 3 << 0;
}

void TestSpeechOutput::reopeningKeepsWaitingTexts() {
    QFETCH(int, sentBefore);
    QFETCH(int, nextSlot);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QList<QByteArray> texts = QueueNumbered(rig.speech, 3);
    rig.speech.Tick();
    rig.TickAfterPauses(sentBefore - 1);
    // This closes the gate, so the "O" found after PrepareQueue can only come from the reopening.
    Reply(rig.speech, "A");
    const QList<QByteArray> waiting = rig.speech.PendingTexts();

    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.PendingTexts(), waiting);
    QCOMPARE(rig.speech.NextSlot(), nextSlot);
    QCOMPARE(rig.speech.LastReply(), QByteArray("O"));

    texts += QueueNumbered(rig.speech, 2, QStringLiteral("u"));
    rig.TickAfterPauses(int(texts.size()));
    QCOMPARE(rig.SentTexts(), texts);
}

void TestSpeechOutput::busyPortHoldsTheNextText() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    const QList<QByteArray> texts = QueueNumbered(rig.speech, 2);
    QVERIFY(rig.speech.Tick());
    rig.port.busy = true;
    // The pause is long over and the gate is open, so only the busy port holds the text. It must
    // not even be offered to the port, and it goes on the first tick after the port is free,
    // without a further pause.
    rig.clock.now += 10 * SpeechOutput::PauseMs;
    QVERIFY(!rig.speech.Tick());
    QCOMPARE(rig.port.writes.size(), 1);
    rig.port.busy = false;
    QVERIFY(rig.speech.Tick());
    QCOMPARE(rig.SentTexts(), texts);
}

void TestSpeechOutput::discardedFrameIsQueuedAgain_data() {
    QTest::addColumn<int>("queuedWith");  // texts queued with "cut", before it goes
    QTest::addColumn<int>("queuedAfter"); // texts queued while it is in the writer
    QTest::addColumn<bool>("emptyAfter"); // then an empty text, which only moves NextSlot
    QTest::addColumn<qint64>("reported");
    QTest::addColumn<qint64>("unsent");
    QTest::addColumn<Resend>("resend");
    // The frame of "cut" has 9 bytes: 5 in front, 3 of text and the closing 00. A report of more
    // than that is reduced to 9, as in the row with 1000.
    QTest::newRow("nothing else waiting") << 0 << 0 << false << qint64(4) << qint64(4) << Resend::Queued;
    QTest::newRow("the whole frame") << 0 << 0 << false << qint64(9) << qint64(9) << Resend::Queued;
    QTest::newRow("more than the frame is told as the frame")
        << 0 << 0 << false << qint64(1000) << qint64(9) << Resend::Queued;
    // w0 and w1 wait in slots 1 and 2, so slot 0, which "cut" left, is free to take it back. In
    // the next row the table was empty when t0 and t1 were queued, so they start at slot 0 and
    // have to make room.
    QTest::newRow("texts waiting above a free slot")
        << 2 << 0 << false << qint64(4) << qint64(4) << Resend::Queued;
    QTest::newRow("texts waiting from slot 0") << 0 << 2 << false << qint64(4) << qint64(4) << Resend::Queued;
    // t0 to t98 fill slots 0 to 98, and the empty text moves NextSlot to 100. One slot is still
    // free, so "cut" must go back in front of the 99 others although NextSlot stands at the end.
    // With 100 texts waiting there is no room, and it is not queued again.
    QTest::newRow("waiting texts reach the top slot")
        << 0 << SpeechOutput::SlotCount - 1 << true << qint64(4) << qint64(4) << Resend::Queued;
    QTest::newRow("queue full") << 0 << SpeechOutput::SlotCount << false << qint64(4) << qint64(4)
                                << Resend::QueueFull;
}

void TestSpeechOutput::discardedFrameIsQueuedAgain() {
    QFETCH(int, queuedWith);
    QFETCH(int, queuedAfter);
    QFETCH(bool, emptyAfter);
    QFETCH(qint64, reported);
    QFETCH(qint64, unsent);
    QFETCH(Resend, resend);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.QueueText(QStringLiteral("cut")).result, QueueResult::Queued);
    QList<QByteArray> waiting = QueueNumbered(rig.speech, queuedWith, QStringLiteral("w"));
    QVERIFY(rig.speech.Tick());
    rig.port.busy = true;
    waiting += QueueNumbered(rig.speech, queuedAfter);
    if (emptyAfter) {
        QCOMPARE(rig.speech.QueueText(QString()).result, QueueResult::Empty);
    }

    const std::optional<SendFailure> failure = rig.speech.OutputDiscarded(reported);
    // With the port no longer busy, the ticks further down are held back by the closed port alone.
    rig.port.busy = false;
    QVERIFY(failure);
    QCOMPARE(rig.boxes.failures.size(), 1);
    // The caller and the box must be told the same thing.
    for (const SendFailure& told : {*failure, rig.boxes.failures.at(0)}) {
        QCOMPARE(told.kind, SendFailure::Kind::Discarded);
        QCOMPARE(told.text, QByteArray("cut"));
        QCOMPARE(told.frameBytes, qint64(9));
        QCOMPARE(told.unsentBytes, unsent);
        QCOMPARE(told.resend, resend);
    }
    if (resend == Resend::Queued) {
        waiting.prepend("cut");
    }
    QCOMPARE(Waiting(rig.speech), waiting);
    // The frame has been dealt with: a later report cannot cut it again.
    QVERIFY(!rig.speech.OutputDiscarded(reported));
    QCOMPARE(rig.boxes.failures.size(), 1);

    // The close left the port closed: nothing goes until it is opened again, then the cut text first.
    rig.TickAfterPauses(3);
    QCOMPARE(rig.port.writes.size(), 1);
    rig.speech.PrepareQueue();
    rig.TickAfterPauses(int(waiting.size()));
    // The first "cut" is the write that was cut short. Where it was queued again it also heads the
    // waiting list and so appears twice; with a full queue it appears once.
    QCOMPARE(rig.SentTexts(), QList<QByteArray>{"cut"} + waiting);
}

void TestSpeechOutput::discardSaysWhatClosedThePort_data() {
    QTest::addColumn<PortRefusal>("portSays");
    QTest::addColumn<PortRefusal>("told");
    QTest::newRow("open pressed again") << PortRefusal::WriteRefused << PortRefusal::WriteRefused;
    QTest::newRow("the line was lost") << PortRefusal::LineLost << PortRefusal::LineLost;
}

void TestSpeechOutput::discardSaysWhatClosedThePort() {
    QFETCH(PortRefusal, portSays);
    QFETCH(PortRefusal, told);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.QueueText(QStringLiteral("cut")).result, QueueResult::Queued);
    QVERIFY(rig.speech.Tick());
    rig.port.refusal = portSays;
    // The cause is set in both rows. The row without a lost line must still report an empty
    // message, which shows that the cause is passed on only for a lost line.
    rig.port.cause.systemMessage = QStringLiteral("Input/output error");
    const std::optional<SendFailure> failure = rig.speech.OutputDiscarded(3);
    QVERIFY(failure);
    QCOMPARE(failure->refusal, told);
    QCOMPARE(rig.boxes.failures.size(), 1);
    QCOMPARE(rig.boxes.failures.at(0).refusal, told);
    // How the line was lost goes with a lost line's failure only.
    QCOMPARE(failure->lineLoss.systemMessage,
             told == PortRefusal::LineLost ? QStringLiteral("Input/output error") : QString());
}

// A write refused by a lost line carries what the port knows of how it was lost, for the box to say.
void TestSpeechOutput::refusalByALostLineSaysHow() {
    SpeechRig rig;
    rig.speech.PrepareQueue();
    rig.port.accept = false;
    rig.port.refusal = PortRefusal::LineLost;
    rig.port.cause.farEndClosed = true;
    QCOMPARE(rig.speech.QueueText(QStringLiteral("lost")).result, QueueResult::Queued);
    (void)rig.speech.Tick();
    QCOMPARE(rig.boxes.failures.size(), 1);
    QCOMPARE(rig.boxes.failures.at(0).refusal, PortRefusal::LineLost);
    QVERIFY(rig.boxes.failures.at(0).lineLoss.farEndClosed);
}

void TestSpeechOutput::discardAsTheProgramEnds_data() {
    QTest::addColumn<DiscardedAt>("at");
    QTest::addColumn<bool>("box");
    // Both ways of ending return the failure to the caller; they differ only in whether a box is
    // shown.
    QTest::newRow("the window closing") << DiscardedAt::Ending << true;
    QTest::newRow("a signal") << DiscardedAt::EndingQuietly << false;
}

void TestSpeechOutput::discardAsTheProgramEnds() {
    QFETCH(DiscardedAt, at);
    QFETCH(bool, box);
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, 2);
    QVERIFY(rig.speech.Tick());
    const QList<QByteArray> waiting = Waiting(rig.speech);

    const std::optional<SendFailure> failure = rig.speech.OutputDiscarded(5, at);
    QVERIFY(failure);
    QCOMPARE(failure->kind, SendFailure::Kind::Discarded);
    QCOMPARE(failure->text, QByteArray("t0"));
    QCOMPARE(failure->unsentBytes, qint64(5));
    QCOMPARE(failure->resend, Resend::ProgramEnds);
    QCOMPARE(rig.boxes.sendFailed, box ? 1 : 0);
    // t0 is not put back, since nothing will be sent any more; only t1 waits, as before the
    // report.
    QCOMPARE(Waiting(rig.speech), waiting);
}

void TestSpeechOutput::discardWithoutATextInTheWriter_data() {
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("openedAgain");
    QTest::addColumn<qint64>("bytes");
    // In each row there is no cut text to report: nothing was sent, the port refused the frame,
    // reopening made the earlier frame past history, or no bytes were left unsent.
    QTest::newRow("nothing sent yet") << false << true << false << qint64(5);
    QTest::newRow("the frame was refused") << true << false << false << qint64(5);
    QTest::newRow("the port opened again since") << true << true << true << qint64(5);
    QTest::newRow("no bytes") << true << true << false << qint64(0);
}

void TestSpeechOutput::discardWithoutATextInTheWriter() {
    QFETCH(bool, sent);
    QFETCH(bool, accepted);
    QFETCH(bool, openedAgain);
    QFETCH(qint64, bytes);
    SpeechRig rig;
    rig.port.accept = accepted;
    rig.speech.PrepareQueue();
    QueueNumbered(rig.speech, 2);
    if (sent) {
        QVERIFY(rig.speech.Tick());
    }
    if (openedAgain) {
        rig.speech.PrepareQueue();
    }
    const QList<QByteArray> waiting = Waiting(rig.speech);
    // The refused row has already shown a box for its write, so the count is compared with this
    // value and not with 0.
    const int boxes = rig.boxes.sendFailed;
    QVERIFY(!rig.speech.OutputDiscarded(bytes));
    QCOMPARE(rig.boxes.sendFailed, boxes);
    QCOMPARE(Waiting(rig.speech), waiting);
}

void TestSpeechOutput::discardInsideARefusedSendsBox() {
    // "a" was taken; "b", queued into slot 0, is refused, and while its box is open the close of the
    // port reports "a" cut. "a" goes before "b", whose slot the tick still frees.
    SpeechRig rig;
    rig.speech.PrepareQueue();
    QCOMPARE(rig.speech.QueueText(QStringLiteral("a")).result, QueueResult::Queued);
    QVERIFY(rig.speech.Tick());
    QCOMPARE(rig.speech.QueueText(QStringLiteral("b")).result, QueueResult::Queued);
    // "b" takes slot 0 because "a" had left the table empty. Putting "a" back in front therefore
    // has to move "b" while its own send is still in progress.
    QCOMPARE(rig.speech.PendingTexts().at(0), QByteArray("b"));
    rig.port.accept = false;
    std::optional<SendFailure> cut;
    rig.boxes.whileShowing = [&] {
        rig.boxes.whileShowing = nullptr;
        cut = rig.speech.OutputDiscarded(3);
    };
    rig.TickAfterPause();
    QVERIFY(cut);
    QCOMPARE(cut->text, QByteArray("a"));
    QCOMPARE(cut->resend, Resend::Queued);
    // "a" is in slot 0 and "b" was moved up; the tick must free "b" at its new place. Freeing slot
    // 0 would drop "a" and leave the refused "b" waiting.
    QCOMPARE(Waiting(rig.speech), QList<QByteArray>{"a"});
    rig.port.accept = true;
    rig.speech.PrepareQueue();
    rig.TickAfterPause();
    // The middle entry is the refused write of "b", which is recorded but not repeated; "a" goes a
    // second time after the port is opened again.
    QCOMPARE(rig.SentTexts(), QList<QByteArray>({"a", "b", "a"}));
}

// The generated main creates no GUI application, so the tests run without a display. The moc
// output is included below because the class with Q_OBJECT is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(TestSpeechOutput)
#include "tst_speechoutput.moc"
