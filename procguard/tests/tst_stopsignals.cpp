// The signal watcher as the programs use it, in a child of its own that the test signals: one end
// however many signals come, ignores it was started with kept, and an end at once once the clean-up has
// had its time.

#include "spawnedprogram.h"
#include "stopsignals.h"

#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Patience = 30000; // ms: generous, for a loaded machine under sanitizers
// A grace no test run comes near, so that the rows about repeats never depend on how fast they go.
constexpr int EndlessGraceMs = 600000;

QString Name(int signalNumber) {
    return StopSignals::Name(signalNumber);
}

// The child with its standard input and output on pipes of the test's.
class Child {
public:
    explicit Child(int graceMs, const QList<int>& ignored = {}) {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        m_ready = ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC | O_NONBLOCK) == 0;
        if (!m_ready) {
            return;
        }
        SpawnedProgram::Setup setup;
        setup.arguments = QStringList{QString::number(graceMs)};
        setup.streams = {in[0], out[1], SpawnedProgram::Inherit};
        setup.ignoredSignals = ignored;
        m_program = std::make_unique<SpawnedProgram>(QStringLiteral(CHILD_PROGRAM), setup);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = out[0];
    }
    ~Child() {
        ::close(m_input);
        ::close(m_output);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool IsReady() const { return m_ready && m_program->Pid() > 0; }
    [[nodiscard]] SpawnedProgram& Program() { return *m_program; }
    [[nodiscard]] bool Send(int signalNumber) const { return ::kill(m_program->Pid(), signalNumber) == 0; }
    // Everything it has said so far.
    [[nodiscard]] const QByteArray& Said() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(m_output, buffer, sizeof buffer)) > 0) {
            m_said.append(buffer, got);
        }
        return m_said;
    }
    [[nodiscard]] bool WaitToSay(const QByteArray& line) {
        return QTest::qWaitFor([&] { return Said().contains(line + '\n'); }, Patience);
    }
    // Every signal sent to it has reached its handler (or its ignore).
    [[nodiscard]] bool WaitNonePending() {
        return QTest::qWaitFor(
            [&] { return m_program->SignalMask("ShdPnd") == 0 && m_program->SignalMask("SigPnd") == 0; },
            Patience);
    }
    // Lets the clean-up finish.
    [[nodiscard]] bool FinishCleanUp() const { return ::write(m_input, "\n", 1) == 1; }
    [[nodiscard]] bool WaitEnded() {
        return QTest::qWaitFor([&] { return m_program->Ended(); }, Patience);
    }

private:
    bool m_ready = false;
    std::unique_ptr<SpawnedProgram> m_program;
    int m_input = -1;
    int m_output = -1;
    QByteArray m_said;
};

int g_handled = 0;
void Handler(int signalNumber) {
    g_handled = signalNumber;
}

} // namespace

class TestStopSignals : public QObject {
    Q_OBJECT
private slots:
    void repeatsDuringTheCleanUpAreOne_data();
    void repeatsDuringTheCleanUpAreOne();
    void aSignalAfterTheGraceEndsAtOnce_data();
    void aSignalAfterTheGraceEndsAtOnce();
    void inheritedIgnoresAreKept_data();
    void inheritedIgnoresAreKept();
    void theEndPutsBackWhatItFound();
};

void TestStopSignals::repeatsDuringTheCleanUpAreOne_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<int>>("repeats");

    QTest::newRow("a flood of 200 SIGTERMs") << SIGTERM << QList<int>(200, SIGTERM);
    QTest::newRow("Ctrl-C pressed again and again") << SIGINT << QList<int>(20, SIGINT);
    QTest::newRow("SIGINT, then a flood of SIGTERMs") << SIGINT << QList<int>(200, SIGTERM);
    QTest::newRow("a hang-up, then each of the others") << SIGHUP << QList<int>{SIGINT, SIGTERM, SIGHUP};
}

void TestStopSignals::repeatsDuringTheCleanUpAreOne() {
    QFETCH(int, first);
    QFETCH(QList<int>, repeats);

    Child child(EndlessGraceMs);
    QVERIFY(child.IsReady());
    QVERIFY2(child.WaitToSay("watching"), child.Said().constData());
    QVERIFY(child.Send(first));
    QVERIFY2(child.WaitToSay("caught " + Name(first).toLatin1()), child.Said().constData());
    for (const int signalNumber : repeats) {
        QVERIFY(child.Send(signalNumber));
    }
    QVERIFY(child.WaitNonePending());
    QVERIFY2(!child.Program().Ended(), qPrintable(child.Program().Described()));
    QVERIFY(child.FinishCleanUp());
    QVERIFY(child.WaitEnded());

    // One end, after the whole clean-up, by the signal that asked for it.
    QCOMPARE(child.Said(), "watching\ncaught " + Name(first).toLatin1() + "\ncleaned\n");
    QVERIFY2(WIFSIGNALED(child.Program().Status()), qPrintable(child.Program().Described()));
    QCOMPARE(WTERMSIG(child.Program().Status()), first);
}

void TestStopSignals::aSignalAfterTheGraceEndsAtOnce_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("then");

    QTest::newRow("the same again") << SIGTERM << SIGTERM;
    QTest::newRow("another") << SIGTERM << SIGINT;
    QTest::newRow("Ctrl-C, then a hang-up") << SIGINT << SIGHUP;
}

void TestStopSignals::aSignalAfterTheGraceEndsAtOnce() {
    QFETCH(int, first);
    QFETCH(int, then);

    constexpr int graceMs = 200;
    Child child(graceMs);
    QVERIFY(child.IsReady());
    QVERIFY2(child.WaitToSay("watching"), child.Said().constData());
    QVERIFY(child.Send(first));
    QVERIFY2(child.WaitToSay("caught " + Name(first).toLatin1()), child.Said().constData());
    // The clean-up hangs (it waits for a line that never comes) well past the grace.
    QTest::qWait(5 * graceMs);
    QVERIFY(child.Send(then));
    QVERIFY(child.WaitEnded());
    QVERIFY2(WIFSIGNALED(child.Program().Status()), qPrintable(child.Program().Described()));
    QCOMPARE(WTERMSIG(child.Program().Status()), then);
    QVERIFY(!child.Said().contains("cleaned"));
}

void TestStopSignals::inheritedIgnoresAreKept_data() {
    QTest::addColumn<QList<int>>("ignored");

    QTest::newRow("nohup: SIGHUP") << QList<int>{SIGHUP};
    QTest::newRow("a script's background job: SIGINT") << QList<int>{SIGINT};
    QTest::newRow("both") << QList<int>{SIGHUP, SIGINT};
}

void TestStopSignals::inheritedIgnoresAreKept() {
    QFETCH(QList<int>, ignored);

    Child child(EndlessGraceMs, ignored);
    QVERIFY(child.IsReady());
    QVERIFY2(child.WaitToSay("watching"), child.Said().constData());
    quint64 ignoredBits = 0;
    for (const int signalNumber : ignored) {
        QVERIFY2(child.Said().contains("kept " + Name(signalNumber).toLatin1() + " ignored"),
                 child.Said().constData());
        ignoredBits |= SpawnedProgram::Bit(signalNumber);
    }
    QCOMPARE(child.Program().SignalMask("SigIgn") & ignoredBits, ignoredBits);
    QCOMPARE(child.Program().SignalMask("SigCgt") & ignoredBits, quint64(0));
    QVERIFY(child.Program().SignalMask("SigCgt") & SpawnedProgram::Bit(SIGTERM));

    // The ignored ones do nothing; the first watched one is the end.
    for (const int signalNumber : ignored) {
        QVERIFY(child.Send(signalNumber));
    }
    QVERIFY(child.WaitNonePending());
    QVERIFY(child.Send(SIGTERM));
    QVERIFY2(child.WaitToSay("caught SIGTERM"), child.Said().constData());
    QVERIFY(child.FinishCleanUp());
    QVERIFY(child.WaitEnded());
    QVERIFY(!child.Said().contains("caught SIGHUP") && !child.Said().contains("caught SIGINT"));
    QCOMPARE(WTERMSIG(child.Program().Status()), SIGTERM);
}

// A watcher in a process that had its own handler gives it back at its end (the window's tests make
// one watcher after another in one process); once it has caught one, the program is ending, and
// repeats until it has are still taken as that one.
void TestStopSignals::theEndPutsBackWhatItFound() {
    struct sigaction own = {};
    own.sa_handler = Handler;
    sigemptyset(&own.sa_mask);
    QCOMPARE(::sigaction(SIGHUP, &own, nullptr), 0);
    {
        StopSignals watcher;
        QVERIFY(watcher.Watch({SIGHUP}));
        struct sigaction during = {};
        QCOMPARE(::sigaction(SIGHUP, nullptr, &during), 0);
        QVERIFY(during.sa_handler != Handler);
    }
    struct sigaction after = {};
    QCOMPARE(::sigaction(SIGHUP, nullptr, &after), 0);
    QVERIFY(after.sa_handler == Handler);
    QCOMPARE(::kill(::getpid(), SIGHUP), 0);
    QCOMPARE(g_handled, SIGHUP);

    g_handled = 0;
    {
        StopSignals watcher(nullptr, EndlessGraceMs);
        QVERIFY(watcher.Watch({SIGHUP}));
        int caught = 0;
        connect(&watcher, &StopSignals::Caught, this, [&caught](int signalNumber) { caught = signalNumber; });
        QCOMPARE(::kill(::getpid(), SIGHUP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(caught, SIGHUP, Patience);
    }
    QCOMPARE(::kill(::getpid(), SIGHUP), 0);
    QCOMPARE(g_handled, 0);
}

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
