// One card line as both front ends drive it, on real pseudo-terminals with the card emulator at the far
// end: the opening sequence and its trace, the port's refusals, and several lines in one process.

#include "cardemulator.h"
#include "cardline.h"
#include "linetrace.h"
#include "noboxes.h"
#include "ptypair.h"
#include "speechoutput.h"
#include "tcomm.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int Patience = 15000; // ms: generous, for a loaded machine under sanitizers
// Spelled out here, not taken from LineWording::LineSettings, so that a change in the wording or
// in the settings of an opened line shows as a failed comparison.
const QString CardSettings = QStringLiteral("9600 baud, 8N1, XON/XOFF both ways, DTR on, RTS on");
const QString Missing = QStringLiteral("/nonexistent/ttyUSB0");

// Time stands at whatever now holds and moves only when a test writes to it, so a test can compare
// times exactly.
class StoppedClock : public IClock {
public:
    [[nodiscard]] qint64 NowMs() const override { return now; }
    qint64 now = 0;
};

// What a front end holds for one card: the line, its trace in a file of its own, the speech output.
struct Rig {
    explicit Rig(const QString& tracePath) {
        QString error;
        started = trace.Start(tracePath, &error);
    }
    bool started = false;
    LineTrace trace;
    StoppedClock clock;
    TComm comm;
    NoLog log;
    NoBoxes boxes;
    CardLine line{comm, trace, clock, log, boxes};
    SpeechOutput& speech = line.Speech();
};

// The trace's events without their time stamps. The trace has written every line once its rig is gone.
QStringList Events(const QString& path) {
    // Matches 24 characters: ten of date, a blank, eight of time, a point, three of milliseconds
    // and the closing blank. The anchor keeps it from touching anything later in the line.
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QFile file(path);
    QStringList events;
    // A marker instead of an empty list: the row "closed when nothing is open" expects no events
    // at all, and must not pass because the file could not be read.
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("no trace")};
    }
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        events << line.remove(stamp);
    }
    return events;
}

// A card on a pseudo-terminal of its own; quick unless told otherwise.
std::unique_ptr<CardEmulator> NewCard(int msPerByte = 1) {
    CardOptions options;
    options.msPerByte = msPerByte;
    auto card = std::make_unique<CardEmulator>(options);
    if (!card->OpenPty()) {
        return nullptr;
    }
    return card;
}

// Takes the steps a test row names: "card" and "second" open those cards' ports, "missing" a device that
// is not there, "hangup" takes the first card's end away, "close" closes. Every opening, failed or not,
// prepares the queue again.
void TakeSteps(const QStringList& steps, Rig& rig, CardEmulator& card, const CardEmulator& second) {
    for (const QString& step : steps) {
        if (step == QLatin1String("close")) {
            rig.line.Close();
            QVERIFY(!rig.comm.IsStarted());
        } else if (step == QLatin1String("hangup")) {
            QSignalSpy lost(&rig.line, &CardLine::LineLost);
            card.Hangup();
            QTRY_VERIFY_WITH_TIMEOUT(rig.comm.IsLineFailed(), Patience);
            // Told once, after the trace has it.
            QCOMPARE(lost.count(), 1);
            QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("the far end closed the line"));
        } else {
            const QString port = step == QLatin1String("card")     ? card.PortName()
                                 : step == QLatin1String("second") ? second.PortName()
                                                                   : Missing;
            // A reply closes the gate; the opening opens it.
            rig.speech.ReceiveData("A", 1);
            QVERIFY(!rig.speech.GateOpen());
            const auto error = rig.line.Open(port);
            QCOMPARE(rig.speech.LastReply(), QByteArray("O"));
            QCOMPARE(bool(error), port == Missing);
            QCOMPARE(rig.comm.IsStarted(), port != Missing);
            QCOMPARE(rig.line.Device(), port);
            if (error) {
                QCOMPARE(error->Kind(), TCommsErrorKind::NoSuchDevice);
            }
        }
    }
}

} // namespace

class CardLineTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithTheCardsLineSettings();
    void sequence_data();
    void sequence();
    void refusals_data();
    void refusals();
    void writesAreOnTheLinesClock();
    void repliesReachTheTraceAndTheSpeechOutput();
    void severalLinesInOneProcess();

private:
    QTemporaryDir m_dir;
};

// Whatever the port was set to before, and whatever the device was left at, the line runs as the card
// needs it while it is open.
void CardLineTest::opensWithTheCardsLineSettings() {
    PtyPair pair(PtyPair::Line::AsMade);
    QVERIFY(pair.IsOpen());
    const int slave = pair.Slave();
    termios other{};
    QCOMPARE(::tcgetattr(slave, &other), 0);
    ::cfsetspeed(&other, B1200);
    other.c_cflag = (other.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
    other.c_iflag &= ~(IXON | IXOFF);
    QCOMPARE(::tcsetattr(slave, TCSANOW, &other), 0);

    const QString tracePath = m_dir.filePath(QStringLiteral("settings.trace"));
    auto rig = std::make_unique<Rig>(tracePath);
    QVERIFY(rig->started);
    rig->comm.SetBaudRate(4800);
    rig->comm.SetParityCheck(true);
    rig->comm.SetStopBits(TStopBits::_2);
    rig->comm.SetByteSize(TByteSize::_7);
    const QString port = pair.SlaveName();
    const auto error = rig->line.Open(port);
    QVERIFY2(!error, error ? error->what() : "");

    termios line{};
    QCOMPARE(::tcgetattr(slave, &line), 0);
    QCOMPARE(::cfgetospeed(&line), speed_t(B9600));
    QCOMPARE(::cfgetispeed(&line), speed_t(B9600));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
    QCOMPARE(line.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    QCOMPARE(line.c_iflag & INPCK, tcflag_t(0));

    rig->line.Close();
    rig.reset();
    pair.CloseSlave();
    pair.CloseMaster();
    QCOMPARE(Events(tracePath), QStringList({QStringLiteral("port opened %1, %2").arg(port, CardSettings),
                                             QStringLiteral("port closed %1").arg(port)}));
}

// The steps as TakeSteps takes them; the trace names the ports %card, %second and %missing.
void CardLineTest::sequence_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    const QString opened = QStringLiteral("port opened %1, ") + CardSettings;
    const QString failed =
        QStringLiteral("port open failed %missing: there is no serial device %missing (No such "
                       "file or directory)");
    QTest::newRow("opened, then closed")
        << QStringList{"card", "close"}
        << QStringList{opened.arg("%card"), QStringLiteral("port closed %card")};
    QTest::newRow("opened again: the open port closed first")
        << QStringList{"card", "card", "close"}
        << QStringList{opened.arg("%card"), QStringLiteral("port closed %card"), opened.arg("%card"),
                       QStringLiteral("port closed %card")};
    const QString lost = QStringLiteral("line lost %card: the far end closed the line");
    QTest::newRow("a lost line opened anew on another port: no close said for the lost one")
        << QStringList{"card", "hangup", "second", "close"}
        << QStringList{opened.arg("%card"), lost, opened.arg("%second"),
                       QStringLiteral("port closed %second")};
    QTest::newRow("a lost line closed: its loss the last word")
        << QStringList{"card", "hangup", "close"} << QStringList{opened.arg("%card"), lost};
    QTest::newRow("a failed opening") << QStringList{"missing", "close"} << QStringList{failed};
    QTest::newRow("a failed opening after an open port: that one closed first")
        << QStringList{"card", "missing"}
        << QStringList{opened.arg("%card"), QStringLiteral("port closed %card"), failed};
    QTest::newRow("closed when nothing is open") << QStringList{"close"} << QStringList{};
}

void CardLineTest::sequence() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    const auto card = NewCard();
    const auto second = NewCard();
    QVERIFY(card && second);
    // The row's name becomes the file name. refusals() does the same in the same directory, so a
    // name must be unique across both tables and must not hold a slash.
    const QString tracePath = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".trace");
    auto rig = std::make_unique<Rig>(tracePath);
    QVERIFY(rig->started);

    TakeSteps(steps, *rig, *card, *second);
    // A failed check inside TakeSteps returns from TakeSteps only. Without this test the row would
    // run on with a line in an unknown state and report misleading differences.
    if (QTest::currentTestFailed()) {
        return;
    }
    rig.reset();
    for (QString& line : expected) {
        line.replace(QStringLiteral("%card"), card->PortName())
            .replace(QStringLiteral("%second"), second->PortName())
            .replace(QStringLiteral("%missing"), Missing);
    }
    QCOMPARE(Events(tracePath), expected);
}

// What the speech output hears when the port refuses a frame, and what the trace says beside the frame.
void CardLineTest::refusals_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("traced");
    // The seven bytes refusals() writes, as the trace prints them: two hex digits a byte with a
    // blank between.
    const QString frame = QStringLiteral("FD 00 03 01 01 61 00");
    QTest::newRow("never opened") << QStringList{} << false << int(PortRefusal::NotOpened)
                                  << QStringLiteral("not sent %1: the port is not open").arg(frame);
    QTest::newRow("opening failed") << QStringList{"missing"} << false << int(PortRefusal::OpenFailed)
                                    << QStringLiteral("not sent %1: the port did not open").arg(frame);
    // The latest attempt decides: the first port was closed for it, so the reason is the failed
    // opening and not a port that was never opened.
    QTest::newRow("an open port failed to open again")
        << QStringList{"card", "missing"} << false << int(PortRefusal::OpenFailed)
        << QStringLiteral("not sent %1: the port did not open").arg(frame);
    // The refusal in this row is a filler for the column; refusals() looks at it only when the
    // write was not accepted.
    QTest::newRow("open") << QStringList{"card"} << true << int(PortRefusal::WriteRefused)
                          << QStringLiteral("sent %1").arg(frame);
    QTest::newRow("line lost")
        << QStringList{"card", "hangup"} << false << int(PortRefusal::LineLost)
        << QStringLiteral("not sent %1: the line was lost (adapter pulled or far end gone)").arg(frame);
    // A deliberate close takes the reason back to the one given before any opening.
    QTest::newRow("closed after it was open")
        << QStringList{"card", "close"} << false << int(PortRefusal::NotOpened)
        << QStringLiteral("not sent %1: the port is not open").arg(frame);
}

void CardLineTest::refusals() {
    QFETCH(QStringList, steps);
    QFETCH(bool, accepted);
    QFETCH(int, refusal);
    QFETCH(QString, traced);
    const auto card = NewCard();
    QVERIFY(card);
    const QString tracePath = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".trace");
    auto rig = std::make_unique<Rig>(tracePath);
    QVERIFY(rig->started);
    // The first card stands in for the second as well, because no row here names "second". A row
    // that did would open the first card's port.
    TakeSteps(steps, *rig, *card, *card);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Six bytes from the hex digits and a NUL added as a char make seven. The NUL belongs to the
    // frame, so the length goes along explicitly.
    const QByteArray frame = QByteArray::fromHex("FD0003010161") + '\0';
    QCOMPARE(rig->line.Port().WritePortData(frame.constData(), quint16(frame.size())), accepted);
    if (!accepted) {
        QCOMPARE(int(rig->line.Port().Refusal()), refusal);
    }
    rig.reset();
    // The frame's line must be the last one. In the row "open" the rig is destroyed with its port
    // still open, and even then no close may follow it.
    QCOMPARE(Events(tracePath).constLast(), traced);
}

// The report's times come from the line's clock, accepted or refused.
void CardLineTest::writesAreOnTheLinesClock() {
    const auto card = NewCard();
    QVERIFY(card);
    Rig rig(m_dir.filePath(QStringLiteral("clock.trace")));
    const QByteArray frame = QByteArray::fromHex("FD0003010161") + '\0';
    rig.clock.now = 1234;
    QVERIFY(!rig.line.Port().WritePortData(frame.constData(), quint16(frame.size())));
    QCOMPARE(rig.line.Port().LastWriteMs(), 1234);
    QVERIFY(!rig.line.Open(card->PortName()));
    rig.clock.now = 98765;
    QVERIFY(rig.line.Port().WritePortData(frame.constData(), quint16(frame.size())));
    QCOMPARE(rig.line.Port().LastWriteMs(), 98765);
}

// What a front end hands over from its receive handler is on the trace, reply by reply, and closes and
// opens the gate.
void CardLineTest::repliesReachTheTraceAndTheSpeechOutput() {
    // Slow enough that its "O" is a read of its own, well after the read interval that ends the "A".
    const auto card = NewCard(300);
    QVERIFY(card);
    const QString tracePath = m_dir.filePath(QStringLiteral("replies.trace"));
    auto rig = std::make_unique<Rig>(tracePath);
    QVERIFY(rig->started);
    QObject::connect(
        &rig->comm, &TComm::OnReceiveData, &rig->line,
        [&line = rig->line](QObject*, const char* buffer, quint16 length) {
            line.ReceiveData(buffer, length);
        },
        Qt::DirectConnection);
    QVERIFY(!rig->line.Open(card->PortName()));
    QCOMPARE(rig->speech.QueueText(QStringLiteral("hi")).result, SpeechOutput::QueueResult::Queued);
    QVERIFY(rig->speech.Tick());
    QTRY_COMPARE_WITH_TIMEOUT(rig->speech.LastReply(), QByteArray("A"), Patience);
    QVERIFY(!rig->speech.GateOpen());
    QTRY_VERIFY_WITH_TIMEOUT(rig->speech.GateOpen(), Patience);
    rig->line.Close();
    rig.reset();
    const QStringList events = Events(tracePath);
    QCOMPARE(events.filter(QStringLiteral("received ")).size(), 2);
    QVERIFY2(events.at(2).startsWith(QStringLiteral("received 41")), qPrintable(events.join(u'\n')));
    QVERIFY2(events.at(3).startsWith(QStringLiteral("received 4F")), qPrintable(events.join(u'\n')));
}

// A program driving several cards keeps one line each: each card hears its own texts, each trace names
// its own port only.
void CardLineTest::severalLinesInOneProcess() {
    constexpr int Cards = 3;
    std::vector<std::unique_ptr<CardEmulator>> cards;
    std::vector<std::unique_ptr<Rig>> rigs;
    for (int n = 0; n < Cards; ++n) {
        cards.push_back(NewCard());
        QVERIFY(cards.back());
        rigs.push_back(std::make_unique<Rig>(m_dir.filePath(QStringLiteral("card%1.trace").arg(n))));
        QVERIFY(rigs.back()->started);
    }
    for (int n = 0; n < Cards; ++n) {
        QVERIFY(!rigs[n]->line.Open(cards[n]->PortName()));
        QCOMPARE(rigs[n]->speech.QueueText(QStringLiteral("card %1").arg(n)).result,
                 SpeechOutput::QueueResult::Queued);
        QVERIFY(rigs[n]->speech.Tick());
    }
    for (int n = 0; n < Cards; ++n) {
        QTRY_COMPARE_WITH_TIMEOUT(cards[n]->Frames().size(), 1, Patience);
        QCOMPARE(cards[n]->Frames().at(0).text, QStringLiteral("card %1").arg(n).toLatin1());
    }
    for (int n = 0; n < Cards; ++n) {
        rigs[n]->line.Close();
        rigs[n].reset();
        const QStringList events = Events(m_dir.filePath(QStringLiteral("card%1.trace").arg(n)));
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(0), QStringLiteral("port opened %1, %2").arg(cards[n]->PortName(), CardSettings));
        QVERIFY2(events.at(1).startsWith(QStringLiteral("sent FD ")), qPrintable(events.at(1)));
        QCOMPARE(events.at(2), QStringLiteral("port closed %1").arg(cards[n]->PortName()));
    }
}

// The notifiers and timers need an application object and its event loop, but no display.
QTEST_GUILESS_MAIN(CardLineTest)
#include "tst_cardline.moc"
