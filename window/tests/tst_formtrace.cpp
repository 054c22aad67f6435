// The trace of the line from the window (speechcard --trace FILE): the lines of a run against the card
// emulator, in English whatever the boxes say, and a trace whose file fails (a full disk, a pipe nobody reads
// any more), which ends the trace with one message and leaves the window working.

#include "Unit1.h"
#include "cardfixture.h"
#include "formtest.h"
#include "messages.h"
#include "stderrcapture.h"
#include "tracefile.h"
#include "workedexample.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString DefaultFrameHex = WorkedExample::Echo + QStringLiteral("00");
const QString Settings = QStringLiteral("9600 baud, 8N1, XON/XOFF both ways, DTR on, RTS on");

} // namespace

class TestFormTrace : public FormTest {
    Q_OBJECT
private slots:

    void runAgainstTheCard();
    void failingTraceLeavesTheWindowWorking_data();
    void failingTraceLeavesTheWindowWorking();
};

void TestFormTrace::runAgainstTheCard() {
    QTemporaryFile file;
    QVERIFY(file.open());
    QString error;
    QVERIFY2(m_form->Trace().Start(file.fileName(), &error), qPrintable(error));

    CardEmulator card(QuickCard());
    card.SetAutoReply(false);
    QVERIFY(card.OpenPty());
    const QString port = card.PortName();
    const QString missing = QStringLiteral("/nonexistent/ttyUSB0");

    OpenOn(card);
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(card.Frames().size(), 1, Patience);
    card.Send("A");
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Speech().LastReply(), QByteArray("A"), Patience);
    card.Send("O");
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Speech().LastReply(), QByteArray("O"), Patience);
    // Ticks that send nothing leave no line.
    QTest::qWait(300);
    Queue(QStringLiteral("😀"));
    QCOMPARE(m_boxes->shown.size(), 1);
    // Opened again: closed first.
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QVERIFY(m_form->Comm1->IsStarted());
    card.Hangup();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Comm1->IsLineFailed(), Patience);
    // A failed opening, and a text the port then refuses.
    m_form->ComboBox1->setEditText(missing);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    Queue(QStringLiteral("a"));
    QTRY_VERIFY_WITH_TIMEOUT(m_boxes->Kinds().contains(QStringLiteral("send failed")), Patience);
    CloseForm(); // the trace's end writes every line

    QStringList lines;
    QString lost;
    for (const QString& line : TraceFile::Lines(file.readAll())) {
        const QRegularExpressionMatch match = TraceFile::StampedLine().match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QString event = match.captured(1);
        if (event.startsWith(QStringLiteral("line lost ") + port + QStringLiteral(": "))) {
            lost = event;
            event = QStringLiteral("line lost ") + port;
        }
        lines << event;
    }
    QCOMPARE(lines, QStringList({
                        QStringLiteral("port opened %1, %2").arg(port, Settings),
                        QStringLiteral("sent ") + DefaultFrameHex,
                        QStringLiteral("received 41 \"A\""),
                        QStringLiteral("received 4F \"O\""),
                        QStringLiteral("text refused: GBK cannot represent \"😀\" (U+1F600)"),
                        QStringLiteral("port closed ") + port,
                        QStringLiteral("port opened %1, %2").arg(port, Settings),
                        QStringLiteral("line lost ") + port,
                        QStringLiteral("port open failed %1: there is no serial device %1 (No such file or "
                                       "directory)")
                            .arg(missing),
                        QStringLiteral("not sent FD 00 03 01 01 61 00: the port did not open"),
                    }));
    // The system's message follows the device.
    QVERIFY2(lost.size() > QStringLiteral("line lost %1: ").arg(port).size(), qPrintable(lost));
}

void TestFormTrace::failingTraceLeavesTheWindowWorking_data() {
    QTest::addColumn<bool>("closedPipe");
    QTest::addColumn<QString>("systemMessage");
    QTest::newRow("full disk (standard error on /dev/full)")
        << false << QStringLiteral("No space left on device");
    QTest::newRow("pipe whose reader has gone") << true << QStringLiteral("Broken pipe");
}

void TestFormTrace::failingTraceLeavesTheWindowWorking() {
    QFETCH(bool, closedPipe);
    QFETCH(QString, systemMessage);

    int pipe[2] = {-1, -1};
    QVERIFY(::pipe(pipe) == 0);
    ::close(pipe[0]);
    StderrCapture capture;
    QVERIFY(capture.IsCapturing());
    QString error;
    // A device is no trace file, but standard error may be one (`--trace - 2>/dev/full`).
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    QVERIFY(full >= 0);
    const auto closeFull = qScopeGuard([full] { ::close(full); });
    const bool started =
        closedPipe ? m_form->Trace().StartOnDescriptor(pipe[1], QStringLiteral("the pipe"), &error)
                   : m_form->Trace().StartOnDescriptor(full, QStringLiteral("standard error"), &error);
    QVERIFY2(started, qPrintable(error));

    // A card that never answers: the texts go out a pause apart.
    CardOptions silent;
    silent.silent = true;
    CardEmulator card(silent);
    QVERIFY(card.OpenPty());
    OpenOn(card);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Trace().HasEnded(), Patience);
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        Queue(text);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Texts(card), QList<QByteArray>({"a", "b", "c"}), Patience);
    QVERIFY(m_boxes->shown.isEmpty());
    CloseForm();
    ::close(pipe[1]);

    const QStringList said = QString::fromLocal8Bit(capture.Stop()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.at(0).contains(systemMessage), qPrintable(said.at(0)));
}

QTEST_MAIN(TestFormTrace)
#include "tst_formtrace.moc"
