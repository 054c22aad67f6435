/*
 * Tests TComm, a serial port component, over pseudo-terminals: TComm opens the slave side while
 * the test plays the far device on the master side. StartOn and Write drive the component, and
 * ReceiveLog and DiscardLog collect its signals for later comparison. The signals are gathered
 * while the QTRY macros or qWait run the event loop, so a log is polled before its exact content
 * is compared. Tests that need XOFF in force send it followed by a marker byte and wait for the
 * marker before writing. LineLossOf is also tested directly on a descriptor, without a TComm.
 */
#include "nativeline.h"
#include "ptypair.h"
#include "tcomm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using LineChange = std::function<void(TComm&)>;
using LineCheck = std::function<bool(const termios&)>;
// Test table columns travel through QVariant, so a std::function type has to be declared to the
// meta-type system before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(LineChange)
Q_DECLARE_METATYPE(LineCheck)

namespace {

// The default start and stop characters of software flow control. Some tests spell the same bytes
// as \x11 and \x13 inside string literals.
constexpr char Xon = 0x11;
constexpr char Xoff = 0x13;

// How the port is closed.
enum class Closing {
    Stop,       // StopPort
    StartAgain, // StopPort, then StartPort on the same device
    Destroy,    // the component's destructor
    FarEndGone, // the line fails
};

// Every OutputDiscarded, and whether each came on the component's thread.
class DiscardLog : public QObject {
public:
    // The log is its own connection context, so the connection ends with whichever of the two
    // objects dies first. The entries stay readable after comm is destroyed, which the destructor
    // case of closingThrowsHeldOutputAway relies on.
    explicit DiscardLog(TComm& comm) {
        connect(&comm, &TComm::OutputDiscarded, this, [this, &comm](qint64 bytes) {
            if (QThread::currentThread() != comm.thread()) {
                ++faults;
            }
            discards << bytes;
        });
    }
    QList<qint64> discards;
    int faults = 0;
};

// The settings a close must put back, field by field (the structure has padding and private fields).
bool SameLine(const termios& a, const termios& b) {
    // The speeds are compared through their accessors because termios does not fix where they are
    // stored. The control characters are compared over all NCCS slots, so a changed VMIN or VTIME
    // counts as a difference too.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// TComm's receive events, and how many of them broke what each event must keep to.
class ReceiveLog : public QObject {
public:
    explicit ReceiveLog(TComm& comm) {
        connect(&comm, &TComm::OnReceiveData, this,
                [this, &comm](QObject* sender, const char* buffer, quint16 length) {
                    // A zero-length event is a fault, and so is a missing terminator:
                    // buffer[length] lies one past the counted bytes and must be readable and
                    // zero. Faults are only counted here, because QCOMPARE inside a slot could not
                    // end the test function; the tests compare the count at their end.
                    if (sender != &comm || length == 0 || buffer[length] != '\0' ||
                        QThread::currentThread() != comm.thread()) {
                        ++faults;
                    }
                    // Copies the bytes out, as the pointer is only relied on during the signal.
                    // Passing the length keeps zero bytes, where a plain C string would end at the
                    // first one.
                    reads << QByteArray(buffer, length);
                });
    }
    // Joins the reads without their boundaries, for tests that care what arrived but not how
    // timing split it.
    [[nodiscard]] QByteArray All() const { return reads.join(); }

    QByteArrayList reads;
    int faults = 0;
};

// Starts comm on the named port; the refusal's message, or empty once it is open.
QString StartOn(TComm& comm, const QString& name) {
    // The name is set even when comm is already started; secondStartRaisesAndTheFirstPortWorks
    // uses this to show that a refused start leaves the open port alone.
    comm.SetCommName(name);
    try {
        comm.StartPort();
    } catch (const ECommsError& error) {
        // An empty result means success, so a refusal that carries no message gets a placeholder.
        // Otherwise it would pass for an open port.
        return error.Message().isEmpty() ? QStringLiteral("(refused without a message)") : error.Message();
    }
    return {};
}

// The length is narrowed to 16 bits, so keep test data at 65535 bytes or fewer: 65536 would arrive
// as length 0.
bool Write(TComm& comm, const QByteArray& bytes) {
    return comm.WritePortData(bytes.constData(), static_cast<quint16>(bytes.size()));
}

// How many of this process's descriptors are open on the device.
int DescriptorsOn(dev_t device) {
    // Entries in /proc/self/fd are links to open files, and stat follows them to the open object
    // itself, so a terminal is still counted after its node has vanished from /dev. QDir::System
    // keeps links to non-regular files in the listing. The descriptor used for the listing is
    // closed by the time of the loop, so its stat simply fails and is skipped.
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat info {};
        // st_rdev names a device only for device files, hence the character device check before
        // comparing it.
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &info) == 0 && S_ISCHR(info.st_mode) &&
            info.st_rdev == device) {
            ++count;
        }
    }
    return count;
}

} // namespace

// Placed after the unnamed namespace closes, because the macro specializes a Qt template and has
// to stand at global scope.
Q_DECLARE_METATYPE(Closing)

Q_DECLARE_METATYPE(LineLossKind)

class TestTComm : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the data functions and tests, so their rows can already name this file. It
    // must stay the folder's only entry: badNamesRaise compares the whole listing and the content.
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        QFile plain(m_folder.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a port");
    }

    // No setter is called before the start, so this pins the defaults: 9600 baud, 8 data bits, no
    // parity, one stop bit, no hardware flow control, and XON/XOFF in both directions.
    void lineSettingsAsTheFarSideSeesThem() {
        PtyPair pty;
        QVERIFY(pty.IsOpen());
        TComm comm;
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        const termios line = pty.LineSettings();
        QCOMPARE(cfgetospeed(&line), speed_t(B9600));
        QCOMPARE(cfgetispeed(&line), speed_t(B9600));
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        // The mask is wider than the expected value on purpose: IXANY and INPCK must be off. With
        // IXANY set, any received byte would resume held output, which xoffHoldsOutputUntilXon
        // rules out.
        QCOMPARE(line.c_iflag & (IXON | IXOFF | IXANY | INPCK), tcflag_t(IXON | IXOFF));
        QCOMPARE(line.c_cc[VSTART], cc_t(0x11));
        QCOMPARE(line.c_cc[VSTOP], cc_t(0x13));
    }

    // Each row pairs one setter call with a check on the resulting termios. A new row needs a
    // value that differs from the default, since the test first requires the check to fail.
    void settingChangedWhileOpen_data() {
        QTest::addColumn<LineChange>("change");
        QTest::addColumn<LineCheck>("applied");
        QTest::newRow("baud rate") << LineChange([](TComm& c) { c.SetBaudRate(19200); })
                                   << LineCheck([](const termios& t) { return cfgetospeed(&t) == B19200; });
        QTest::newRow("stop bits") << LineChange([](TComm& c) { c.SetStopBits(TStopBits::_2); })
                                   << LineCheck([](const termios& t) { return (t.c_cflag & CSTOPB) != 0; });
        QTest::newRow("cts flow") << LineChange([](TComm& c) { c.SetOutx_CtsFlow(true); })
                                  << LineCheck([](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; });
        QTest::newRow("xon character") << LineChange([](TComm& c) { c.SetXonChar(0x12); })
                                       << LineCheck([](const termios& t) { return t.c_cc[VSTART] == 0x12; });
        QTest::newRow("xoff character") << LineChange([](TComm& c) { c.SetXoffChar(0x14); })
                                        << LineCheck([](const termios& t) { return t.c_cc[VSTOP] == 0x14; });
        // Compares all three flow bits, so the row fails if switching one direction off also
        // disturbs the other or turns IXANY on.
        QTest::newRow("output flow off, input flow kept")
            << LineChange([](TComm& c) { c.SetOutx_XonXoffFlow(false); })
            << LineCheck([](const termios& t) { return (t.c_iflag & (IXON | IXOFF | IXANY)) == IXOFF; });
        QTest::newRow("input flow off, output flow kept")
            << LineChange([](TComm& c) { c.SetInx_XonXoffFlow(false); })
            << LineCheck([](const termios& t) { return (t.c_iflag & (IXON | IXOFF | IXANY)) == IXON; });
        QTest::newRow("parity check") << LineChange([](TComm& c) { c.SetParityCheck(true); })
                                      << LineCheck([](const termios& t) { return (t.c_iflag & INPCK) != 0; });
    }
    void settingChangedWhileOpen() {
        QFETCH(LineChange, change);
        QFETCH(LineCheck, applied);
        PtyPair pty;
        TComm comm;
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        // The check must fail on the freshly opened line; otherwise a later success would prove
        // nothing about the setter.
        QVERIFY(!applied(pty.LineSettings()));
        change(comm);
        // Polled, so the test does not depend on the new setting having reached the line by the
        // time the setter returns.
        QTRY_VERIFY_WITH_TIMEOUT(applied(pty.LineSettings()), 5000);
    }

    // Two ways of pacing the pieces: with eachAfterARead the test waits for the previous read to
    // be reported, otherwise it sleeps gapMs. In the first row the four gaps add up to about 120
    // ms, far below the 3000 ms that would end the read.
    void readsEndAfterAQuietInterval_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("eachAfterARead");
        QTest::addColumn<QByteArrayList>("reads");
        // Gaps far inside the interval: a loaded machine may stretch a 30 ms sleep, not by seconds.
        QTest::newRow("bytes 30 ms apart within a 3 s interval are one read")
            << QByteArrayList{"a", "b", "c", "d", "e"} << 3000 << 30 << false << QByteArrayList{"abcde"};
        // Each piece goes only once the read before it has come, however long that takes.
        QTest::newRow("the card's 100 ms interval ends a read")
            << QByteArrayList{"ab", "cd"} << 100 << 0 << true << QByteArrayList{"ab", "cd"};
        // The length 3 is given explicitly, because building the array from the literal alone
        // would stop at the zero byte and send just "O".
        QTest::newRow("a zero byte is data") << QByteArrayList{QByteArray("O\0K", 3)} << 100 << 0 << false
                                             << QByteArrayList{QByteArray("O\0K", 3)};
    }
    void readsEndAfterAQuietInterval() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(int, intervalMs);
        QFETCH(int, gapMs);
        QFETCH(bool, eachAfterARead);
        QFETCH(QByteArrayList, reads);
        PtyPair pty;
        TComm comm;
        ReceiveLog got(comm);
        comm.SetReadIntervalTimeout(quint32(intervalMs));
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        // This thread sleeps between the pieces: the reads are timed on the I/O thread all the same.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0 && eachAfterARead) {
                // Before piece i goes out, exactly i reads must have come. For "ab", "cd" the
                // second piece waits until one read is logged, so the two cannot merge.
                QTRY_COMPARE_WITH_TIMEOUT(got.reads.size(), i, 10000);
            } else if (i > 0) {
                QThread::msleep(gapMs);
            }
            QVERIFY(pty.Send(pieces[i]));
        }
        // A read is reported only after the quiet interval, so the interval is added to the
        // allowance: 13 s for the 3 s row. The joined bytes are awaited first, and the boundaries
        // are compared once everything is in.
        QTRY_COMPARE_WITH_TIMEOUT(got.All(), pieces.join(), intervalMs + 10000);
        QCOMPARE(got.reads, reads);
        QCOMPARE(got.faults, 0);
    }

    // 3000 bytes exceed the 2048 limit, so at least two reads are needed. The exact split is left
    // open because it depends on timing.
    void burstArrivesInReadsOfAtMost2048Bytes() {
        // Printable bytes: XON and XOFF would be taken by the line.
        QByteArray burst(3000, '\0');
        for (qsizetype i = 0; i < burst.size(); ++i) {
            // Cycles through codes 32 to 126: i = 94 gives '~' and i = 95 starts again at the
            // space.
            burst[i] = char(' ' + i % 95);
        }
        PtyPair pty;
        TComm comm;
        ReceiveLog got(comm);
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        QVERIFY(pty.Send(burst));
        QTRY_COMPARE_WITH_TIMEOUT(got.All(), burst, 5000);
        QVERIFY(got.reads.size() >= 2);
        for (const QByteArray& read : std::as_const(got.reads)) {
            QVERIFY(read.size() <= 2048);
        }
        QCOMPARE(got.faults, 0);
    }

    // The old bytes must already be waiting on the slave side when the port starts. Without the
    // SlaveHasInput check they might arrive after the start and count as new input.
    void inputHeldFromBeforeTheStartIsDiscarded() {
        PtyPair pty;
        QVERIFY(pty.Send("old"));
        QVERIFY(pty.SlaveHasInput(5000));
        TComm comm;
        ReceiveLog got(comm);
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        QVERIFY(pty.Send("new"));
        // Waits on the ending, not on equality, so leftover input would satisfy the wait as
        // "oldnew" and then fail the exact comparison at once with a readable difference.
        QTRY_VERIFY_WITH_TIMEOUT(got.All().endsWith("new"), 5000);
        QCOMPARE(got.All(), QByteArray("new"));
    }

    // Covers the refusals, before a start and for length 0, and then output that must pass
    // unaltered.
    void writes() {
        PtyPair pty;
        TComm comm;
        QVERIFY(!Write(comm, "not started"));
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        QVERIFY(!comm.WritePortData("x", 0));
        QByteArray everyByte(512, '\0');
        for (qsizetype i = 0; i < everyByte.size(); ++i) {
            // Sends each of the 256 byte values twice. This includes newline, which output
            // processing could expand, and the XON and XOFF codes, which are ordinary data in the
            // outgoing direction.
            everyByte[i] = char(i % 256);
        }
        QByteArray callers = everyByte;
        QVERIFY(Write(comm, callers));
        // The bytes were copied: the caller may reuse its buffer at once.
        callers.fill('\xff');
        QCOMPARE(pty.Receive(everyByte.size(), 5000), everyByte);
    }

    // XOFF stops output only; input keeps flowing, which is why the markers "m" and "x" can still
    // be read while "held" waits.
    void xoffHoldsOutputUntilXon() {
        PtyPair pty;
        TComm comm;
        ReceiveLog got(comm);
        QSignalSpy failures(&comm, &TComm::LineFailed);
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        // The marker read back shows that the XOFF before it has been taken.
        QVERIFY(pty.Send("\x13m"));
        QTRY_COMPARE_WITH_TIMEOUT(got.All(), QByteArray("m"), 5000);
        QVERIFY(Write(comm, "held"));
        // Asks for a single byte, so even one leaked byte would show, and an empty answer after
        // 300 ms means the output is still held.
        QCOMPARE(pty.Receive(1, 300), QByteArray());
        // Only XON resumes output, not any byte.
        QVERIFY(pty.Send("x"));
        QTRY_COMPARE_WITH_TIMEOUT(got.All(), QByteArray("mx"), 5000);
        QCOMPARE(pty.Receive(1, 300), QByteArray());
        QVERIFY(pty.Send("\x11"));
        QCOMPARE(pty.Receive(4, 5000), QByteArray("held"));
        QVERIFY(Write(comm, "after"));
        QCOMPARE(pty.Receive(5, 5000), QByteArray("after"));
        // A line held by flow control is not a failed one: waiting behind XOFF must neither raise
        // LineFailed nor set the failed state.
        QCOMPARE(failures.size(), 0);
        QVERIFY(!comm.IsLineFailed());
    }

    void isWritingUntilEveryByteHasLeft_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("free line") << false;
        QTest::newRow("held by XOFF until XON") << true;
    }
    // Checks that IsWriting covers the whole life of a write: true from the call, still true while
    // XOFF holds the bytes, and false once they have left or the port is closed.
    void isWritingUntilEveryByteHasLeft() {
        QFETCH(bool, held);
        PtyPair pty;
        TComm comm;
        ReceiveLog got(comm);
        QVERIFY(!comm.IsWriting());
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        QVERIFY(!comm.IsWriting());
        if (held) {
            QVERIFY(pty.Send(QByteArray(1, Xoff) + "m"));
            QTRY_COMPARE_WITH_TIMEOUT(got.All(), QByteArray("m"), 5000);
        }
        // Two rounds, so the state is seen to rise again after it has fallen once.
        for (const QByteArray& bytes : {QByteArray("first"), QByteArray("second")}) {
            QVERIFY(Write(comm, bytes));
            // From the call on, before the I/O thread has even seen the bytes.
            QVERIFY(comm.IsWriting());
            if (held) {
                // qWait runs the event loop, giving a premature "finished" the chance to show
                // before the second check.
                QTest::qWait(300);
                QVERIFY(comm.IsWriting());
                QVERIFY(pty.Send(QByteArray(1, Xon)));
            }
            QCOMPARE(pty.Receive(bytes.size(), 5000), bytes);
            // Polled because the bytes can reach the far side slightly before the component has
            // noted that they left.
            QTRY_VERIFY_WITH_TIMEOUT(!comm.IsWriting(), 5000);
            if (held) {
                QVERIFY(pty.Send(QByteArray(1, Xoff) + "m"));
                // Puts the line back behind XOFF for the next round. After the first round the
                // marker makes the input "mm", which shows that the new XOFF was taken before
                // "second" is written.
                QTRY_VERIFY_WITH_TIMEOUT(got.All().endsWith("mm"), 5000);
            }
        }
        comm.StopPort();
        QVERIFY(!comm.IsWriting());
    }

    void closingThrowsHeldOutputAway_data() {
        QTest::addColumn<Closing>("closing");
        QTest::newRow("stop") << Closing::Stop;
        QTest::newRow("start again") << Closing::StartAgain;
        QTest::newRow("destructor") << Closing::Destroy;
        QTest::newRow("far end gone") << Closing::FarEndGone;
    }
    // Holds ten bytes behind XOFF, closes the port in one of four ways, and checks that the close
    // is quick, that the loss is reported exactly once with its size, and that nothing of the old
    // frame leaves later.
    void closingThrowsHeldOutputAway() {
        QFETCH(Closing, closing);
        PtyPair pty;
        auto comm = std::make_unique<TComm>();
        ReceiveLog got(*comm);
        DiscardLog discarded(*comm);
        QCOMPARE(StartOn(*comm, pty.SlaveName()), QString());
        QVERIFY(pty.Send(QByteArray(1, Xoff) + "m"));
        QTRY_COMPARE_WITH_TIMEOUT(got.All(), QByteArray("m"), 5000);
        const QByteArray frame = "held frame";
        QVERIFY(Write(*comm, frame));
        QVERIFY(comm->IsWriting());

        // On a real port a close with output queued behind XOFF waits up to 30 s for the line.
        QElapsedTimer closeTime;
        closeTime.start();
        switch (closing) {
        case Closing::Stop:
            comm->StopPort();
            break;
        case Closing::StartAgain:
            comm->StopPort();
            QCOMPARE(StartOn(*comm, pty.SlaveName()), QString());
            break;
        case Closing::Destroy:
            // comm is null from here on. The code after the switch touches it only in the
            // StartAgain case.
            comm.reset();
            break;
        case Closing::FarEndGone:
            pty.CloseMaster();
            // Here no call of the test closes the port, so the report has to be awaited. In the
            // other cases it must already be in the log when the close returns.
            QTRY_COMPARE_WITH_TIMEOUT(discarded.discards.size(), 1, 5000);
            QVERIFY(comm->IsLineFailed());
            QVERIFY(!comm->IsWriting());
            break;
        }
        qInfo("closed in %lld ms", closeTime.elapsed());
        QVERIFY2(closeTime.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(closeTime.elapsed())));
        // Told before the close returned, on the component's thread.
        QCOMPARE(discarded.discards, QList<qint64>{frame.size()});
        QCOMPARE(discarded.faults, 0);
        // The master side is closed in this case, so there is no far end left to send XON from or
        // to read with.
        if (closing == Closing::FarEndGone) {
            return;
        }
        // Released, the line carries none of the old frame.
        QVERIFY(pty.Send(QByteArray(1, Xon)));
        QCOMPARE(pty.Receive(1, 500), QByteArray());
        if (closing == Closing::StartAgain) {
            QVERIFY(!comm->IsWriting());
            QVERIFY(Write(*comm, "new"));
            // Asks for ten bytes though three are expected, so the wait runs on and any remains of
            // the old frame would appear beside "new".
            QCOMPARE(pty.Receive(frame.size(), 2000), QByteArray("new"));
            comm->StopPort();
        }
        // Compared again because the StartAgain case has closed a second time, with nothing
        // queued: that close must add no further report.
        QCOMPARE(discarded.discards, QList<qint64>{frame.size()});
    }

    void closeRestoresTheLineSettingsFoundAtOpen_data() {
        QTest::addColumn<Closing>("closing");
        QTest::addColumn<bool>("held");
        QTest::newRow("stop") << Closing::Stop << false;
        QTest::newRow("stop with output held by XOFF") << Closing::Stop << true;
        QTest::newRow("start again, then stop") << Closing::StartAgain << false;
        QTest::newRow("destructor") << Closing::Destroy << false;
    }
    // Gives the terminal settings unlike those TComm uses, opens and closes the port, and compares
    // the line with what was there before.
    void closeRestoresTheLineSettingsFoundAtOpen() {
        QFETCH(Closing, closing);
        QFETCH(bool, held);
        PtyPair pty;
        // A terminal as a shell leaves it: cooked, echoing, another speed.
        termios cooked = pty.LineSettings();
        cooked.c_iflag |= ICRNL | IXON | IXANY;
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_cc[VMIN] = 1;
        cfsetispeed(&cooked, B4800);
        cfsetospeed(&cooked, B4800);
        pty.SetLineSettings(cooked);
        // The reference is read back from the terminal, not taken from the request, since a driver
        // may accept only part of what tcsetattr asks for.
        const termios found = pty.LineSettings();
        // Confirms that the cooked mode really took hold, so that the later comparison has
        // something to restore.
        QVERIFY(found.c_lflag & ICANON);

        auto comm = std::make_unique<TComm>();
        ReceiveLog got(*comm);
        QCOMPARE(StartOn(*comm, pty.SlaveName()), QString());
        // Opening must have changed the line; if it had not, equality after the close would show
        // nothing.
        QVERIFY(!SameLine(pty.LineSettings(), found));
        if (held) {
            QVERIFY(pty.Send(QByteArray(1, Xoff) + "m"));
            QTRY_COMPARE_WITH_TIMEOUT(got.All(), QByteArray("m"), 5000);
            QVERIFY(Write(*comm, "held"));
        }
        switch (closing) {
        case Closing::StartAgain:
            comm->StopPort();
            // Checked between the two starts as well: the second start finds these settings and
            // has to restore the same ones, not those of the first session.
            QVERIFY(SameLine(pty.LineSettings(), found));
            QCOMPARE(StartOn(*comm, pty.SlaveName()), QString());
            QVERIFY(!SameLine(pty.LineSettings(), found));
            comm->StopPort();
            break;
        case Closing::Destroy:
            comm.reset();
            break;
        default:
            comm->StopPort();
            break;
        }
        QVERIFY(SameLine(pty.LineSettings(), found));
    }

    // A lost line says why, in the system's terms: the far end closing it is a hang-up, whatever stale
    // error Qt reports with it.
    void lostLineSaysWhy_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("idle line") << QByteArray();
        QTest::newRow("bytes held by XOFF") << QByteArray("\x13");
        QTest::newRow("a reply being read") << QByteArray("O");
    }
    // Closes the far end in different states of the line and expects the same cause in the signal
    // and in LastLineLoss: a hang-up with no system error number.
    void lostLineSaysWhy() {
        QFETCH(QByteArray, before);
        PtyPair pty;
        TComm comm;
        ReceiveLog got(comm);
        QSignalSpy failures(&comm, &TComm::LineFailed);
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        if (!before.isEmpty()) {
            // The marker follows the row's bytes, so its arrival shows that they were taken. In
            // the XOFF row the next write is therefore stuck when the far end goes away.
            QVERIFY(pty.Send(before + "m"));
            QTRY_VERIFY_WITH_TIMEOUT(got.All().endsWith('m'), 5000);
            QVERIFY(Write(comm, "held"));
        }
        pty.CloseMaster();
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 5000);
        QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("the far end closed the line"));
        const LineLoss loss = comm.LastLineLoss();
        QCOMPARE(loss.kind, LineLossKind::HungUp);
        QCOMPARE(loss.systemError, 0);
        QCOMPARE(loss.message, QStringLiteral("the far end closed the line"));
        comm.StopPort();
        // Stopping clears the recorded loss, so the cause must be read before StopPort.
        QCOMPARE(comm.LastLineLoss().message, QString());
    }

    // What Qt words for a read or write that failed on a line still there is the call's errno; a line
    // that is gone is a hang-up whatever Qt's words.
    void lineLossOfAFailedCall_data() {
        // The rows with farEndGone false keep the line alive, so the result depends on the message
        // alone: EIO's text gives EIO back, while text that matches no errno counts as a hang-up
        // with error 0.
        QTest::addColumn<bool>("farEndGone");
        QTest::addColumn<QString>("qtMessage");
        QTest::addColumn<LineLossKind>("kind");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<QString>("message");
        const QString hungUp = QStringLiteral("the far end closed the line");
        QTest::newRow("input/output error")
            << false << qt_error_string(EIO) << LineLossKind::SystemError << EIO << qt_error_string(EIO);
        QTest::newRow("device gone") << false << qt_error_string(ENODEV) << LineLossKind::SystemError
                                     << ENODEV << qt_error_string(ENODEV);
        QTest::newRow("no errno behind Qt's words: the end of the line")
            << false << QStringLiteral("Unknown error") << LineLossKind::HungUp << 0 << hungUp;
        QTest::newRow("hung up, with a stale errno from a refused modem line")
            << true << qt_error_string(ENOTTY) << LineLossKind::HungUp << 0 << hungUp;
        QTest::newRow("hung up, Qt saying unknown error")
            << true << QStringLiteral("Unknown error") << LineLossKind::HungUp << 0 << hungUp;
    }
    void lineLossOfAFailedCall() {
        QFETCH(bool, farEndGone);
        QFETCH(QString, qtMessage);
        QFETCH(LineLossKind, kind);
        QFETCH(int, systemError);
        QFETCH(QString, message);
        PtyPair pty;
        // Opened while the master still exists, because the slave can no longer be opened by name
        // afterwards. O_NOCTTY keeps it from becoming the controlling terminal of the test
        // process.
        const int line =
            ::open(QFile::encodeName(pty.SlaveName()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(line >= 0);
        // QVERIFY and QCOMPARE return from the function on failure, so the descriptor is closed by
        // a guard instead of a last statement.
        auto closeLine = qScopeGuard([line] { ::close(line); });
        if (farEndGone) {
            pty.CloseMaster();
        }
        const LineLoss loss = LineLossOf(line, qtMessage);
        QCOMPARE(loss.kind, kind);
        QCOMPARE(loss.systemError, systemError);
        QCOMPARE(loss.message, message);
    }

    // Follows one failure through: it is reported once, writes are refused, the descriptor is
    // released, and after StopPort the same component works on a new line.
    void lineFailureClosesThePortOnce() {
        auto pty = std::make_unique<PtyPair>();
        TComm comm;
        QSignalSpy failures(&comm, &TComm::LineFailed);
        QCOMPARE(StartOn(comm, pty->SlaveName()), QString());
        QVERIFY(Write(comm, "x"));
        QCOMPARE(pty->Receive(1, 5000), QByteArray("x"));
        // The pseudo-terminal's node goes with its far side: it is known by its number from here on.
        struct stat slave {};
        QCOMPARE(::stat(QFile::encodeName(pty->SlaveName()).constData(), &slave), 0);
        const dev_t device = slave.st_rdev;
        // Two descriptors are expected: the port's own and the one the test keeps on the
        // pseudo-terminal. This is the baseline for the drop to one after the failure.
        QCOMPARE(DescriptorsOn(device), 2);

        pty->CloseMaster();
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 5000);
        QVERIFY(comm.IsLineFailed());
        QVERIFY(!Write(comm, "lost"));
        // A hung-up port left open makes Qt report errors at full speed: the port's descriptor must be
        // closed, leaving the test's own on the pseudo-terminal.
        QTRY_COMPARE_WITH_TIMEOUT(DescriptorsOn(device), 1, 10000);
        // Leaves the event loop running for a while, so a repeated LineFailed would be counted
        // before the second comparison.
        QTest::qWait(200);
        QCOMPARE(failures.size(), 1);
        QVERIFY(!Write(comm, "lost"));

        comm.StopPort();
        pty = std::make_unique<PtyPair>();
        ReceiveLog got(comm);
        QCOMPARE(StartOn(comm, pty->SlaveName()), QString());
        // The failed state belongs to one session: a successful start clears it.
        QVERIFY(!comm.IsLineFailed());
        QVERIFY(Write(comm, "again"));
        QCOMPARE(pty->Receive(5, 5000), QByteArray("again"));
        QVERIFY(pty->Send("O"));
        QTRY_COMPARE_WITH_TIMEOUT(got.All(), QByteArray("O"), 5000);
    }

    // Input and output are both tried after the restart, because a port may open again and still
    // work in one direction only.
    void stopThenStartOnTheSamePort() {
        PtyPair pty;
        TComm comm;
        ReceiveLog got(comm);
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        comm.StopPort();
        QVERIFY(!comm.IsStarted());
        QVERIFY(!Write(comm, "stopped"));
        QCOMPARE(StartOn(comm, pty.SlaveName()), QString());
        QVERIFY(Write(comm, "open"));
        QCOMPARE(pty.Receive(4, 5000), QByteArray("open"));
        QVERIFY(pty.Send("O"));
        QTRY_COMPARE_WITH_TIMEOUT(got.All(), QByteArray("O"), 5000);
    }

    // The refused start names a different device, so the test also shows that the running session
    // does not move to it.
    void secondStartRaisesAndTheFirstPortWorks() {
        PtyPair first;
        PtyPair second;
        TComm comm;
        ReceiveLog got(comm);
        QCOMPARE(StartOn(comm, first.SlaveName()), QString());
        QVERIFY(!StartOn(comm, second.SlaveName()).isEmpty());
        QVERIFY(comm.IsStarted());
        QVERIFY(Write(comm, "still"));
        QCOMPARE(first.Receive(5, 5000), QByteArray("still"));
        QVERIFY(first.Send("O"));
        QTRY_COMPARE_WITH_TIMEOUT(got.All(), QByteArray("O"), 5000);
    }

    // The answering start and the throwing one are one start: the same refusal, the port as it was.
    void startAnswersWhatStartPortThrows_data() {
        QTest::addColumn<bool>("startedFirst");
        QTest::addColumn<int>("kind");
        QTest::newRow("already started") << true << int(TCommsErrorKind::AlreadyStarted);
        QTest::newRow("no such device") << false << int(TCommsErrorKind::NoSuchDevice);
    }
    // Calls StartPort and then Start from the same state. A refusal changes nothing, so the second
    // call must meet the same obstacle and give the same kind.
    void startAnswersWhatStartPortThrows() {
        QFETCH(bool, startedFirst);
        QFETCH(int, kind);
        PtyPair pty;
        TComm comm;
        comm.SetCommName(startedFirst ? pty.SlaveName() : m_folder.filePath(QStringLiteral("missing")));
        if (startedFirst) {
            QVERIFY(!comm.Start().has_value());
        }
        // Stays empty if StartPort does not throw, which the has_value check below then catches.
        std::optional<TCommsErrorKind> thrown;
        try {
            comm.StartPort();
        } catch (const ECommsError& error) {
            thrown = error.Kind();
        }
        const std::optional<ECommsError> answered = comm.Start();
        QVERIFY(answered.has_value());
        QCOMPARE(int(answered->Kind()), kind);
        QVERIFY(thrown.has_value());
        QCOMPARE(int(*thrown), kind);
        // A refused start leaves the component as it was: still running in the first row, still
        // stopped in the second.
        QCOMPARE(comm.IsStarted(), startedFirst);
    }

    // The second component is refused while the first holds the device, and the first must go on
    // working after that attempt.
    void aPortInUseIsNotShared() {
        PtyPair pty;
        TComm first;
        TComm second;
        QCOMPARE(StartOn(first, pty.SlaveName()), QString());
        QVERIFY(!StartOn(second, pty.SlaveName()).isEmpty());
        QVERIFY(!second.IsStarted());
        QVERIFY(Write(first, "mine"));
        QCOMPARE(pty.Receive(4, 5000), QByteArray("mine"));
    }

    void badNamesRaise_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("initial box text") << QStringLiteral("选择串口");
        QTest::newRow("character device that is no terminal") << QStringLiteral("/dev/null");
        QTest::newRow("folder") << m_folder.path();
        QTest::newRow("regular file") << m_folder.filePath(QStringLiteral("plain"));
        QTest::newRow("missing path") << m_folder.filePath(QStringLiteral("missing"));
        QTest::newRow("empty") << QString();
    }
    // Each name must be refused with a message and leave the component stopped. The folder is then
    // compared with its initial state, so an open that creates "missing" or truncates "plain"
    // would be noticed.
    void badNamesRaise() {
        QFETCH(QString, name);
        TComm comm;
        QVERIFY(!StartOn(comm, name).isEmpty());
        QVERIFY(!comm.IsStarted());
        QVERIFY(!Write(comm, "x"));
        // Nothing was created or written on the way.
        QCOMPARE(QDir(m_folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QStringLiteral("plain")});
        QFile plain(m_folder.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), QByteArray("not a port"));
    }

private:
    // Removed with its content when the test object is destroyed.
    QTemporaryDir m_folder;
};

// Supplies a main function with a QCoreApplication, which gives the tests an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestTComm)
#include "tst_tcomm.moc"
