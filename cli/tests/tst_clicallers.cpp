// speechcard-cli started the odd ways callers start it: standard streams closed, a report nobody reads,
// nohup's ignored hang-up, a trace pointed at a line. The card emulator at the far end of a
// pseudo-terminal, the program as a child of its own.

#include "clifixture.h"
#include "closedstreams.h"
#include "spawnedprogram.h"
#include "tracedevice.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

namespace {

// Two seconds for a two-character text: long enough to look at the program while it holds the port.
CardOptions SlowCard() {
    CardOptions options;
    options.msPerByte = 500;
    return options;
}

// The frames' texts at the far end, in order.
QList<QByteArray> Texts(const FarEnd& farEnd) {
    QList<QByteArray> texts;
    for (const FarEnd::Event& event : farEnd.Frames()) {
        texts << event.bytes;
    }
    return texts;
}

QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class CliCallersTest : public QObject {
    Q_OBJECT
private slots:
    void closedStandardStreamsAreFilled_data();
    void closedStandardStreamsAreFilled();
    void aReportNobodyReadsStopsOnlyTheReport_data();
    void aReportNobodyReadsStopsOnlyTheReport();
    void nohupKeepsTheHangUpIgnored();
    void traceOntoADeviceIsRefused_data();
    void traceOntoADeviceIsRefused();
    void killedProgramLeavesTheLineUsable();
};

void CliCallersTest::closedStandardStreamsAreFilled_data() {
    ClosedStreams::AddRows(true);
}

// A closed standard stream's number is the next one a file gets: the port or its lock must never be it,
// or the report goes into the lock file and error messages onto the line.
void CliCallersTest::closedStandardStreamsAreFilled() {
    QFETCH(QList<int>, closed);

    FarEnd farEnd(SlowCard());
    QVERIFY(farEnd.IsReady());
    QTemporaryFile errors;
    QVERIFY(errors.open());
    SpawnedProgram::Setup setup;
    setup.arguments = QStringList{"--port", farEnd.Port(), "你好"};
    setup.streams = {SpawnedProgram::Inherit, SpawnedProgram::Inherit, errors.handle()};
    ClosedStreams::Close(setup, closed);
    SpawnedProgram cli(QStringLiteral(CLI_PROGRAM), setup);
    QVERIFY(cli.Pid() > 0);

    // The frame is out and the card speaks: the port and its lock are open now.
    QVERIFY(QTest::qWaitFor([&] { return !farEnd.Frames().isEmpty() || cli.Ended(); }, Patience));
    QVERIFY2(!cli.Ended(), qPrintable(cli.Described()));
    QCOMPARE(ClosedStreams::HeldInstead(cli, closed), ClosedStreams::Filled(closed));
    QVERIFY(QTest::qWaitFor([&] { return cli.Ended(); }, Patience));
    QCOMPARE(cli.Described(), QStringLiteral("exit 0"));
    QCOMPARE(Texts(farEnd), QList<QByteArray>{Gbk(QStringLiteral("你好"))});
    // Nothing but frames reached the card: no message went onto the line.
    QCOMPARE(farEnd.Events().size(), 3); // the frame, "A", "O"
}

void CliCallersTest::aReportNobodyReadsStopsOnlyTheReport_data() {
    QTest::addColumn<bool>("errorsToo");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("plain report into a pipe nobody reads") << false << QStringList();
    QTest::newRow("JSON report into a pipe nobody reads") << false << QStringList{"--json"};
    QTest::newRow("standard error into it too") << true << QStringList();
}

// `speechcard-cli … | head -c1`: the report's reader goes away; the run goes on to its end and status.
void CliCallersTest::aReportNobodyReadsStopsOnlyTheReport() {
    QFETCH(bool, errorsToo);
    QFETCH(QStringList, options);

    FarEnd farEnd(QuickCard());
    QVERIFY(farEnd.IsReady());
    int pipe[2] = {-1, -1};
    QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[0]);
    const auto closeWrite = qScopeGuard([&] { ::close(pipe[1]); });
    SpawnedProgram::Setup setup;
    setup.arguments = QStringList{"--port", farEnd.Port()} + options + QStringList{"你好", "再见", "谢谢"};
    QTemporaryFile errors;
    QVERIFY(errors.open());
    setup.streams = {SpawnedProgram::Inherit, pipe[1], errorsToo ? pipe[1] : errors.handle()};
    SpawnedProgram cli(QStringLiteral(CLI_PROGRAM), setup);
    QVERIFY(cli.Pid() > 0);
    QVERIFY(QTest::qWaitFor([&] { return cli.Ended(); }, Patience));
    QCOMPARE(cli.Described(), QStringLiteral("exit 0"));
    QCOMPARE(Texts(farEnd), (QList<QByteArray>{Gbk(QStringLiteral("你好")), Gbk(QStringLiteral("再见")),
                                               Gbk(QStringLiteral("谢谢"))}));
    if (!errorsToo) {
        // Said once, where it can still be read.
        const QString said = ReadAll(errors.fileName());
        QCOMPARE(said.count(QStringLiteral("nobody reads standard output any more")), 1);
    }
}

// Under nohup a hang-up is not for this program: the run goes on to its end.
void CliCallersTest::nohupKeepsTheHangUpIgnored() {
    FarEnd farEnd(SlowCard());
    QVERIFY(farEnd.IsReady());
    SpawnedProgram::Setup setup;
    setup.arguments = QStringList{"--port", farEnd.Port(), "你好", "再见"};
    setup.ignoredSignals = {SIGHUP};
    SpawnedProgram cli(QStringLiteral(CLI_PROGRAM), setup);
    QVERIFY(cli.Pid() > 0);
    QVERIFY(QTest::qWaitFor([&] { return !farEnd.Frames().isEmpty() || cli.Ended(); }, Patience));
    QVERIFY2(!cli.Ended(), qPrintable(cli.Described()));
    // By now it watches the signals it takes.
    QVERIFY(cli.SignalMask("SigCgt") & SpawnedProgram::Bit(SIGTERM));
    QVERIFY(cli.SignalMask("SigIgn") & SpawnedProgram::Bit(SIGHUP));
    QCOMPARE(::kill(cli.Pid(), SIGHUP), 0);
    QVERIFY(QTest::qWaitFor([&] { return cli.Ended(); }, Patience));
    QCOMPARE(cli.Described(), QStringLiteral("exit 0"));
    QCOMPARE(farEnd.Frames().size(), 2);
}

void CliCallersTest::traceOntoADeviceIsRefused_data() {
    QTest::addColumn<QString>("target"); // "port", "terminal", or a device's path

    QTest::newRow("the port itself") << QStringLiteral("port");
    QTest::newRow("another pseudo-terminal") << QStringLiteral("terminal");
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null");
}

void CliCallersTest::traceOntoADeviceIsRefused() {
    QFETCH(QString, target);

    FarEnd farEnd(QuickCard());
    QVERIFY(farEnd.IsReady());
    const TraceDevice device(target == QLatin1String("port") ? farEnd.Port() : target);
    QVERIFY(device.IsReady());
    const QString path = device.Path();

    CliProcess cli;
    QVERIFY(cli.Start({"--port", farEnd.Port(), "--trace", path, "你好"}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 2);
    const QString said = QString::fromUtf8(cli.Errors());
    QVERIFY2(said.startsWith(QStringLiteral("speechcard-cli: --trace %1 is a terminal or another device, "
                                            "not a file")
                                 .arg(path)),
             qPrintable(said));
    QCOMPARE(cli.Output(), QByteArray());
    // Nothing was sent, nothing written onto the other terminal.
    QTest::qWait(200);
    QVERIFY(farEnd.Events().isEmpty());
    QVERIFY(device.NothingArrived());
}

// Killed outright (SIGKILL), the program never closes its port: the exclusive use it took stays on the
// line while the card holds its end, and every later run would find the line "in use". The card gives the
// line back once the program's side has closed, and the next run opens it.
void CliCallersTest::killedProgramLeavesTheLineUsable() {
    FarEnd card(SlowCard());
    QVERIFY(card.IsReady());
    CliProcess killed;
    QVERIFY(killed.Start({"--port", card.Port(), "--repeat", "100", "你好"}));
    QVERIFY(QTest::qWaitFor([&card] { return !card.Frames().isEmpty(); }, Patience));
    QVERIFY(::kill(pid_t(killed.Pid()), SIGKILL) == 0);
    QVERIFY(QTest::qWaitFor([&killed] { return killed.Finished(); }, Patience));
    // Given back once the card has seen the program's side close: no longer exclusive.
    const QByteArray line = QFile::encodeName(QFileInfo(card.Port()).canonicalFilePath());
    QVERIFY(QTest::qWaitFor(
        [&line] {
            const int fd = ::open(line.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            int exclusive = 1;
            if (fd >= 0) {
                (void)::ioctl(fd, TIOCGEXCL, &exclusive);
                ::close(fd);
            }
            return fd >= 0 && exclusive == 0;
        },
        Patience));
    CliProcess next;
    QVERIFY(next.Start({"--port", card.Port(), "--json", "再见"}));
    QVERIFY(next.WaitFinished());
    QVERIFY2(next.ExitCode() == 0, (next.Output() + next.Errors()).constData());
}

QTEST_GUILESS_MAIN(CliCallersTest)
#include "tst_clicallers.moc"
