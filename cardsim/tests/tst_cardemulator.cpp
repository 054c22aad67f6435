#include "cardemulator.h"
#include "programside.h"
#include "ptypair.h"
#include "workedexample.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <memory>

namespace {

constexpr int Patience = 10000; // ms: generous, for a loaded machine under sanitizers

const QByteArray DefaultText = WorkedExample::TextBytes;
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
    void repliesAndRecords();
    void options_data();
    void options();
    void xoffHoldsTheProgramsOutput();
    void scriptedRepliesAndHangup();
    void hangupAfter();
    void doneWaitsForTheVoice_data();
    void doneWaitsForTheVoice();
    void programClosesAndReopens();
    void attachGivesTheCardLine();
    void attachGivesTheLineBack_data();
    void attachGivesTheLineBack();
    void historyIsBounded_data();
    void historyIsBounded();
    void onItsOwnThread();
};

void CardEmulatorTest::repliesAndRecords() {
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

void CardEmulatorTest::options_data() {
    QTest::addColumn<CardOptions>("options");
    QTest::addColumn<bool>("autoReply");
    QTest::addColumn<QByteArray>("expected");

    CardOptions silent = Quick();
    silent.silent = true;
    CardOptions ownReplies = Quick();
    ownReplies.ack = "ack";
    ownReplies.done = "done";
    CardOptions xoff = Quick();
    xoff.xoffMs = 300; // XON well after the 150 ms a text takes at least
    CardOptions silentXoff = xoff;
    silentXoff.silent = true;

    QTest::newRow("default") << Quick() << true << QByteArray("AO");
    QTest::newRow("own replies") << ownReplies << true << QByteArray("ackdone");
    QTest::newRow("silent") << silent << true << QByteArray();
    QTest::newRow("auto reply off") << Quick() << false << QByteArray();
    QTest::newRow("xoff") << xoff << true << QByteArray("A\x13O\x11");
    QTest::newRow("xoff while silent") << silentXoff << true << QByteArray("\x13\x11");
}

void CardEmulatorTest::options() {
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
void CardEmulatorTest::xoffHoldsTheProgramsOutput() {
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

void CardEmulatorTest::scriptedRepliesAndHangup() {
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

void CardEmulatorTest::hangupAfter() {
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

void CardEmulatorTest::doneWaitsForTheVoice_data() {
    QTest::addColumn<bool>("voiceOutlastsTheTime");
    QTest::newRow("voice longer than the speaking time") << true;
    QTest::newRow("voice shorter than the speaking time") << false;
}

// A card that speaks aloud says "O" once its voice has ended, whichever of the voice and the speaking
// time is longer; each text waits for its own voice.
void CardEmulatorTest::doneWaitsForTheVoice() {
    QFETCH(bool, voiceOutlastsTheTime);
    CardOptions options;
    options.msPerByte = voiceOutlastsTheTime ? 1 : 20; // 26 bytes: 150 ms (the least) or 520 ms
    options.waitForVoice = true;
    CardEmulator card(options);
    QVERIFY(card.OpenPty());
    ProgramSide side;
    QVERIFY(side.Open(card.PortName()));
    QSignalSpy started(&card, &CardEmulator::SpeakingStarted);
    QSignalSpy finished(&card, &CardEmulator::SpeakingFinished);

    QVERIFY(side.Write(DefaultFrame + DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AA"), Patience);
    QCOMPARE(started.size(), 1);
    for (int text = 1; text <= 2; ++text) {
        if (voiceOutlastsTheTime) {
            QTest::qWait(600); // the speaking time is long over: an "O" would be here by now
            QCOMPARE(finished.size(), text - 1);
            card.VoiceDone();
        } else {
            card.VoiceDone(); // the voice ends at once; the speaking time still counts
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), text, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), std::min(text + 1, 2), Patience);
    }
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AAO"), Patience);
    QCOMPARE(card.Frames().size(), 2);
}

// The window closes and opens its port again; the card must stay usable and must not spin on the hang-up
// its master sees meanwhile.
void CardEmulatorTest::programClosesAndReopens() {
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

        // A spinning reader would eat all of a core for the whole window, or at least a third of it on a
        // loaded machine; an idle card wakes 20 times a second for a read that fails.
        constexpr int WindowMs = 1000;
        const qint64 cpuBefore = ProcessCpuMs();
        QTest::qWait(WindowMs);
        QCOMPARE_LT(ProcessCpuMs() - cpuBefore, WindowMs / 3);
        card.Send("stale"); // nobody listens: a reopened port must not find it
    }
    QCOMPARE(card.Frames().size(), 3);
    QCOMPARE(peer.size(), 6);
}

// --port: the card's own end of a line it did not make, set to 9600 8N1 with XON/XOFF.
void CardEmulatorTest::attachGivesTheCardLine() {
    PtyPair pair(PtyPair::Line::AsMade);
    QVERIFY(pair.IsOpen());
    ProgramSide side;
    QVERIFY(side.Adopt(pair.TakeMaster()));

    CardEmulator card(Quick());
    const int slave = pair.TakeSlave(); // the card's from here on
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

// The card's end of a terminal it was given (--port /dev/tty) goes back as the card found it, or the shell
// that ran cardsim is left raw.
void CardEmulatorTest::attachGivesTheLineBack_data() {
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("hang-up") << true;
    QTest::newRow("the emulator's end") << false;
}

void CardEmulatorTest::attachGivesTheLineBack() {
    QFETCH(bool, hangUp);

    PtyPair pair(PtyPair::Line::AsMade);
    QVERIFY(pair.IsOpen());
    const int slave = pair.Slave();
    ProgramSide side;
    QVERIFY(side.Adopt(pair.TakeMaster())); // which sets the pair's one set of settings raw: cook them again
    QVERIFY(ProgramSide::MakeCooked(slave));
    termios before{};
    QVERIFY(tcgetattr(slave, &before) == 0);
    const int flagsBefore = fcntl(slave, F_GETFL);
    QCOMPARE(flagsBefore & O_NONBLOCK, 0);

    auto card = std::make_unique<CardEmulator>(Quick());
    QVERIFY(card->Attach(::dup(slave))); // the same open line, as a shell's terminal is shared
    termios during{};
    QVERIFY(tcgetattr(slave, &during) == 0);
    QCOMPARE(during.c_lflag & ICANON, tcflag_t(0));
    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
    if (hangUp) {
        card->Hangup();
        QVERIFY(!card->IsOpen());
    } else {
        card.reset();
    }

    termios after{};
    QVERIFY(tcgetattr(slave, &after) == 0);
    QCOMPARE(DescribeLine(after), DescribeLine(before));
    QCOMPARE(fcntl(slave, F_GETFL), flagsBefore);
}

// A line full of garbage must not fill the memory: the card keeps the newest records only, and counts all.
void CardEmulatorTest::historyIsBounded_data() {
    QTest::addColumn<QList<QByteArray>>("records"); // what the program sends, one record each
    QTest::addColumn<bool>("frames");               // good frames, or frames the card refuses

    QList<QByteArray> refusedShort;
    QList<QByteArray> refusedLong;
    QList<QByteArray> good;
    for (int i = 0; i < CardEmulator::HistoryLength + 100; ++i) {
        // A length field from 3 up without FD in it, then 02 where 01 belongs: refused after 4 bytes.
        refusedShort << QByteArray::fromHex("FD") + char(1 + i / 250) + char(3 + i % 250) + '\x02';
        good << FrameParser::BuildFrame(QByteArray::number(i));
    }
    const int longOnes = int(CardEmulator::HistoryBytes / FrameParser::MaxFrameSize) + 20;
    for (int i = 0; i < longOnes; ++i) {
        QByteArray frame = FrameParser::BuildFrame(QByteArray(FrameParser::MaxTextSize, 'a'));
        frame.back() = char(1 + i); // refused by its final byte, which tells them apart
        refusedLong << frame;
    }
    QTest::newRow("refused, many") << refusedShort << false;
    QTest::newRow("refused, long") << refusedLong << false;
    QTest::newRow("taken, many") << good << true;
}

void CardEmulatorTest::historyIsBounded() {
    QFETCH(QList<QByteArray>, records);
    QFETCH(bool, frames);

    // On a thread of its own, so that this one can write as fast as the line takes the bytes. A loaded
    // machine may starve either side for a second in the middle of a 65 KB frame: that is no incomplete
    // frame here, where only the history's bounds are in question.
    QThread thread;
    CardOptions options = Quick();
    options.incompleteMs = 60000;
    auto* card = new CardEmulator(options);
    card->moveToThread(&thread);
    connect(&thread, &QThread::finished, card, &QObject::deleteLater);
    thread.start();
    const auto stop = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });
    QVERIFY(card->OpenPty());
    ProgramSide side;
    QVERIFY(side.Open(card->PortName()));
    QVERIFY(side.WriteAll(records.join(), Patience * 3));
    const qint64 count = records.size();
    QTRY_COMPARE_WITH_TIMEOUT(frames ? card->FrameCount() : card->RejectionCount(), count, Patience);

    QList<QByteArray> kept;
    if (frames) {
        for (const CardFrame& frame : card->Frames()) {
            kept << frame.raw;
        }
    } else {
        for (const CardRejection& rejection : card->Rejections()) {
            kept << rejection.raw;
        }
    }
    // The newest ones, in order; as many as the bounds let in, give or take the texts beside the raw bytes.
    QCOMPARE(kept, records.mid(records.size() - kept.size()));
    qsizetype keptBytes = 0;
    for (const QByteArray& raw : kept) {
        keptBytes += raw.size();
    }
    QCOMPARE_LE(kept.size(), CardEmulator::HistoryLength);
    QCOMPARE_LE(keptBytes, CardEmulator::HistoryBytes);
    const qsizetype recordBytes = records.constFirst().size() * (frames ? 2 : 1);
    QCOMPARE_GE(kept.size(),
                std::min(CardEmulator::HistoryLength, CardEmulator::HistoryBytes / recordBytes / 2));
}

// Benchmarks run the card on a thread of its own while the window's thread is busy.
void CardEmulatorTest::onItsOwnThread() {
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
