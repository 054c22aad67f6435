// The cardsim program as a user runs it: a separate process, a pseudo-terminal, lines on its output.

#include "programside.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <pty.h>

namespace {

constexpr int Patience = 10000; // ms: generous, for a loaded machine under sanitizers

const QByteArray DefaultFrame =
    QByteArray::fromHex("FD001C0101BBB6D3ADCAB9D3C3D3EFD2F4BACFB3C9BFA8B5C4B2E2CAD4A1A300");

// One cardsim process, stopped at the end of the test.
class CardSim {
public:
    explicit CardSim(const QStringList& arguments) {
        m_process.setProgram(QStringLiteral(CARDSIM_PROGRAM));
        m_process.setArguments(arguments);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start();
    }
    ~CardSim() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(Patience);
        }
    }
    // Waits for "card ready on DEVICE" and answers DEVICE, or an empty string.
    QString WaitReady() {
        const QString first = WaitLine(QRegularExpression(QStringLiteral("^card ready on (\\S+)$")));
        return first.isEmpty() ? QString() : first.mid(QStringLiteral("card ready on ").size());
    }
    // Waits for an output line matching pattern; answers it, or an empty string after the patience.
    QString WaitLine(const QRegularExpression& pattern) {
        QDeadlineTimer deadline(Patience);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                m_lines << line;
                if (pattern.match(line).hasMatch()) {
                    return line;
                }
            }
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning) {
                break;
            }
        }
        return QString();
    }
    // waitForFinished answers false for a process that has already ended.
    bool WaitFinished() {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(Patience);
    }
    [[nodiscard]] QString Seen() const { return m_lines.join(u'\n'); }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

class CardSimProgramTest : public QObject {
    Q_OBJECT
private slots:
    void ReplyTiming();
    void PrintedLine_data();
    void PrintedLine();
    void Silent();
    void HangupAfter();
    void PortOption();
    void StopsOnSignal_data();
    void StopsOnSignal();
    void CommandLine_data();
    void CommandLine();
};

void CardSimProgramTest::ReplyTiming() {
    constexpr int MsPerByte = 20;
    CardSim card({QStringLiteral("--ms-per-byte"), QString::number(MsPerByte)});
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    ProgramSide side;
    QVERIFY(side.Open(port));

    const qint64 sentMs = QDeadlineTimer::current().deadline();
    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
    const qint64 ackMs = side.ArrivalOf(0) - sentMs;
    const qint64 doneMs = side.ArrivalOf(1) - sentMs;
    QCOMPARE_GE(doneMs, 26 * MsPerByte); // speaking takes its time: never early
    QCOMPARE_LE(ackMs, doneMs);
    QCOMPARE_LT(ackMs, Patience / 2); // "at once", within a loaded machine's idea of it
}

void CardSimProgramTest::PrintedLine_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("pattern");

    QByteArray badFrame = DefaultFrame;
    badFrame.back() = '\x01';
    QTest::newRow("default text") << DefaultFrame
                                  << QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} speak 26 bytes: "
                                                    "欢迎使用语音合成卡的测试。$");
    QTest::newRow("rejected frame") << badFrame
                                    << QStringLiteral(
                                           "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} rejected 32 bytes: "
                                           "FD 00 1C 01 01 BB B6 D3 AD CA B9 D3 C3 D3 EF D2 F4 BA CF "
                                           "B3 C9 BF A8 B5 C4 B2 E2 CA D4 A1 A3 01 \\(.+\\)$");
}

void CardSimProgramTest::PrintedLine() {
    QFETCH(QByteArray, input);
    QFETCH(QString, pattern);

    CardSim card({QStringLiteral("--ms-per-byte"), QStringLiteral("1")});
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    ProgramSide side;
    QVERIFY(side.Open(port));
    QVERIFY(side.Write(input));
    QVERIFY2(!card.WaitLine(QRegularExpression(pattern)).isEmpty(), qPrintable(card.Seen()));
}

void CardSimProgramTest::Silent() {
    CardSim card({QStringLiteral("--silent"), QStringLiteral("--ms-per-byte"), QStringLiteral("1")});
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    ProgramSide side;
    QVERIFY(side.Open(port));
    QByteArray badFrame = DefaultFrame;
    badFrame.back() = '\x01';
    QVERIFY(side.Write(DefaultFrame + badFrame));
    QVERIFY(!card.WaitLine(QRegularExpression(QStringLiteral(" rejected "))).isEmpty());
    QTest::qWait(300); // speaking took 26 ms: an "O" would be here by now
    QCOMPARE(side.Received(), QByteArray());
}

void CardSimProgramTest::HangupAfter() {
    CardSim card({QStringLiteral("--hangup-after"), QStringLiteral("2"), QStringLiteral("--ms-per-byte"),
                  QStringLiteral("1")});
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    ProgramSide side;
    QVERIFY(side.Open(port));

    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
    QVERIFY(!side.HungUp());
    QVERIFY(side.Write(DefaultFrame));
    QTRY_VERIFY_WITH_TIMEOUT(side.HungUp(), Patience);
    QVERIFY(!card.WaitLine(QRegularExpression(QStringLiteral("hung up after 2 frames$"))).isEmpty());
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(card.Process().exitCode(), 0);
}

// --port: the far end of a pair the test made stands in for a serial device.
void CardSimProgramTest::PortOption() {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    QVERIFY(openpty(&master, &slave, name, nullptr, nullptr) == 0);
    ProgramSide side;
    QVERIFY(side.Adopt(master));

    CardSim card({QStringLiteral("--port"), QString::fromLocal8Bit(name), QStringLiteral("--ms-per-byte"),
                  QStringLiteral("1")});
    QCOMPARE(card.WaitReady(), QString::fromLocal8Bit(name));
    ::close(slave); // the card holds its own
    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
}

void CardSimProgramTest::StopsOnSignal_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void CardSimProgramTest::StopsOnSignal() {
    QFETCH(int, signalNumber);

    CardSim card({});
    QVERIFY2(!card.WaitReady().isEmpty(), qPrintable(card.Seen()));
    QCOMPARE(::kill(pid_t(card.Process().processId()), signalNumber), 0);
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(card.Process().exitCode(), 0);
}

void CardSimProgramTest::CommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("unknown option") << QStringList{QStringLiteral("--loud")} << 2 << QStringLiteral("loud");
    QTest::newRow("ms-per-byte not a number")
        << QStringList{QStringLiteral("--ms-per-byte"), QStringLiteral("fast")} << 2
        << QStringLiteral("--ms-per-byte");
    QTest::newRow("xoff zero") << QStringList{QStringLiteral("--xoff"), QStringLiteral("0")} << 2
                               << QStringLiteral("--xoff");
    QTest::newRow("hangup-after negative")
        << QStringList{QStringLiteral("--hangup-after"), QStringLiteral("-1")} << 2
        << QStringLiteral("--hangup-after");
    QTest::newRow("garbage without rate")
        << QStringList{QStringLiteral("--garbage")} << 2 << QStringLiteral("garbage");
    QTest::newRow("stray argument") << QStringList{QStringLiteral("com1")} << 2 << QStringLiteral("com1");
    QTest::newRow("port that is not there")
        << QStringList{QStringLiteral("--port"), QStringLiteral("/nonexistent/tty")} << 1
        << QStringLiteral("/nonexistent/tty");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QString();
}

void CardSimProgramTest::CommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, errorText);

    CardSim card(arguments);
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(card.Process().exitCode(), exitCode);
    const QString out = QString::fromUtf8(card.Process().readAllStandardOutput());
    const QString err = QString::fromUtf8(card.Process().readAllStandardError());
    if (arguments == QStringList{QStringLiteral("--version")}) {
        QCOMPARE(out, QStringLiteral("cardsim %1\n").arg(QStringLiteral(SPEECHCARD_VERSION)));
        QVERIFY(err.isEmpty());
    } else if (errorText.isEmpty()) {
        QVERIFY2(out.contains(QLatin1String("--hangup-after")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("--version")), qPrintable(out));
        QVERIFY(err.isEmpty());
    } else {
        QVERIFY2(err.contains(errorText), qPrintable(err));
        QCOMPARE(err.contains(QLatin1String("Usage:")), exitCode == 2);
        QVERIFY(!out.contains(QLatin1String("card ready")));
    }
}

QTEST_GUILESS_MAIN(CardSimProgramTest)
#include "tst_cardsimprogram.moc"
