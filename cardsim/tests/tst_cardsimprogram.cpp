// The cardsim program as a user runs it: a separate process, a pseudo-terminal, lines on its output.

#include "endsignal.h"
#include "programside.h"
#include "ptypair.h"
#include "workedexample.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr int Patience = 10000; // ms: generous, for a loaded machine under sanitizers

const QByteArray DefaultFrame = WorkedExample::Frame;

// One cardsim process, stopped at the end of the test.
class CardSim {
public:
    explicit CardSim(const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        m_process.setProcessEnvironment(environment);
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
    bool WaitFinished(int timeoutMs = Patience) {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }
    // Asks the card to end with signalNumber; false when it cannot be sent.
    bool Signal(int signalNumber) {
        return EndSignal::Send(pid_t(m_process.processId()), signalNumber,
                               [this](int timeoutMs) { return WaitFinished(timeoutMs); });
    }
    [[nodiscard]] QString Seen() const { return m_lines.join(u'\n'); }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    QStringList m_lines;
};

// A cardsim process whose standard output and error go where the test says, which QProcess cannot do
// with a pipe it does not read.
class SpawnedCardSim {
public:
    SpawnedCardSim(const QStringList& arguments, int outFd, int errFd) {
        QList<QByteArray> args{QByteArrayLiteral(CARDSIM_PROGRAM)};
        for (const QString& argument : arguments) {
            args << argument.toLocal8Bit();
        }
        QList<char*> argv;
        for (QByteArray& arg : args) {
            argv << arg.data();
        }
        argv << nullptr;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnedCardSim(const SpawnedCardSim&) = delete;
    SpawnedCardSim& operator=(const SpawnedCardSim&) = delete;
    ~SpawnedCardSim() {
        if (Running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    [[nodiscard]] bool Started() const { return m_pid > 0; }
    bool Running() {
        if (m_pid <= 0 || m_ended) {
            return false;
        }
        const pid_t got = ::waitpid(m_pid, &m_status, WNOHANG);
        m_ended = got == m_pid;
        return got == 0;
    }
    // Sends signalNumber and waits for the end: the exit code, or -1 when it was killed by a signal (or
    // did not end in time).
    int Stop(int signalNumber, int timeoutMs) {
        const auto ended = [this](int withinMs) {
            const QDeadlineTimer deadline(withinMs);
            while (Running() && !deadline.hasExpired()) {
                QTest::qSleep(10);
            }
            return !Running();
        };
        if (Running() && EndSignal::Send(m_pid, signalNumber, ended)) {
            (void)ended(timeoutMs);
        }
        return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

} // namespace

class CardSimProgramTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void replyTiming();
    void doneNeverFollowsTheAckTooSoon_data();
    void doneNeverFollowsTheAckTooSoon();
    void printedLine_data();
    void printedLine();
    void silent();
    void hangupAfter();
    void portOption();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void restoresTheTerminal_data();
    void restoresTheTerminal();
    void keepsAnsweringWhenTheReportIsNotRead_data();
    void keepsAnsweringWhenTheReportIsNotRead();
    void linkNamesTheLine_data();
    void linkNamesTheLine();
    void linkIsRefused_data();
    void linkIsRefused();
    void speakWithoutSoundDevice();
    void version();
    void commandLine_data();
    void commandLine();

private:
    QTemporaryDir m_dir; // files this run makes, named for it alone
};

void CardSimProgramTest::initTestCase() {
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

void CardSimProgramTest::replyTiming() {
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

// A program that reads "A" and "O" in one piece sees no "O" of its own: however fast the card is told to
// speak, the "O" comes alone and no sooner than a card could have spoken.
void CardSimProgramTest::doneNeverFollowsTheAckTooSoon_data() {
    QTest::addColumn<int>("msPerByte");
    QTest::newRow("0 ms a byte") << 0;
    QTest::newRow("1 ms a byte") << 1;
    QTest::newRow("3 ms a byte") << 3;
}

void CardSimProgramTest::doneNeverFollowsTheAckTooSoon() {
    QFETCH(int, msPerByte);

    CardSim card({QStringLiteral("--ms-per-byte"), QString::number(msPerByte)});
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    ProgramSide side;
    QVERIFY(side.Open(port));
    for (int frame = 1; frame <= 3; ++frame) {
        const qsizetype before = side.Received().size();
        const qint64 sentMs = QDeadlineTimer::current().deadline();
        QVERIFY(side.Write(DefaultFrame));
        QVERIFY(side.WaitForBytes(before + 2, Patience));
        const QList<ProgramSide::Chunk> chunks = side.Chunks().mid(side.Chunks().size() - 2);
        QCOMPARE(side.Received().mid(before), QByteArray("AO"));
        QCOMPARE(chunks[0].bytes, QByteArray("A"));
        QCOMPARE(chunks[1].bytes, QByteArray("O"));
        // The card wrote "O" at least 150 ms after "A", and "A" after the frame was sent; how late this side
        // read "A" it cannot tell, so the gap it sees is held to a little less.
        QCOMPARE_GE(chunks[1].arrivedMs - sentMs, 150);
        QCOMPARE_GE(chunks[1].arrivedMs - chunks[0].arrivedMs, 100);
    }
}

void CardSimProgramTest::printedLine_data() {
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
    // Its line is longer than the report's backlog, and still printed.
    const QByteArray longestBad = QByteArray::fromHex("FDFFFB0101") + QByteArray(65529, 'a') + '\x01';
    QTest::newRow("longest rejected frame")
        << longestBad
        << QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} rejected 65535 bytes: "
                          "FD FF FB 01 01 61 61 .* 61 61 01 \\(.+\\)$");
}

void CardSimProgramTest::printedLine() {
    QFETCH(QByteArray, input);
    QFETCH(QString, pattern);

    CardSim card({QStringLiteral("--ms-per-byte"), QStringLiteral("1")});
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    ProgramSide side;
    QVERIFY(side.Open(port));
    QVERIFY(side.WriteAll(input, Patience));
    QVERIFY2(!card.WaitLine(QRegularExpression(pattern)).isEmpty(), qPrintable(card.Seen()));
}

void CardSimProgramTest::silent() {
    CardSim card({QStringLiteral("--silent"), QStringLiteral("--ms-per-byte"), QStringLiteral("1")});
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    ProgramSide side;
    QVERIFY(side.Open(port));
    QByteArray badFrame = DefaultFrame;
    badFrame.back() = '\x01';
    QVERIFY(side.Write(DefaultFrame + badFrame));
    QVERIFY(!card.WaitLine(QRegularExpression(QStringLiteral(" rejected "))).isEmpty());
    QTest::qWait(500); // speaking took 150 ms: an "O" would be here by now
    QCOMPARE(side.Received(), QByteArray());
}

void CardSimProgramTest::hangupAfter() {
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
void CardSimProgramTest::portOption() {
    PtyPair pair(PtyPair::Line::AsMade);
    QVERIFY(pair.IsOpen());
    ProgramSide side;
    QVERIFY(side.Adopt(pair.TakeMaster()));

    CardSim card(
        {QStringLiteral("--port"), pair.SlaveName(), QStringLiteral("--ms-per-byte"), QStringLiteral("1")});
    QCOMPARE(card.WaitReady(), pair.SlaveName());
    pair.CloseSlave(); // the card holds its own
    QVERIFY(side.Write(DefaultFrame));
    QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
}

void CardSimProgramTest::stopsOnSignal_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void CardSimProgramTest::stopsOnSignal() {
    QFETCH(int, signalNumber);

    CardSim card({});
    QVERIFY2(!card.WaitReady().isEmpty(), qPrintable(card.Seen()));
    QVERIFY(card.Signal(signalNumber));
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(card.Process().exitCode(), 0);
}

// The card's end of a terminal it was given goes back as the card found it on every way out, or
// "--port /dev/tty" leaves the shell raw.
void CardSimProgramTest::restoresTheTerminal_data() {
    QTest::addColumn<int>("signalNumber"); // 0: the card hangs up after a frame and ends by itself
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("hang-up after a frame") << 0;
}

void CardSimProgramTest::restoresTheTerminal() {
    QFETCH(int, signalNumber);

    PtyPair pair(PtyPair::Line::AsMade);
    QVERIFY(pair.IsOpen());
    const int slave = pair.Slave();
    const QString name = pair.SlaveName();
    ProgramSide side;
    QVERIFY(side.Adopt(pair.TakeMaster())); // which sets the pair's one set of settings raw: cook them again
    QVERIFY(ProgramSide::MakeCooked(slave));
    termios before{};
    QVERIFY(tcgetattr(slave, &before) == 0);

    QStringList arguments{QStringLiteral("--port"), name};
    if (signalNumber == 0) {
        arguments << QStringLiteral("--hangup-after") << QStringLiteral("1");
    }
    CardSim card(arguments);
    QCOMPARE(card.WaitReady(), name);
    termios during{};
    QVERIFY(tcgetattr(slave, &during) == 0);
    QVERIFY(DescribeLine(during) != DescribeLine(before)); // the card set its own line

    if (signalNumber == 0) {
        QVERIFY(side.Write(DefaultFrame));
    } else {
        QVERIFY(card.Signal(signalNumber));
    }
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(card.Process().exitCode(), 0);
    termios after{};
    QVERIFY(tcgetattr(slave, &after) == 0);
    QCOMPARE(DescribeLine(after), DescribeLine(before));
}

// The report is for people; the card must answer whether anybody reads it or not.
void CardSimProgramTest::keepsAnsweringWhenTheReportIsNotRead_data() {
    QTest::addColumn<QString>("reader"); // what becomes of the report's pipe
    QTest::newRow("never read") << QStringLiteral("never");
    QTest::newRow("read late") << QStringLiteral("late");
    QTest::newRow("reader closed") << QStringLiteral("closed");
}

void CardSimProgramTest::keepsAnsweringWhenTheReportIsNotRead() {
    QFETCH(QString, reader);

    PtyPair pair(PtyPair::Line::AsMade);
    QVERIFY(pair.IsOpen());
    const QString name = pair.SlaveName();
    ProgramSide side;
    QVERIFY(side.Adopt(pair.TakeMaster()));
    int report[2] = {-1, -1};
    QVERIFY(::pipe2(report, O_CLOEXEC) == 0);
    const auto closeReport = qScopeGuard([&report] {
        if (report[0] >= 0) {
            ::close(report[0]);
        }
    });
    (void)::fcntl(report[1], F_SETPIPE_SZ, 4096); // the smallest pipe fills soonest
    QFile errors(m_dir.filePath(QStringLiteral("stderr-%1").arg(QTest::currentDataTag())));
    QVERIFY(errors.open(QIODevice::ReadWrite | QIODevice::Truncate));
    // The card's own words, for a failure: a card that stops answering says why there, a sanitizer too.
    const auto cardSaid = [&errors] {
        QFile again(errors.fileName()); // its own offset: the card writes at the shared one
        return again.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(again.readAll().right(4000))
                                               : again.errorString();
    };

    SpawnedCardSim card(
        {QStringLiteral("--port"), name, QStringLiteral("--ms-per-byte"), QStringLiteral("0")}, report[1],
        errors.handle());
    ::close(report[1]);
    QVERIFY(card.Started());
    if (reader == QLatin1String("closed")) {
        ::close(report[0]);
        report[0] = -1;
    }

    QVERIFY(side.Write(DefaultFrame));
    QVERIFY2(side.WaitForBytes(2, Patience), side.Received().constData());
    // A flood of refused frames: a report line of about 100 bytes and an "E" each, three times what the
    // pipe and the report's backlog hold. Slow under the sanitizers, hence the longer patience.
    constexpr int Refused = 2000;
    QVERIFY(side.Write(QByteArray::fromHex("FD0002").repeated(Refused)));
    QVERIFY2(side.WaitForBytes(2 + Refused, 3 * Patience),
             qPrintable(QStringLiteral("%1 replies of %2; the card said:\n%3")
                            .arg(side.Received().size())
                            .arg(2 + Refused)
                            .arg(cardSaid())));
    QVERIFY(side.Write(DefaultFrame));
    // Behind whatever of the flood the card still has in hand: the same longer patience.
    QVERIFY2(side.WaitForBytes(2 + Refused + 2, 3 * Patience),
             qPrintable(QStringLiteral("%1 replies of %2; the card said:\n%3")
                            .arg(side.Received().size())
                            .arg(2 + Refused + 2)
                            .arg(cardSaid())));
    QCOMPARE(side.Received().right(2), QByteArray("AO"));
    QVERIFY(card.Running());

    if (reader == QLatin1String("late")) {
        // Reading again, the report says where it lost lines.
        const auto readReport = [&report](int quietMs) {
            QByteArray got;
            char buffer[65536];
            pollfd in{report[0], POLLIN, 0};
            while (::poll(&in, 1, quietMs) > 0) {
                const ssize_t n = ::read(report[0], buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                got.append(buffer, n);
            }
            return got;
        };
        QByteArray text = readReport(500);
        QVERIFY(side.Write(DefaultFrame));
        QVERIFY(side.WaitForBytes(2 + Refused + 4, Patience));
        text += readReport(500);
        QVERIFY2(QRegularExpression(QStringLiteral("report lines? dropped here"))
                     .match(QString::fromUtf8(text))
                     .hasMatch(),
                 text.right(2000).constData());
        QVERIFY2(text.trimmed().endsWith("speak 26 bytes: " +
                                         QString::fromUtf8("欢迎使用语音合成卡的测试。").toUtf8()),
                 text.right(2000).constData());
    }

    QVERIFY(card.Running());
    QCOMPARE(card.Stop(SIGTERM, Patience), 0); // and it still ends when told, blocked writer or not
    errors.seek(0);
    const QByteArray told = errors.readAll();
    QVERIFY2(told.count("standard output is not being read") == 1, told.constData());
}

// --link: the card's line under a name of the user's choosing, there while the card runs and gone after
// it, on each way the card ends; a link left behind by a card that was killed is taken over.
void CardSimProgramTest::linkNamesTheLine_data() {
    QTest::addColumn<QString>("before");   // what is at the path first: nothing, or a link to this
    QTest::addColumn<int>("signalNumber"); // 0: the card hangs up after a frame and ends by itself
    QTest::newRow("nothing there, SIGTERM") << QString() << SIGTERM;
    QTest::newRow("nothing there, SIGINT") << QString() << SIGINT;
    QTest::newRow("nothing there, hang-up") << QString() << 0;
    QTest::newRow("a killed card's link") << QStringLiteral("/dev/pts/no-such-line") << SIGTERM;
}

void CardSimProgramTest::linkNamesTheLine() {
    QFETCH(QString, before);
    QFETCH(int, signalNumber);

    const QString link = m_dir.filePath(QStringLiteral("card-%1").arg(QTest::currentDataTag()));
    const QByteArray path = QFile::encodeName(link);
    if (!before.isEmpty()) {
        QVERIFY(::symlink(QFile::encodeName(before).constData(), path.constData()) == 0);
    }
    QStringList arguments{QStringLiteral("--link"), link, QStringLiteral("--ms-per-byte"),
                          QStringLiteral("1")};
    if (signalNumber == 0) {
        arguments << QStringLiteral("--hangup-after") << QStringLiteral("1");
    }
    CardSim card(arguments);
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    QVERIFY2(!card.WaitLine(QRegularExpression(QStringLiteral(" names it$"))).isEmpty(),
             qPrintable(card.Seen()));
    QCOMPARE(QFile::symLinkTarget(link), port);

    // The link is the line: a program opening it talks to the card.
    ProgramSide side;
    QVERIFY(side.Open(link));
    if (signalNumber == 0) {
        QVERIFY(side.Write(DefaultFrame));
    } else {
        QVERIFY(side.Write(DefaultFrame));
        QTRY_COMPARE_WITH_TIMEOUT(side.Received(), QByteArray("AO"), Patience);
        QVERIFY(card.Signal(signalNumber));
    }
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitCode(), 0);
    struct stat seen {};
    QVERIFY2(::lstat(path.constData(), &seen) != 0, "the link outlived the card");
}

// Whatever else is at the path stays as it was, and the card does not start.
void CardSimProgramTest::linkIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("a regular file") << QStringLiteral("file") << QStringLiteral("no symbolic link");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("no symbolic link");
    QTest::newRow("a live card's link") << QStringLiteral("live") << QStringLiteral("which is still there");
    QTest::newRow("a folder that is not there")
        << QStringLiteral("missing") << QStringLiteral("No such file");
}

void CardSimProgramTest::linkIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, errorText);

    QString link = m_dir.filePath(QStringLiteral("taken-%1").arg(kind));
    const QByteArray path = QFile::encodeName(link);
    std::optional<PtyPair> pair;
    if (kind == QLatin1String("file")) {
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(link));
    } else if (kind == QLatin1String("live")) {
        pair.emplace(PtyPair::Line::AsMade);
        QVERIFY(pair->IsOpen());
        QVERIFY(::symlink(QFile::encodeName(pair->SlaveName()).constData(), path.constData()) == 0);
    } else {
        link = m_dir.filePath(QStringLiteral("no-such-folder/card"));
    }
    QFileInfo seenBefore(link);
    const QString targetBefore = seenBefore.symLinkTarget();

    CardSim card({QStringLiteral("--link"), link});
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitCode(), 1);
    const QString err = QString::fromUtf8(card.Process().readAllStandardError());
    QVERIFY2(err.contains(errorText), qPrintable(err));
    QVERIFY(!QString::fromUtf8(card.Process().readAllStandardOutput()).contains(QLatin1String("card ready")));
    QFileInfo seenAfter(link);
    QCOMPARE(seenAfter.exists() || seenAfter.isSymLink(), seenBefore.exists() || seenBefore.isSymLink());
    QCOMPARE(seenAfter.symLinkTarget(), targetBefore);
    if (kind == QLatin1String("file")) {
        QFile file(link);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }
}

// --speak where nothing can play: one line says so, the sound library's complaints never reach the
// terminal, and the card answers every frame as usual.
void CardSimProgramTest::speakWithoutSoundDevice() {
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        QSKIP("espeak-ng is not installed (scripts/install-deps installs it)");
    }
    // No sound server to reach and an ALSA with no device at all, whatever this machine has.
    const QString empty = m_dir.filePath(QStringLiteral("empty.conf"));
    QFile emptyConf(empty);
    QVERIFY(emptyConf.open(QIODevice::WriteOnly));
    emptyConf.write("autospawn = no\n");
    emptyConf.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), m_dir.filePath(QStringLiteral("no-sound-server")));
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), empty);
    environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), empty);

    CardSim card({QStringLiteral("--speak"), QStringLiteral("--ms-per-byte"), QStringLiteral("1")},
                 environment);
    const QString port = card.WaitReady();
    QVERIFY2(!port.isEmpty(), qPrintable(card.Seen()));
    ProgramSide side;
    QVERIFY(side.Open(port));
    for (int frame = 1; frame <= 3; ++frame) {
        QVERIFY(side.Write(DefaultFrame));
        QTRY_COMPARE_WITH_TIMEOUT(side.Received().count('O'), frame, Patience);
        if (frame == 1) {
            QVERIFY2(!card.WaitLine(QRegularExpression(QStringLiteral("no sound device: not speaking$")))
                          .isEmpty(),
                     qPrintable(card.Seen()));
        }
    }
    QVERIFY(card.Signal(SIGTERM));
    QVERIFY(card.WaitFinished());
    (void)card.WaitLine(QRegularExpression(QStringLiteral("^$")));
    QCOMPARE(card.Seen().count(QLatin1String("no sound device")), 1);
    const QString err = QString::fromUtf8(card.Process().readAllStandardError());
    QVERIFY2(err.isEmpty(), qPrintable(err));
}

void CardSimProgramTest::version() {
    CardSim card({QStringLiteral("--version")});
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(card.Process().exitCode(), 0);
    QCOMPARE(card.Process().readAllStandardOutput(), QByteArray("cardsim " SPEECHCARD_VERSION "\n"));
    QCOMPARE(card.Process().readAllStandardError(), QByteArray());
}

void CardSimProgramTest::commandLine_data() {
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
    QTest::newRow("mute-after without speak")
        << QStringList{QStringLiteral("--mute-after"), QStringLiteral("3")} << 2 << QStringLiteral("--speak");
    QTest::newRow("mute-after zero") << QStringList{QStringLiteral("--speak"), QStringLiteral("--mute-after"),
                                                    QStringLiteral("0")}
                                     << 2 << QStringLiteral("--mute-after");
    QTest::newRow("garbage without rate")
        << QStringList{QStringLiteral("--garbage")} << 2 << QStringLiteral("garbage");
    QTest::newRow("stray argument") << QStringList{QStringLiteral("com1")} << 2 << QStringLiteral("com1");
    QTest::newRow("port that is not there")
        << QStringList{QStringLiteral("--port"), QStringLiteral("/nonexistent/tty")} << 1
        << QStringLiteral("/nonexistent/tty");
    QTest::newRow("port /dev/null") << QStringList{QStringLiteral("--port"), QStringLiteral("/dev/null")} << 1
                                    << QStringLiteral("/dev/null is not a terminal device");
    QTest::newRow("port /dev/ptmx") << QStringList{QStringLiteral("--port"), QStringLiteral("/dev/ptmx")} << 1
                                    << QStringLiteral("/dev/ptmx is the pseudo-terminal multiplexer");
    const QString file = m_dir.filePath(QStringLiteral("regular"));
    QFile regular(file);
    QVERIFY(regular.open(QIODevice::WriteOnly));
    QTest::newRow("port a regular file")
        << QStringList{QStringLiteral("--port"), file} << 1 << file + QStringLiteral(" is no device at all");
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("port a FIFO") << QStringList{QStringLiteral("--port"), fifo} << 1
                                 << fifo + QStringLiteral(" is no device at all");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QString();
}

void CardSimProgramTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, errorText);

    CardSim card(arguments);
    QVERIFY(card.WaitFinished());
    QCOMPARE(card.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(card.Process().exitCode(), exitCode);
    const QString out = QString::fromUtf8(card.Process().readAllStandardOutput());
    const QString err = QString::fromUtf8(card.Process().readAllStandardError());
    if (errorText.isEmpty()) {
        QVERIFY2(out.contains(QLatin1String("--hangup-after")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("at least 150 ms")), qPrintable(out));
        QVERIFY(err.isEmpty());
    } else {
        QVERIFY2(err.contains(errorText), qPrintable(err));
        QCOMPARE(err.contains(QLatin1String("Usage:")), exitCode == 2);
        QVERIFY(!out.contains(QLatin1String("card ready")));
    }
}

QTEST_GUILESS_MAIN(CardSimProgramTest)
#include "tst_cardsimprogram.moc"
