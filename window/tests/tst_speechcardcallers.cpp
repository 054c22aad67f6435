// The built window program started the odd ways callers start it: standard streams closed, a standard
// error nobody reads, nohup's ignored hang-up, a flood of signals to end. A child of its own on the
// offscreen platform.

#include "closedstreams.h"
#include "spawnedprogram.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Patience = 30000; // ms: generous, for a loaded machine under sanitizers

SpawnedProgram::Setup OffscreenSetup() {
    SpawnedProgram::Setup setup;
    setup.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return setup;
}

// Until it watches the signals to end, one would end it by its default action: not what is tested.
bool WaitWatching(SpawnedProgram& program) {
    return QTest::qWaitFor(
        [&] { return program.Ended() || (program.SignalMask("SigCgt") & SpawnedProgram::Bit(SIGTERM)) != 0; },
        Patience);
}

bool WaitEnded(SpawnedProgram& program) {
    return QTest::qWaitFor([&] { return program.Ended(); }, Patience);
}

QString Name(int signalNumber) {
    return QStringLiteral("SIG") + QString::fromLatin1(::sigabbrev_np(signalNumber));
}

QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestSpeechcardCallers : public QObject {
    Q_OBJECT
private slots:
    void aFloodOfSignalsEndsItOnceCleanly_data();
    void aFloodOfSignalsEndsItOnceCleanly();
    void nohupKeepsTheHangUpIgnored();
    void standardErrorNobodyReads_data();
    void standardErrorNobodyReads();
    void closedStandardStreamsAreFilled_data();
    void closedStandardStreamsAreFilled();
};

void TestSpeechcardCallers::aFloodOfSignalsEndsItOnceCleanly_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<int>>("repeats");

    QTest::newRow("200 SIGTERMs") << SIGTERM << QList<int>(199, SIGTERM);
    QTest::newRow("SIGINT, then 200 SIGTERMs") << SIGINT << QList<int>(200, SIGTERM);
    QTest::newRow("a hang-up, then Ctrl-C again and again") << SIGHUP << QList<int>(50, SIGINT);
}

// Repeats while the window closes are taken as the first: the clean end runs to its end and the program
// ends by the first signal.
void TestSpeechcardCallers::aFloodOfSignalsEndsItOnceCleanly() {
    QFETCH(int, first);
    QFETCH(QList<int>, repeats);

    QTemporaryFile errors;
    QVERIFY(errors.open());
    SpawnedProgram::Setup setup = OffscreenSetup();
    setup.streams[2] = errors.handle();
    SpawnedProgram program(QStringLiteral(SPEECHCARD_PROGRAM), setup);
    QVERIFY(program.Pid() > 0);
    QVERIFY(WaitWatching(program));
    QVERIFY2(!program.Ended(), qPrintable(program.Described()));

    QCOMPARE(::kill(program.Pid(), first), 0);
    // Taken, so that the repeats come while it ends rather than merge with the first.
    QVERIFY(QTest::qWaitFor([&] { return program.SignalMask("ShdPnd") == 0; }, Patience));
    for (const int signalNumber : repeats) {
        QCOMPARE(::kill(program.Pid(), signalNumber), 0);
    }
    QVERIFY(WaitEnded(program));
    QCOMPARE(program.Described(), QStringLiteral("killed by %1").arg(Name(first)));
    const QString said = ReadAll(errors.fileName());
    QVERIFY2(
        said.contains(QStringLiteral("ended by %1, after closing the window and its port").arg(Name(first))),
        qPrintable(said));
    QCOMPARE(said.count(QStringLiteral("ended by")), 1);
}

// Under nohup the hang-up is not for this program: it keeps it ignored and ends on the next signal.
void TestSpeechcardCallers::nohupKeepsTheHangUpIgnored() {
    QTemporaryFile errors;
    QVERIFY(errors.open());
    SpawnedProgram::Setup setup = OffscreenSetup();
    setup.streams[2] = errors.handle();
    setup.ignoredSignals = {SIGHUP};
    SpawnedProgram program(QStringLiteral(SPEECHCARD_PROGRAM), setup);
    QVERIFY(program.Pid() > 0);
    QVERIFY(WaitWatching(program));
    QVERIFY(program.SignalMask("SigIgn") & SpawnedProgram::Bit(SIGHUP));
    QCOMPARE(program.SignalMask("SigCgt") & SpawnedProgram::Bit(SIGHUP), quint64(0));

    QCOMPARE(::kill(program.Pid(), SIGHUP), 0);
    QCOMPARE(::kill(program.Pid(), SIGTERM), 0);
    QVERIFY(WaitEnded(program));
    QCOMPARE(program.Described(), QStringLiteral("killed by SIGTERM"));
    const QString said = ReadAll(errors.fileName());
    QVERIFY2(said.contains(QStringLiteral("ended by SIGTERM")), qPrintable(said));
}

void TestSpeechcardCallers::standardErrorNobodyReads_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("the window alone") << QStringList();
    QTest::newRow("with the trace on it (--trace -)") << QStringList{"--trace", "-"};
}

// Its messages fail with EPIPE and are lost; the window lives on and ends as asked.
void TestSpeechcardCallers::standardErrorNobodyReads() {
    QFETCH(QStringList, arguments);

    int pipe[2] = {-1, -1};
    QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[0]);
    const auto closeWrite = qScopeGuard([&] { ::close(pipe[1]); });
    SpawnedProgram::Setup setup = OffscreenSetup();
    setup.arguments = arguments;
    setup.streams[2] = pipe[1];
    SpawnedProgram program(QStringLiteral(SPEECHCARD_PROGRAM), setup);
    QVERIFY(program.Pid() > 0);
    QVERIFY(WaitWatching(program));
    QVERIFY2(!program.Ended(), qPrintable(program.Described()));
    QCOMPARE(::kill(program.Pid(), SIGTERM), 0);
    QVERIFY(WaitEnded(program));
    QCOMPARE(program.Described(), QStringLiteral("killed by SIGTERM"));
}

void TestSpeechcardCallers::closedStandardStreamsAreFilled_data() {
    ClosedStreams::AddRows(false);
}

// A closed standard stream's number is the next one a file gets: the trace, the port or its lock must
// never be it.
void TestSpeechcardCallers::closedStandardStreamsAreFilled() {
    QFETCH(QList<int>, closed);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString trace = folder.filePath(QStringLiteral("trace.txt"));
    SpawnedProgram::Setup setup = OffscreenSetup();
    setup.arguments = QStringList{"--trace", trace};
    ClosedStreams::Close(setup, closed);
    SpawnedProgram program(QStringLiteral(SPEECHCARD_PROGRAM), setup);
    QVERIFY(program.Pid() > 0);
    QVERIFY(WaitWatching(program));
    QVERIFY2(!program.Ended(), qPrintable(program.Described()));
    QCOMPARE(ClosedStreams::HeldInstead(program, closed), ClosedStreams::Filled(closed));
    QCOMPARE(::kill(program.Pid(), SIGTERM), 0);
    QVERIFY(WaitEnded(program));
    QCOMPARE(program.Described(), QStringLiteral("killed by SIGTERM"));
    QVERIFY(QFile::exists(trace));
}

QTEST_GUILESS_MAIN(TestSpeechcardCallers)
#include "tst_speechcardcallers.moc"
