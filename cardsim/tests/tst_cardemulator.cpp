#include "cardemulator.h"
#include "programside.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <ctime>
#include <pty.h>

namespace {

constexpr int Patience = 10000; // ms: generous, for a loaded machine under sanitizers

const QByteArray DefaultText = QByteArray::fromHex("BBB6D3ADCAB9D3C3D3EFD2F4BACFB3C9BFA8B5C4B2E2CAD4A1A3");
const QByteArray DefaultFrame = FrameParser::BuildFrame(DefaultText);

CardOptions Quick() {
    CardOptions options;
    options.msPerByte = 1;
    return options;
}

qint64 ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

class CardEmulatorTest : public QObject {
    Q_OBJECT
private slots:
    void RepliesAndRecords();
    void Options_data();
    void Options();
    void XoffHoldsTheProgramsOutput();
    void ScriptedRepliesAndHangup();
    void HangupAfter();
    void ProgramClosesAndReopens();
    void AttachGivesTheCardLine();
    void OnItsOwnThread();
};

void CardEmulatorTest::RepliesAndRecords() {
    CardEmulator card(Quick());
    QVERIFY(card.OpenPty());
    QVERIFY(card.PortName().startsWith(QLatin1String("/dev/pts/")));
    ProgramSide side;
    QVERIFY(side.Open(card.PortName()));

    QByteArray badFrame = FrameParser::BuildFrame("b");
    badFrame.back() = 'x';
    const qint64 before = QDeadlineTimer::current().deadline();
    QVERIFY(side.Write(DefaultFrame + badFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AEO"), Patience);

    const QList<CardFrame> frames = card.Frames();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].text, DefaultText);
    QCOMPARE(frames[0].raw, DefaultFrame);
    QVERIFY(frames[0].arrivedMs >= before && frames[0].arrivedMs <= side.ArrivalOf(0));
    QVERIFY(frames[0].arrivedAt.isValid());
    const QList<CardRejection> rejections = card.Rejections();
    QCOMPARE(rejections.size(), 1);
    QCOMPARE(rejections[0].reason, RejectReason::FinalByte);
    QCOMPARE(rejections[0].raw, badFrame);
}

void CardEmulatorTest::Options_data() {
    QTest::addColumn<CardOptions>("options");
    QTest::addColumn<bool>("autoReply");
    QTest::addColumn<QByteArray>("expected");

    CardOptions silent = Quick();
    silent.silent = true;
    CardOptions ownReplies = Quick();
    ownReplies.ack = "ack";
    ownReplies.done = "done";
    CardOptions xoff = Quick();
    xoff.xoffMs = 300; // XON well after the 26 ms of speaking
    CardOptions silentXoff = xoff;
    silentXoff.silent = true;

    QTest::newRow("default") << Quick() << true << QByteArray("AO");
    QTest::newRow("own replies") << ownReplies << true << QByteArray("ackdone");
    QTest::newRow("silent") << silent << true << QByteArray();
    QTest::newRow("auto reply off") << Quick() << false << QByteArray();
    QTest::newRow("xoff") << xoff << true << QByteArray("A\x13O\x11");
    QTest::newRow("xoff while silent") << silentXoff << true << QByteArray("\x13\x11");
}

void CardEmulatorTest::Options() {
    QFETCH(CardOptions, options);
    QFETCH(bool, autoReply);
    QFETCH(QByteArray, expected);

    CardEmulator card(options);
    card.SetAutoReply(autoReply);
    QSignalSpy spoken(&card, &CardEmulator::SpeakingFinished);
    QVERIFY(card.OpenPty());
    ProgramSide side;
    QVERIFY(side.Open(card.PortName()));
    QVERIFY(side.Write(DefaultFrame));

    QTRY_COMPARE_WITH_TIMEOUT(spoken.size(), 1, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), expected, Patience);
    QTest::qWait(options.xoffMs + 100); // anything more would come by now
    QCOMPARE(side.Received(), expected);
    QCOMPARE(card.Frames().size(), 1);
}

// On a port with XON/XOFF flow control the card's XOFF stops the program's writes until its XON, and the
// two characters never reach the program as data.
void CardEmulatorTest::XoffHoldsTheProgramsOutput() {
    CardOptions options;
    options.msPerByte = 20; // "O" long after the XON: any byte in between would restart the output
    options.xoffMs = 200;
    CardEmulator card(options);
    qint64 xonSentMs = -1;
    connect(&card, &CardEmulator::Sent, this, [&xonSentMs](const QByteArray& bytes) {
        if (bytes == QByteArray(1, '\x11') && xonSentMs < 0) {
            xonSentMs = QDeadlineTimer::current().deadline();
        }
    });
    QVERIFY(card.OpenPty());
    ProgramSide side;
    QVERIFY(side.Open(card.PortName(), ProgramSide::Flow::XonXoff));

    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("A"), Patience);
    QVERIFY(side.Write(DefaultFrame)); // held by the kernel until the XON
    QTRY_COMPARE_WITH_TIMEOUT((side.Received(), card.Frames().size()), 2, Patience);
    QVERIFY(xonSentMs >= 0);
    QCOMPARE_GE(card.Frames()[1].arrivedMs, xonSentMs);
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AAO"), Patience);
}

void CardEmulatorTest::ScriptedRepliesAndHangup() {
    CardEmulator card(Quick());
    card.SetAutoReply(false);
    QSignalSpy hungUp(&card, &CardEmulator::HungUp);
    QVERIFY(card.OpenPty());
    ProgramSide side;
    QVERIFY(side.Open(card.PortName()));
    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(card.Frames().size(), 1, Patience);

    card.Send("O");
    card.Send(QByteArray("\x00O", 2));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("O\x00O", 3), Patience);

    card.Hangup();
    QTRY_VERIFY_WITH_TIMEOUT(side.HungUp(), Patience);
    QCOMPARE(hungUp.size(), 1);
    QVERIFY(!card.IsOpen());
    card.Send("late"); // nowhere to go, and no harm
}

void CardEmulatorTest::HangupAfter() {
    CardOptions options = Quick();
    options.hangupAfter = 2;
    CardEmulator card(options);
    QVERIFY(card.OpenPty());
    ProgramSide side;
    QVERIFY(side.Open(card.PortName()));

    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
    QVERIFY(!side.HungUp());
    QVERIFY(side.Write(DefaultFrame));
    QTRY_VERIFY_WITH_TIMEOUT(side.HungUp(), Patience);
    QCOMPARE(card.Frames().size(), 2);
    QVERIFY(!card.IsOpen());
}

// The window closes and opens its port again; the card must stay usable and must not spin on the hang-up
// its master sees meanwhile.
void CardEmulatorTest::ProgramClosesAndReopens() {
    CardEmulator card(Quick());
    QSignalSpy peer(&card, &CardEmulator::PeerChanged);
    QVERIFY(card.OpenPty());
    ProgramSide side;
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(side.Open(card.PortName()));
        QVERIFY(side.Write(DefaultFrame));
        QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
        side.Close();
        QTRY_VERIFY_WITH_TIMEOUT(!card.PeerPresent(), Patience);

        const qint64 cpuBefore = ProcessCpuMs();
        QTest::qWait(300);
        QCOMPARE_LT(ProcessCpuMs() - cpuBefore, 150); // a spinning reader would eat the whole 300 ms
        card.Send("stale");                           // nobody listens: a reopened port must not find it
    }
    QCOMPARE(card.Frames().size(), 3);
    QCOMPARE(peer.size(), 6);
}

// --port: the card's own end of a line it did not make, set to 9600 8N1 with XON/XOFF.
void CardEmulatorTest::AttachGivesTheCardLine() {
    int master = -1;
    int slave = -1;
    QVERIFY(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    ProgramSide side;
    QVERIFY(side.Adopt(master));

    CardEmulator card(Quick());
    QVERIFY(card.Attach(slave));
    termios tio{};
    QVERIFY(tcgetattr(slave, &tio) == 0);
    QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
    QCOMPARE(cfgetispeed(&tio), speed_t(B9600));
    QCOMPARE(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    QCOMPARE(tio.c_lflag & (ICANON | ECHO), tcflag_t(0));

    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
    QCOMPARE(card.Frames().size(), 1);
}

// Benchmarks run the card on a thread of its own while the window's thread is busy.
void CardEmulatorTest::OnItsOwnThread() {
    QThread thread;
    auto* card = new CardEmulator(Quick());
    card->moveToThread(&thread);
    connect(&thread, &QThread::finished, card, &QObject::deleteLater);
    thread.start();
    const auto stop = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });

    QList<CardFrame> signalled;
    connect(card, &CardEmulator::FrameReceived, this, [&signalled](const CardFrame& frame) {
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        signalled.append(frame);
    });

    QVERIFY(card->OpenPty());
    ProgramSide side;
    QVERIFY(side.Open(card->PortName()));
    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
    QCOMPARE(card->Frames().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(signalled.size(), 1, Patience);
    QCOMPARE(signalled[0].text, DefaultText);

    card->Send("X");
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AOX"), Patience);
    card->Hangup();
    QTRY_VERIFY_WITH_TIMEOUT(side.HungUp(), Patience);
    QVERIFY(!card->IsOpen());
}

QTEST_GUILESS_MAIN(CardEmulatorTest)
#include "tst_cardemulator.moc"
