// The window's trace and speechcard-cli's say the same events in the same English words: a failed
// opening, an opening, a text spoken, texts refused, the close. The window runs here; the command line
// runs as a child process against the same card under the same name.

#include "Unit1.h"
#include "cardfixture.h"
#include "formtest.h"
#include "tracefile.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QString Missing = QStringLiteral("/nonexistent/ttyUSB0");
const QString Spoken = QStringLiteral("你好");
const QString Unencodable = QStringLiteral("😀");
const QString TooLong(70000, u'a');

// The trace's events without their time stamps; the replies of consecutive reads as one line, since
// the card's "A" and "O" may come in one read or two.
QStringList Events(const QString& path) {
    static const QRegularExpression received(QStringLiteral("^received ([0-9A-F ]+) \""));
    const std::optional<QByteArray> bytes = TraceFile::Read(path);
    if (!bytes) {
        return {QStringLiteral("no trace at ") + path};
    }
    QStringList events;
    bool lastReceived = false;
    for (QString line : TraceFile::Lines(*bytes)) {
        const QRegularExpressionMatch stamped = TraceFile::StampedLine().match(line);
        if (stamped.hasMatch()) {
            line = stamped.captured(1);
        }
        const QRegularExpressionMatch match = received.match(line);
        if (!match.hasMatch()) {
            events << line;
            lastReceived = false;
        } else if (lastReceived) {
            events.last() += u' ' + match.captured(1);
        } else {
            events << QStringLiteral("received ") + match.captured(1);
            lastReceived = true;
        }
    }
    return events;
}

// speechcard-cli run to its end; its exit status, or -1 when it did not end normally in time.
int RunCli(const QStringList& arguments) {
    QProcess cli;
    cli.setProgram(QStringLiteral(CLI_PROGRAM));
    cli.setArguments(arguments);
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.start();
    // The card answers in this event loop.
    if (!cli.waitForStarted(Patience) ||
        !QTest::qWaitFor([&cli] { return cli.state() == QProcess::NotRunning; }, 4 * Patience)) {
        cli.kill();
        cli.waitForFinished(Patience);
        return -1;
    }
    return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
}

} // namespace

class TestFormTraceAsCli : public FormTest {
    Q_OBJECT
private slots:
    void sameEventsSameWords();
};

void TestFormTraceAsCli::sameEventsSameWords() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CardEmulator card(QuickCard());
    QVERIFY(card.OpenPty());
    // Both programs open the card under one name, so that their lines name the same port.
    const QString port = dir.filePath(QStringLiteral("card"));
    QCOMPARE(::symlink(QFile::encodeName(card.PortName()).constData(), QFile::encodeName(port).constData()),
             0);

    const QString windowTrace = dir.filePath(QStringLiteral("window.trace"));
    QString error;
    QVERIFY2(m_form->Trace().Start(windowTrace, &error), qPrintable(error));
    m_form->ComboBox1->setEditText(Missing);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(m_boxes->Kinds(), QStringList({QStringLiteral("open failed")}));
    OpenOnPort(port);
    QByteArray replies;
    connect(m_form->Comm1, &TComm::OnReceiveData, this,
            [&replies](QObject*, const char* buffer, quint16 length) { replies.append(buffer, length); });
    Queue(Spoken);
    QTRY_COMPARE_WITH_TIMEOUT(replies, QByteArray("AO"), Patience);
    Queue(Unencodable);
    Queue(TooLong);
    QCOMPARE(m_boxes->shown.size(), 3);
    CloseForm(); // the trace's end writes every line

    const QString failedTrace = dir.filePath(QStringLiteral("failed.trace"));
    QCOMPARE(RunCli({QStringLiteral("--port"), Missing, QStringLiteral("--trace"), failedTrace, Spoken}), 3);
    const QString cliTrace = dir.filePath(QStringLiteral("cli.trace"));
    QCOMPARE(RunCli({QStringLiteral("--port"), port, QStringLiteral("--trace"), cliTrace, Spoken, Unencodable,
                     TooLong}),
             1);
    QTRY_COMPARE_WITH_TIMEOUT(card.Frames().size(), 2, Patience);

    const QStringList window = Events(windowTrace);
    const QStringList cli = Events(failedTrace) + Events(cliTrace);
    QCOMPARE(window, cli);
    // And they are the events asked for, in English throughout.
    QCOMPARE(window.size(), 7);
    QVERIFY2(window.at(0).startsWith(
                 QStringLiteral("port open failed %1: there is no serial device").arg(Missing)),
             qPrintable(window.at(0)));
    QCOMPARE(window.at(1),
             QStringLiteral("port opened %1, 9600 baud, 8N1, XON/XOFF both ways, DTR on, RTS on").arg(port));
    QVERIFY2(window.at(2).startsWith(QStringLiteral("sent FD 00 06 01 01 C4 E3 BA C3 00")),
             qPrintable(window.at(2)));
    QCOMPARE(window.at(3), QStringLiteral("received 41 4F"));
    QCOMPARE(window.at(4), QStringLiteral("text refused: GBK cannot represent \"😀\" (U+1F600)"));
    QVERIFY2(window.at(5).startsWith(QStringLiteral("text refused: too long: 70000 bytes in GBK")),
             qPrintable(window.at(5)));
    QCOMPARE(window.at(6), QStringLiteral("port closed ") + port);
}

QTEST_MAIN(TestFormTraceAsCli)
#include "tst_formtraceascli.moc"
