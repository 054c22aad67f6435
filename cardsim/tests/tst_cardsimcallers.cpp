// cardsim started the odd ways callers start it: standard streams closed, nohup's ignored hang-up,
// signals again and again. A child of its own on a pseudo-terminal pair it makes itself.

#include "closedstreams.h"
#include "endsignal.h"
#include "spawnedprogram.h"

#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Patience = 30000; // ms: generous, for a loaded machine under sanitizers

// The report on a pipe of the test's.
class Report {
public:
    Report() { m_ready = ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) == 0; }
    ~Report() {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    [[nodiscard]] bool IsReady() const { return m_ready; }
    [[nodiscard]] int WriteEnd() const { return m_pipe[1]; }
    // Once the child has its copy: the pipe ends when the child does.
    void CloseWriteEnd() {
        ::close(m_pipe[1]);
        m_pipe[1] = -1;
    }
    [[nodiscard]] const QByteArray& Said() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(m_pipe[0], buffer, sizeof buffer)) > 0) {
            m_said.append(buffer, got);
        }
        return m_said;
    }
    [[nodiscard]] bool WaitToSay(const QByteArray& piece) {
        return QTest::qWaitFor([&] { return Said().contains(piece); }, Patience);
    }

private:
    bool m_ready = false;
    int m_pipe[2] = {-1, -1};
    QByteArray m_said;
};

bool WaitEnded(SpawnedProgram& program, int timeoutMs = Patience) {
    return QTest::qWaitFor([&] { return program.Ended(); }, timeoutMs);
}

// SIGTERM to the card (again under ThreadSanitizer while it has not ended: EndSignal).
bool AskToEnd(SpawnedProgram& program) {
    return EndSignal::Send(program.Pid(), SIGTERM, [&program](int ms) { return WaitEnded(program, ms); });
}

// Whether the child holds a pseudo-terminal's multiplexer (its side of the pair) on some descriptor.
bool HoldsPty(const SpawnedProgram& program) {
    for (int fd = 0; fd < 64; ++fd) {
        if (program.Descriptor(fd) == QLatin1String("/dev/ptmx")) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestCardSimCallers : public QObject {
    Q_OBJECT
private slots:
    void closedStandardStreamsAreFilled_data();
    void closedStandardStreamsAreFilled();
    void nohupKeepsTheHangUpIgnored();
    void repeatsWhileItStopsAreOne();
};

void TestCardSimCallers::closedStandardStreamsAreFilled_data() {
    ClosedStreams::AddRows(false);
}

// Its pseudo-terminal must never take a standard stream's number, or its messages go onto the line.
void TestCardSimCallers::closedStandardStreamsAreFilled() {
    QFETCH(QList<int>, closed);

    SpawnedProgram::Setup setup;
    ClosedStreams::Close(setup, closed);
    SpawnedProgram card(QStringLiteral(CARDSIM_PROGRAM), setup);
    QVERIFY(card.Pid() > 0);
    QVERIFY(QTest::qWaitFor([&] { return card.Ended() || HoldsPty(card); }, Patience));
    QVERIFY2(!card.Ended(), qPrintable(card.Described()));
    QCOMPARE(ClosedStreams::HeldInstead(card, closed), ClosedStreams::Filled(closed));
    QVERIFY(AskToEnd(card));
    QVERIFY(WaitEnded(card));
    QCOMPARE(card.Described(), QStringLiteral("exit 0"));
}

// Under nohup the hang-up is not for the card: it answers on until the next signal.
void TestCardSimCallers::nohupKeepsTheHangUpIgnored() {
    Report report;
    QVERIFY(report.IsReady());
    SpawnedProgram::Setup setup;
    setup.streams[1] = report.WriteEnd();
    setup.ignoredSignals = {SIGHUP};
    SpawnedProgram card(QStringLiteral(CARDSIM_PROGRAM), setup);
    QVERIFY(card.Pid() > 0);
    report.CloseWriteEnd();
    QVERIFY2(report.WaitToSay("card ready on"), report.Said().constData());
    QVERIFY(card.SignalMask("SigIgn") & SpawnedProgram::Bit(SIGHUP));
    QCOMPARE(card.SignalMask("SigCgt") & SpawnedProgram::Bit(SIGHUP), quint64(0));
    QCOMPARE(::kill(card.Pid(), SIGHUP), 0);
    QVERIFY(AskToEnd(card));
    QVERIFY(WaitEnded(card));
    QCOMPARE(card.Described(), QStringLiteral("exit 0"));
    QVERIFY2(report.WaitToSay("stopped by SIGTERM"), report.Said().constData());
    QVERIFY(!report.Said().contains("SIGHUP"));
}

// One stop, said once, however many signals come while it lets the line go.
void TestCardSimCallers::repeatsWhileItStopsAreOne() {
    Report report;
    QVERIFY(report.IsReady());
    SpawnedProgram::Setup setup;
    setup.streams[1] = report.WriteEnd();
    SpawnedProgram card(QStringLiteral(CARDSIM_PROGRAM), setup);
    QVERIFY(card.Pid() > 0);
    report.CloseWriteEnd();
    QVERIFY2(report.WaitToSay("card ready on"), report.Said().constData());
    for (int i = 0; i < 100; ++i) {
        QCOMPARE(::kill(card.Pid(), i % 2 == 0 ? SIGINT : SIGTERM), 0);
    }
    QVERIFY(WaitEnded(card));
    QCOMPARE(card.Described(), QStringLiteral("exit 0"));
    QTRY_COMPARE_WITH_TIMEOUT(report.Said().count("stopped by"), 1, Patience);
    // Whichever came first (two threads may each take one at the same moment).
    QVERIFY2(report.Said().contains("stopped by SIGINT") || report.Said().contains("stopped by SIGTERM"),
             report.Said().constData());
}

QTEST_GUILESS_MAIN(TestCardSimCallers)
#include "tst_cardsimcallers.moc"
