// Faults on the line, with the window on a pseudo-terminal and the card emulator at the far end. Each
// case ends with the program still working: a text queued afterwards reaches a card.

#include "Unit1.h"
#include "cardfixture.h"
#include "formtest.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's public interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

Q_DECLARE_METATYPE(CardOptions)

namespace {

constexpr char Xon = 0x11;
constexpr char Xoff = 0x13;

// Resident memory; under AddressSanitizer the heap it holds instead, since its quarantine of freed
// blocks grows the resident size by design.
qint64 MemoryInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
#endif
}

// Every read TComm delivers, copied while its buffer is valid.
class Reads : public QObject {
public:
    explicit Reads(TComm& comm) {
        connect(&comm, &TComm::OnReceiveData, this, [this](QObject*, const char* buffer, quint16 length) {
            chunks << QByteArray(buffer, length);
        });
    }
    QByteArrayList chunks;
};

} // namespace

class TestFormLineFaults : public FormTest {
    Q_OBJECT
private slots:

    void farEndVanishesThenANewPortWorks_data();
    void farEndVanishesThenANewPortWorks();
    void longXoffThenXonDeliversFramesWhole();
    void openingAgainWhileXoffHoldsAFrame();
    void garbageFloodAtLineRate();
    void repliesDecideTheGate_data();
    void repliesDecideTheGate();

private:
};

void TestFormLineFaults::farEndVanishesThenANewPortWorks_data() {
    QTest::addColumn<bool>("midFrame");

    QTest::newRow("between frames, a text waiting for the card") << false;
    QTest::newRow("in the middle of a frame") << true;
}

void TestFormLineFaults::farEndVanishesThenANewPortWorks() {
    QFETCH(bool, midFrame);
    QByteArray held; // the text whose frame is cut (what the edit box took of it)

    CardOptions options = QuickCard();
    options.incompleteMs = 500;
    auto first = std::make_unique<CardEmulator>(options);
    first->SetAutoReply(false);
    QVERIFY(first->OpenPty());
    OpenOn(*first);

    if (midFrame) {
        // A frame larger than the pseudo-terminal holds. The card (on this thread) does not read while
        // this thread sleeps, so the I/O thread fills the line and keeps the rest; the card's XOFF then
        // stops it there and the card takes a frame cut in the middle.
        const QByteArray big(40000, 'm');
        bool stopped = false;
        const QMetaObject::Connection echoed =
            connect(m_form->Memo1->document(), &QTextDocument::contentsChange, this, [&] {
                if (stopped) {
                    return;
                }
                stopped = true;
                QTimer::singleShot(0, this, [&] {
                    QThread::msleep(1000);
                    first->Send(QByteArray(1, Xoff));
                });
            });
        QSignalSpy cut(first.get(), &CardEmulator::FrameRejected);
        Queue(big);
        held = m_form->Edit1->text().toLatin1();
        QTRY_COMPARE_WITH_TIMEOUT(cut.size(), 1, Patience);
        const CardRejection rejection = first->Rejections().at(0);
        QCOMPARE(rejection.reason, RejectReason::Incomplete);
        qInfo("the card took %lld of %lld frame bytes", qint64(rejection.raw.size()), qint64(big.size() + 6));
        QVERIFY(rejection.raw.size() > 1000);
        QVERIFY(rejection.raw.size() < big.size());
        QVERIFY(first->Frames().isEmpty());
        disconnect(echoed);
    } else {
        Queue("a");
        QTRY_COMPARE_WITH_TIMEOUT(Texts(*first), QList<QByteArray>{"a"}, Patience);
        first->Send("A");
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Speech().LastReply(), QByteArray("A"), Patience);
        Queue("b");
    }

    first->Hangup();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Comm1->IsLineFailed(), Patience);
    if (midFrame) {
        // The lost line's close threw the rest of the cut frame away: said so, and its text goes again.
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes->Kinds(), QStringList{QStringLiteral("send failed")}, Patience);
        QVERIFY2(m_boxes->shown.at(0).reason.contains(QStringLiteral("放回发送队列的最前面")),
                 qPrintable(m_boxes->shown.at(0).reason));
        // Past the pause after the send, the text waits for the re-open: ticked into the lost line it
        // would be refused, and a refused text is not tried again.
        QSignalSpy ticks(m_form->Timer1, &QTimer::timeout);
        QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 15; }, Patience));
        QCOMPARE(m_boxes->shown.size(), 1);
    } else {
        QVERIFY(m_boxes->shown.isEmpty());
    }

    // Opening a new port through the button; a waiting text goes to the new card, then a new one.
    CardEmulator second(QuickCard());
    second.SetAutoReply(false);
    QVERIFY(second.OpenPty());
    OpenOn(second);
    Queue("c");
    const QList<QByteArray> expected = QList<QByteArray>{midFrame ? held : "b", "c"};
    QTRY_COMPARE_WITH_TIMEOUT(Texts(second), expected, Patience);
    QVERIFY(second.Rejections().isEmpty());
    QVERIFY(!m_form->Comm1->IsLineFailed());
    QCOMPARE(m_boxes->shown.size(), midFrame ? 1 : 0);
}

void TestFormLineFaults::longXoffThenXonDeliversFramesWhole() {
    // The card stops the program's output on every frame and lets it go five seconds later. Texts
    // queued meanwhile wait in the writer and then arrive whole and in order.
    CardOptions options;
    options.msPerByte = 100; // the card's "A" and "O" come as reads of their own
    options.xoffMs = 5000;
    CardEmulator card(options);
    QVERIFY(card.OpenPty());
    OpenOn(card);
    QSignalSpy released(&card, &CardEmulator::Sent);

    const QList<QByteArray> texts{"first", "second", "third"};
    for (const QByteArray& text : texts) {
        Queue(text);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), texts, 3 * Patience);
    QVERIFY(card.Rejections().isEmpty());
    const QList<CardFrame> frames = card.Frames();
    // The later frames came after at least one XON: they were held, not lost.
    QVERIFY(frames[1].arrivedMs - frames[0].arrivedMs >= 4000);
    bool sawXon = false;
    for (const QList<QVariant>& sent : std::as_const(released)) {
        sawXon = sawXon || sent.at(0).toByteArray().contains(Xon);
    }
    QVERIFY(sawXon);
    QVERIFY(!m_form->Comm1->IsLineFailed());
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestFormLineFaults::openingAgainWhileXoffHoldsAFrame() {
    // The card stops the line with XOFF as it takes the first frame and speaks 100 ms a byte, so its "O"
    // opens the gate while the line still stands stopped: the second frame waits in the writer. The open
    // button is pressed again then, and the card lets the line go once the port is open again. The test
    // sends XOFF and XON itself, so the press falls inside the stop however slow the machine.
    CardOptions options;
    options.msPerByte = 100;
    CardEmulator card(options);
    QVERIFY(card.OpenPty());
    OpenOn(card);
    connect(&card, &CardEmulator::FrameReceived, this, [&card](const CardFrame& frame) {
        if (frame.text == "aaa") {
            card.Send(QByteArray(1, Xoff));
        }
    });

    const QList<QByteArray> texts{"aaa", "bbb", "ccc", "ddd", "eee"};
    for (const QByteArray& text : texts) {
        Queue(text);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Memo1->LogText().contains(FrameEcho("bbb")), Patience);
    QVERIFY(m_form->Comm1->IsWriting());
    QCOMPARE(Texts(card), QList<QByteArray>{"aaa"});
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QVERIFY(m_form->Comm1->IsStarted());
    card.Send(QByteArray(1, Xon));

    // Every text reaches the card once and in order, and every frame echoed to the log either reached
    // the card or was named in a send-failure box: nothing went without a word.
    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), texts, 4 * Patience);
    const QString log = m_form->Memo1->LogText();
    for (const QByteArray& text : texts) {
        const QString named = QStringLiteral("“%1”").arg(QString::fromLatin1(text));
        qsizetype boxes = 0;
        for (const AnsweringBoxes::Shown& box : std::as_const(m_boxes->shown)) {
            boxes += box.kind == QStringLiteral("send failed") && box.reason.contains(named) ? 1 : 0;
        }
        const qsizetype echoes = log.count(FrameEcho(text));
        QVERIFY2(echoes == boxes + 1,
                 qPrintable(QStringLiteral("%1: %2 echoes, %3 boxes, taken once by the card")
                                .arg(named)
                                .arg(echoes)
                                .arg(boxes)));
    }
    // Only the frame in the writer was cut: the others waited in the queue.
    QCOMPARE(m_boxes->Kinds(), QStringList{QStringLiteral("send failed")});
    QVERIFY(card.Rejections().isEmpty());
    QVERIFY(!m_form->Comm1->IsLineFailed());
}

void TestFormLineFaults::garbageFloodAtLineRate() {
    // 30 s of random bytes at the line's full rate (9600 baud, 10 bits a byte). "O" is left out so that
    // no read can open the gate by chance; XON and XOFF are in and are taken by the line.
    constexpr int BytesPerSecond = 960;
    constexpr int FloodMs = 30000;
    CardEmulator card(QuickCard());
    card.SetAutoReply(false);
    QVERIFY(card.OpenPty());
    OpenOn(card);
    Reads reads(*m_form->Comm1);
    QSignalSpy ticks(m_form->Timer1, &QTimer::timeout);

    QByteArray sent;
    QElapsedTimer clock;
    clock.start();
    QTimer pacer;
    pacer.setInterval(20);
    connect(&pacer, &QTimer::timeout, this, [&] {
        QByteArray noise;
        while (sent.size() + noise.size() < clock.elapsed() * BytesPerSecond / 1000) {
            const char byte = char(QRandomGenerator::global()->bounded(256));
            if (byte != 'O') {
                noise.append(byte);
            }
        }
        sent += noise;
        card.Send(noise);
    });
    pacer.start();

    QTRY_VERIFY_WITH_TIMEOUT(!reads.chunks.isEmpty(), Patience);
    QVERIFY(!m_form->Speech().GateOpen());
    Queue("held");
    QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= 5000; }, Patience));
    const qint64 memoryAt5s = MemoryInUse();
    const qsizetype ticksAt5s = ticks.size();
    QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= FloodMs; }, 2 * FloodMs));
    pacer.stop();
    const qint64 memoryAt30s = MemoryInUse();
    const qsizetype floodTicks = ticks.size() - ticksAt5s;

    qInfo("memory at 5 s: %lld KiB, at 30 s: %lld KiB; %lld ticks in 25 s", memoryAt5s / 1024,
          memoryAt30s / 1024, qint64(floodTicks));
    QVERIFY(memoryAt5s > 0);
    QVERIFY2(memoryAt30s - memoryAt5s < 32 * 1024 * 1024,
             qPrintable(QStringLiteral("grew by %1 bytes").arg(memoryAt30s - memoryAt5s)));
    QVERIFY2(floodTicks >= 50, qPrintable(QStringLiteral("%1 ticks in 25 s").arg(floodTicks)));

    // Every byte arrived, in order, less the flow control characters.
    QByteArray expected = sent;
    expected.removeIf([](char c) { return c == Xon || c == Xoff; });
    QTRY_COMPARE_WITH_TIMEOUT(reads.chunks.join().size(), expected.size(), Patience);
    QCOMPARE(reads.chunks.join(), expected);
    for (const QByteArray& chunk : std::as_const(reads.chunks)) {
        QVERIFY(chunk.size() <= 2048);
    }
    QCOMPARE(card.Frames().size(), 0);
    // The gate holds what the last read said, up to its first zero byte.
    const QByteArray last = reads.chunks.last();
    QCOMPARE(m_form->Speech().LastReply(),
             last.left(last.indexOf('\0') < 0 ? last.size() : last.indexOf('\0')));

    // The line may stand stopped by a stray XOFF: a card would send XON, then its "O".
    card.Send(QByteArray(1, Xon));
    card.Send("O");
    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>{"held"}, Patience);
    Queue("after");
    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>({"held", "after"}), Patience);
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestFormLineFaults::repliesDecideTheGate_data() {
    QTest::addColumn<CardOptions>("options");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("opens");

    CardOptions silent = QuickCard();
    silent.silent = true;
    QTest::newRow("card never answers") << silent << QByteArray() << true;
    QTest::newRow("O then a zero byte") << QuickCard() << QByteArray("O\0", 2) << true;
    QTest::newRow("O, a zero byte, more bytes") << QuickCard() << QByteArray("O\0AE", 4) << true;
    QTest::newRow("zero byte then O") << QuickCard() << QByteArray("\0O", 2) << false;
    QTest::newRow("a lone zero byte") << QuickCard() << QByteArray("\0", 1) << false;
}

void TestFormLineFaults::repliesDecideTheGate() {
    QFETCH(CardOptions, options);
    QFETCH(QByteArray, reply);
    QFETCH(bool, opens);

    CardEmulator card(options);
    card.SetAutoReply(false);
    QVERIFY(card.OpenPty());
    OpenOn(card);
    Reads reads(*m_form->Comm1);
    // When the window echoed each frame, which it does as it sends it.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> echoedMs;
    connect(m_form->Memo1->document(), &QTextDocument::contentsChange, this,
            [&] { echoedMs << clock.elapsed(); });

    Queue("a");
    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>{"a"}, Patience);
    if (!reply.isEmpty()) {
        card.Send(reply);
        QTRY_COMPARE_WITH_TIMEOUT(reads.chunks, QByteArrayList{reply}, Patience);
    }
    Queue("b");
    if (opens) {
        QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>({"a", "b"}), Patience);
        // The pause after "a", and no pile-up after it, by the window's own times: at the card a frame
        // read late shortens the next gap by as much (on two loaded cores under a sanitizer, by 440 ms).
        QCOMPARE(echoedMs.size(), 2);
        QVERIFY2(echoedMs[1] - echoedMs[0] >= SpeechOutput::PauseMs - 10,
                 qPrintable(QString::number(echoedMs[1] - echoedMs[0])));
        QVERIFY2(echoedMs[1] - echoedMs[0] < 5000, qPrintable(QString::number(echoedMs[1] - echoedMs[0])));
    } else {
        QSignalSpy ticks(m_form->Timer1, &QTimer::timeout);
        QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 15; }, Patience));
        QCOMPARE(Texts(card), QList<QByteArray>{"a"});
        card.Send("O");
        QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>({"a", "b"}), Patience);
    }
    QVERIFY(m_boxes->shown.isEmpty());
}

QTEST_MAIN(TestFormLineFaults)
#include "tst_formlinefaults.moc"
