// The whole program in one process: the window, its TComm on a pseudo-terminal, and the card emulator
// at the far end.

#include "Unit1.h"
#include "cardfixture.h"
#include "formtest.h"
#include "workedexample.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QByteArray DefaultFrame = WorkedExample::Frame;
const QString DefaultEcho = WorkedExample::Echo;

} // namespace

class TestFormCard : public FormTest {
    Q_OBJECT
private slots:

    void defaultTextGoesOutAsTheWorkedExample();
    void replyOtherThanOHoldsTheNextText();
    void threeTextsGoOutInOrderASecondApart();
    void framesGoOutOneHoldApart();
    void openingAgainReachesTheBoxsPort_data();
    void openingAgainReachesTheBoxsPort();
    void repliesReachTheGateWhileABoxIsOpen();

private:
    // Lets count ticks of Timer1 pass: at least count × 100 ms.
    [[nodiscard]] bool LetTicksPass(int count);
    // Sends text as the first frame to a card that answers only what the test sends, and answers it
    // "A": the gate is closed from then on.
    void SendHeldByA(CardEmulator& card, const QString& text);
};

bool TestFormCard::LetTicksPass(int count) {
    QSignalSpy ticks(m_form->Timer1, &QTimer::timeout);
    return QTest::qWaitFor([&] { return ticks.size() >= count; }, Patience);
}

void TestFormCard::SendHeldByA(CardEmulator& card, const QString& text) {
    Queue(text);
    QTRY_COMPARE_WITH_TIMEOUT(card.Frames().size(), 1, Patience);
    card.Send("A");
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Speech().LastReply(), QByteArray("A"), Patience);
}

void TestFormCard::defaultTextGoesOutAsTheWorkedExample() {
    CardEmulator card(CardOptions{});
    QVERIFY(card.OpenPty());
    OpenOn(card);

    QTest::mouseClick(m_form->Button2, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(card.Frames().size(), 1, Patience);
    QCOMPARE(card.Frames().at(0).raw, DefaultFrame);
    QCOMPARE(m_form->Memo1->LogText(), QStringLiteral("Memo1\n") + DefaultEcho);
    QVERIFY(card.Rejections().isEmpty());
    // The card's "A" and, once it has spoken, its "O" reach the gate.
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Speech().LastReply(), QByteArray("O"), Patience);
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestFormCard::replyOtherThanOHoldsTheNextText() {
    CardEmulator card(QuickCard());
    card.SetAutoReply(false);
    QVERIFY(card.OpenPty());
    OpenOn(card);

    SendHeldByA(card, QStringLiteral("a"));

    Queue(QStringLiteral("b"));
    QVERIFY(LetTicksPass(15)); // well past the pause after "a"
    QCOMPARE(Texts(card), QList<QByteArray>{"a"});
    QVERIFY(m_form->Speech().HasPendingText());

    card.Send("O");
    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>({"a", "b"}), Patience);
    QCOMPARE(m_form->Memo1->LogText(), QStringLiteral("Memo1\nFD 00 03 01 01 61 FD 00 03 01 01 62 "));
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestFormCard::threeTextsGoOutInOrderASecondApart() {
    CardEmulator card(QuickCard());
    card.SetAutoReply(false); // a silent card leaves the gate open
    QVERIFY(card.OpenPty());
    OpenOn(card);

    // When each frame is echoed, and how many ticks the window has handled by then.
    QSignalSpy ticks(m_form->Timer1, &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> echoedMs;
    QList<qsizetype> ticksAtEcho;
    connect(m_form->Memo1->document(), &QTextDocument::contentsChange, this, [&] {
        echoedMs << clock.elapsed();
        ticksAtEcho << ticks.size();
    });

    Queue(QStringLiteral("1"));
    Queue(QStringLiteral("2"));
    Queue(QStringLiteral("3"));

    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>({"1", "2", "3"}), Patience);
    QCOMPARE(echoedMs.size(), 3);
    // The pause by the window's own times. At the card a frame read late shortens the next gap by as much
    // (on two loaded cores under a sanitizer a read has come 440 ms late): the gaps there are the line
    // benchmark's figure, not a rule to assert here.
    for (int i = 1; i < 3; ++i) {
        QVERIFY2(echoedMs[i] - echoedMs[i - 1] >= SpeechOutput::PauseMs - 10, "sent within the pause");
        QVERIFY2(echoedMs[i] - echoedMs[i - 1] < 5000, "the pause went on far too long");
        // Timer1 keeps its rhythm through the pause: it falls due 100 ms after a send, long before the
        // hold's end, so even a loop that a loaded machine kept from running for the whole pause handles
        // that tick first. How many ticks a pause holds is up to the machine's load (two loaded cores
        // under a sanitizer have handled fewer than three in a second), not a rule.
        QVERIFY2(ticksAtEcho[i] - ticksAtEcho[i - 1] >= 1, "Timer1 stopped during the pause");
    }
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestFormCard::framesGoOutOneHoldApart() {
    // "A" at once and "O" a fifth of a second later: the gate is open again long before the hold after
    // each frame ends, so the hold alone paces the frames. The rule is checked against the window's own
    // reckoning of the hold: no send begins before it ends, and the next one does come. How soon after the
    // hold it comes, whatever the phase of Timer1, is a figure of the line benchmark (bench_line): on two
    // loaded cores under a sanitizer a frame has come 22 ms late, which says nothing of the rule.
    CardEmulator card(QuickCard());
    QVERIFY(card.OpenPty());
    OpenOn(card);

    // For each frame, when the window began its send (the echo comes first), and when the hold after it
    // ends as the core reckons it once the frame is at the card.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> sendStarts;
    QList<qint64> holdEnds;
    connect(m_form->Memo1->document(), &QTextDocument::contentsChange, this,
            [&] { sendStarts << clock.elapsed(); });
    connect(&card, &CardEmulator::FrameReceived, this,
            [&] { holdEnds << clock.elapsed() + m_form->Speech().HoldRemainingMs(); });

    constexpr int Count = 10;
    for (int i = 0; i < Count; ++i) {
        Queue(QString::number(i) + QString(200, u'x'));
    }
    // A real event loop: QTRY's polling sleeps 10 ms between rounds, and the timers with it.
    QSignalSpy received(&card, &CardEmulator::FrameReceived);
    while (received.size() < Count && received.wait(Patience)) {
    }
    QCOMPARE(received.size(), Count);
    QCOMPARE(sendStarts.size(), Count);
    QCOMPARE(holdEnds.size(), Count);
    // The test's clock and the core's each round to whole milliseconds.
    constexpr qint64 Rounding = 2;
    const QList<CardFrame> frames = card.Frames();
    for (int i = 1; i < Count; ++i) {
        const qint64 late = sendStarts[i] - holdEnds[i - 1];
        const QString said =
            QStringLiteral("frame %1 began %2 ms after the hold before it ended (%3 ms apart at "
                           "the card)")
                .arg(i)
                .arg(late)
                .arg(frames[i].arrivedMs - frames[i - 1].arrivedMs);
        QVERIFY2(late >= -Rounding, qPrintable(said));
        QVERIFY2(late < Patience / 3, qPrintable(said));
    }
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestFormCard::openingAgainReachesTheBoxsPort_data() {
    QTest::addColumn<bool>("farSideVanishes");

    QTest::newRow("again on the same card") << false;
    QTest::newRow("after the far side vanished, on a new card") << true;
}

void TestFormCard::openingAgainReachesTheBoxsPort() {
    QFETCH(bool, farSideVanishes);

    auto first = std::make_unique<CardEmulator>(QuickCard());
    first->SetAutoReply(false);
    QVERIFY(first->OpenPty());
    OpenOn(*first);
    Queue(QStringLiteral("a"));
    QTRY_COMPARE_WITH_TIMEOUT(Texts(*first), QList<QByteArray>{"a"}, Patience);

    std::unique_ptr<CardEmulator> second;
    if (farSideVanishes) {
        first->Hangup();
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Comm1->IsLineFailed(), Patience);
        // Until it is opened again, a text is echoed and reported as not sent.
        Queue(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes->Kinds(), QStringList{"send failed"}, Patience);
        QVERIFY(LetTicksPass(12));
        m_boxes->shown.clear();
        second = std::make_unique<CardEmulator>(QuickCard());
        second->SetAutoReply(false);
        QVERIFY(second->OpenPty());
    }
    const CardEmulator& now = farSideVanishes ? *second : *first;

    OpenOn(now);
    Queue(QStringLiteral("b"));
    QTRY_VERIFY_WITH_TIMEOUT(Texts(now).contains("b"), Patience);
    QCOMPARE(Texts(now).last(), QByteArray("b"));
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestFormCard::repliesReachTheGateWhileABoxIsOpen() {
    CardEmulator card(QuickCard());
    card.SetAutoReply(false);
    QVERIFY(card.OpenPty());
    OpenOn(card);

    SendHeldByA(card, QStringLiteral("a"));
    Queue(QStringLiteral("b"));

    // A text the card cannot read is refused with a box. While it stands, the card's "O" opens the
    // gate, yet "b" waits for the box to close.
    m_boxes->whileShowing = [&](const QString&) {
        card.Send("O");
        QVERIFY(QTest::qWaitFor([&] { return m_form->Speech().GateOpen(); }, Patience));
        QVERIFY(LetTicksPass(15));
        QCOMPARE(card.Frames().size(), 1);
    };
    Queue(QStringLiteral("😀"));
    QCOMPARE(m_boxes->shown.size(), 1);
    QVERIFY(m_boxes->shown.at(0).kind.startsWith(QLatin1String("refused: ")));

    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>({"a", "b"}), Patience);
}

QTEST_MAIN(TestFormCard)
#include "tst_formcard.moc"
