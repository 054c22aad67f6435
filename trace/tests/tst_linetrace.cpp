// The trace on real files, pipes and /dev/full: what its lines say, and that a failing or slow reader
// never stops or holds up the program.

#include "linetrace.h"
#include "stderrcapture.h"
#include "tracedevice.h"
#include "tracefile.h"
#include "tracetarget.h"
#include "tracewriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// This is an upper bound, not a pause: the wait that uses it ends as soon as its condition holds.
constexpr int Patience = 15000; // ms: generous, for a loaded machine under sanitizers

// Both ends of a pipe, closed with the object where still open.
struct Pipe {
    // A value of -1 marks an end that is closed or was never opened. If pipe() fails both ends
    // stay -1, which is why the tests check read before they go on.
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    // A copy would hold the same two descriptor numbers, and each object would close them.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead() {
        if (read >= 0) {
            ::close(read);
        }
        // Forgetting the number makes a second call, or the destructor after an early close, do
        // nothing. Otherwise it could close a descriptor that has since been given the same
        // number.
        read = -1;
    }
    void CloseWrite() {
        if (write >= 0) {
            ::close(write);
        }
        write = -1;
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for its
// namesake, which then runs once per row and reads the columns with QFETCH.
class TestLineTrace : public QObject {
    Q_OBJECT
private slots:
    void hexAndText_data();
    void hexAndText();
    void eachEventIsOneStampedLine();
    void offWritesNothing();
    void failedWriteEndsTheTraceWithOneMessage_data();
    void failedWriteEndsTheTraceWithOneMessage();
    void readerThatTakesNothingHoldsUpNobody();
    void unwritablePathIsRefusedAtTheStart();
    void deviceIsRefusedAtTheStart_data();
    void deviceIsRefusedAtTheStart();
    void filesAndStandardErrorAreTraceTargets_data();
    void filesAndStandardErrorAreTraceTargets();
};

void TestLineTrace::hexAndText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");

    QTest::newRow("the card's A") << QByteArray("A") << QStringLiteral("41 \"A\"");
    QTest::newRow("the card's O") << QByteArray("O") << QStringLiteral("4F \"O\"");
    // Line breaks inside the bytes come out as escapes, so received data cannot split one event
    // over several trace lines.
    QTest::newRow("O with a line break") << QByteArray("O\r\n") << QStringLiteral("4F 0D 0A \"O\\r\\n\"");
    // The length is given because the constructor would otherwise stop at the zero byte and keep
    // only the O. In the expected text the A after \x00 is the third byte, 41, not part of the
    // escape.
    QTest::newRow("zero byte after O") << QByteArray("O\0A", 3) << QStringLiteral("4F 00 41 \"O\\x00A\"");
    // The quote ends the text part and the backslash starts an escape, so both need a backslash of
    // their own to keep the line unambiguous.
    QTest::newRow("quote and backslash") << QByteArray("\"\\") << QStringLiteral("22 5C \"\\\"\\\\\"");
    QTest::newRow("GBK bytes") << QByteArray("\xBB\xB6") << QStringLiteral("BB B6 \"\\xBB\\xB6\"");
    QTest::newRow("XON and XOFF") << QByteArray("\x11\x13") << QStringLiteral("11 13 \"\\x11\\x13\"");
    QTest::newRow("tab and DEL") << QByteArray("\t\x7F") << QStringLiteral("09 7F \"\\t\\x7F\"");
}

void TestLineTrace::hexAndText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    QCOMPARE(LineTrace::HexAndText(bytes), line);
}

void TestLineTrace::eachEventIsOneStampedLine() {
    QTemporaryFile file;
    // Opening gives the file its name. This handle stays at position 0 while the trace writes
    // through the name, so the later readAll sees everything from the start.
    QVERIFY(file.open());
    {
        // The inner scope ends the trace before the file is read. Lines are written on another
        // thread, and only the trace's end waits for them.
        LineTrace trace;
        QString error;
        QVERIFY2(trace.Start(file.fileName(), &error), qPrintable(error));
        trace.PortOpened(QStringLiteral("com1"), QStringLiteral("/dev/ttyS0"), QStringLiteral("9600 8N1"));
        // Here name and device are equal, so the line shows the path once; the call before has two
        // different ones and shows the device in brackets.
        trace.PortOpened(QStringLiteral("/dev/pts/3"), QStringLiteral("/dev/pts/3"),
                         QStringLiteral("9600 8N1"));
        trace.FrameSent(QByteArray::fromHex("FD0003010161"
                                            "00"));
        trace.Received("A");
        trace.FrameNotSent(QByteArray::fromHex("FD000301016200"), QStringLiteral("串口连接已断开"));
        trace.TextRefused(QStringLiteral("文本太长"));
        // Seven and one cover both wordings, "7 bytes" and "1 byte".
        trace.OutputDiscarded(7);
        trace.OutputDiscarded(1);
        trace.OpenFailed(QStringLiteral("选择串口"), QStringLiteral("还没有选择串口"));
        trace.LineLost(QStringLiteral("/dev/pts/3"), QStringLiteral("Input/output error"));
        trace.PortClosed(QStringLiteral("/dev/pts/3"));
    }
    // The trace's end wrote every line.
    QCOMPARE(TraceFile::Unstamped(file.readAll()),
             QStringList({
                 QStringLiteral("port opened com1 (/dev/ttyS0), 9600 8N1"),
                 QStringLiteral("port opened /dev/pts/3, 9600 8N1"),
                 QStringLiteral("sent FD 00 03 01 01 61 00"),
                 QStringLiteral("received 41 \"A\""),
                 QStringLiteral("not sent FD 00 03 01 01 62 00: 串口连接已断开"),
                 QStringLiteral("text refused: 文本太长"),
                 QStringLiteral("discarded on close: 7 bytes had not left for the line"),
                 QStringLiteral("discarded on close: 1 byte had not left for the line"),
                 QStringLiteral("port open failed 选择串口: 还没有选择串口"),
                 QStringLiteral("line lost /dev/pts/3: Input/output error"),
                 QStringLiteral("port closed /dev/pts/3"),
             }));
}

void TestLineTrace::offWritesNothing() {
    // The capture begins before the trace exists and stops after it is destroyed, so a message
    // from its construction or its end would be caught too.
    StderrCapture capture;
    QVERIFY(capture.IsCapturing());
    {
        LineTrace trace;
        QVERIFY(!trace.IsOn());
        trace.FrameSent("\xFD");
        trace.Received("O");
        QVERIFY(!trace.HasEnded());
    }
    QCOMPARE(capture.Stop(), QByteArray());
}

void TestLineTrace::failedWriteEndsTheTraceWithOneMessage_data() {
    QTest::addColumn<bool>("closedPipe");
    QTest::addColumn<QString>("systemMessage");
    QTest::newRow("pipe whose reader has gone") << true << QStringLiteral("Broken pipe");
    QTest::newRow("full disk (standard error on /dev/full)")
        << false << QStringLiteral("No space left on device");
}

void TestLineTrace::failedWriteEndsTheTraceWithOneMessage() {
    QFETCH(bool, closedPipe);
    QFETCH(QString, systemMessage);

    Pipe pipe;
    QVERIFY(pipe.read >= 0);
    // With no reader left, the first write to the pipe fails instead of waiting in the pipe's
    // buffer.
    pipe.CloseRead();
    StderrCapture capture;
    QVERIFY(capture.IsCapturing());
    {
        LineTrace trace;
        QString error;
        // A device is no trace file, but standard error may be one (`--trace - 2>/dev/full`).
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        QVERIFY(full >= 0);
        // StartOnDescriptor leaves the descriptor with the caller, so the test has to close it on
        // every way out.
        const auto closeFull = qScopeGuard([full] { ::close(full); });
        // The full device is only named "standard error". The process's real standard error stays
        // with the capture, so the closing message can be read back rather than being lost on the
        // full device too.
        const bool started = closedPipe
                                 ? trace.StartOnDescriptor(pipe.write, QStringLiteral("the pipe"), &error)
                                 : trace.StartOnDescriptor(full, QStringLiteral("standard error"), &error);
        QVERIFY2(started, qPrintable(error));
        // One event is enough to cause the failing write. It happens on the trace's thread, so the
        // result has to be waited for.
        trace.Received("A");
        // Without SIGPIPE kept off the trace's thread the process would end here.
        QTRY_VERIFY_WITH_TIMEOUT(trace.HasEnded(), Patience);
        // Events after the end must be dropped silently; a message for each would make the count
        // below exceed one.
        for (int i = 0; i < 100; ++i) {
            trace.Received("O");
        }
        QVERIFY(trace.HasEnded());
    }
    const QStringList messages = QString::fromLocal8Bit(capture.Stop()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(systemMessage), qPrintable(messages.first()));
    QVERIFY2(messages.first().contains(QLatin1String("has ended")), qPrintable(messages.first()));
}

void TestLineTrace::readerThatTakesNothingHoldsUpNobody() {
    Pipe pipe;
    QVERIFY(pipe.read >= 0);
    // Held by pointer so that the trace can be ended at a chosen moment, while the pipe and the
    // reading thread still exist.
    auto trace = std::make_unique<LineTrace>();
    QString error;
    QVERIFY2(trace->StartOnDescriptor(pipe.write, QStringLiteral("the pipe"), &error), qPrintable(error));

    // Several times what the pipe and the trace's buffer hold; nobody reads meanwhile. Each call returns
    // (the test would hang here otherwise) and the lines beyond the buffer are left out.
    const QByteArray chunk(200, 'A');
    // 4 * 1,048,576 / 200 gives 20,971 events. Each becomes more than 800 characters of hex and
    // text, so some 17 million bytes are offered to a queue of about one million.
    const int count = int(4 * TraceWriter::MaxQueuedBytes / chunk.size());
    for (int i = 0; i < count; ++i) {
        trace->Received(chunk);
    }

    QByteArray taken;
    // Reading starts only after every event was offered, so the queue has already overflowed. The
    // thread alone touches taken until join, so no lock is needed.
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(pipe.read, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            taken.append(buffer, got);
        }
    });
    // The order matters. The trace's end writes what is queued while the reader drains the pipe;
    // then the write end, which the trace leaves open, is closed. Without that close read would
    // never return 0 and join would hang.
    trace.reset();
    pipe.CloseWrite();
    reader.join();

    const QStringList lines = QString::fromUtf8(taken).split(u'\n', Qt::SkipEmptyParts);
    // At roughly 840 bytes a line, a full queue holds about 1,250 lines, so over 1,000 must
    // arrive. Fewer than count shows that some were left out.
    QVERIFY(lines.size() > 1000);
    QVERIFY(lines.size() < count);
    const QString received = QStringLiteral("received ") + LineTrace::HexAndText(chunk);
    qsizetype notes = 0;
    for (const QString& line : lines) {
        // A note on left-out lines starts with a bracket, which tells it from an event line, as
        // those start with the time.
        if (line.startsWith(u'(')) {
            QVERIFY2(line.contains(QLatin1String(" left out here: the trace was not taken fast enough")),
                     qPrintable(line));
            ++notes;
            continue;
        }
        // Whole lines only.
        const QRegularExpressionMatch match = TraceFile::StampedLine().match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line.left(80)));
        // Every event carried the same chunk, so comparing the full text also catches a line cut
        // short or mixed with another.
        QCOMPARE(match.captured(1), received);
    }
    // No line came after the gap: the trace's end says it.
    QCOMPARE(notes, 1);
    QVERIFY(lines.last().contains(QLatin1String(" left out here: the trace was not taken fast enough")));
}

void TestLineTrace::unwritablePathIsRefusedAtTheStart() {
    LineTrace trace;
    QString error;
    QVERIFY(!trace.Start(QStringLiteral("/nonexistent-folder/trace.txt"), &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
    // A failed start leaves the trace off, so later calls on the same object write nothing.
    QVERIFY(!trace.IsOn());
}

void TestLineTrace::deviceIsRefusedAtTheStart_data() {
    QTest::addColumn<QString>("kind"); // "terminal", "link to a terminal", or a device's path

    QTest::newRow("a pseudo-terminal (a port's own name)") << QStringLiteral("terminal");
    QTest::newRow("a link to a pseudo-terminal") << QStringLiteral("link to a terminal");
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null");
    QTest::newRow("/dev/full") << QStringLiteral("/dev/full");
}

// A trace onto a line would write into it past every lock: refused before a byte goes, the device
// left unopened.
void TestLineTrace::deviceIsRefusedAtTheStart() {
    QFETCH(QString, kind);

    const TraceDevice device(kind);
    QVERIFY(device.IsReady());
    const QString path = device.Path();
    // The window's main asks this function before it builds anything. The test goes on to show
    // that Start refuses the same path by itself.
    QVERIFY(IsDeviceTraceTarget(path));

    LineTrace trace;
    QString error;
    QVERIFY(!trace.Start(path, &error));
    QVERIFY(!trace.IsOn());
    QCOMPARE(error, QStringLiteral("it is a terminal or another device, not a file"));
    // An event after the refused start must be dropped as well, so the check below covers both the
    // start and this call.
    trace.Received("A");
    QVERIFY(device.NothingArrived());
}

void TestLineTrace::filesAndStandardErrorAreTraceTargets_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("device");

    // The answer for "-" is given without looking at what standard error is, so it stays false
    // even on a terminal.
    QTest::newRow("standard error") << QStringLiteral("-") << false;
    QTest::newRow("a file that is not there yet") << QStringLiteral("new.trace") << false;
    // A path that cannot be looked up does not count as a device; opening it is what reports the
    // missing folder.
    QTest::newRow("a folder that is not there") << QStringLiteral("missing/new.trace") << false;
}

void TestLineTrace::filesAndStandardErrorAreTraceTargets() {
    QFETCH(QString, path);
    QFETCH(bool, device);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The "-" is passed as it is, since joined to the folder it would name an ordinary file and
    // miss the special case.
    QCOMPARE(IsDeviceTraceTarget(path == QLatin1String("-") ? path : folder.filePath(path)), device);
}

// This main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestLineTrace)
#include "tst_linetrace.moc"
