// How the program ends: its window closed or a signal to end, with a frame held in the writer by the
// card's XOFF; and the built program ending on each signal.

#include "Unit1.h"
#include "cardfixture.h"
#include "formtest.h"
#include "stderrcapture.h"
#include "stopsignals.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char Xon = 0x11;

// The settings a close must put back, field by field (the structure has padding and private fields).
bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// Whether the process has handlers for all three signals to end (its SigCgt mask says so).
bool CatchesEndSignals(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            const quint64 caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
            const auto bit = [](int signalNumber) { return quint64(1) << (signalNumber - 1); };
            const quint64 wanted = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);
            return (caught & wanted) == wanted;
        }
    }
    return false;
}

// The built program as a child on the offscreen platform, its standard error into a file. Killed and
// reaped if the test leaves it running.
class Child {
public:
    Child(const QString& program, int errorFd) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QByteArrayList storage;
        for (const QString& entry : environment.toStringList()) {
            storage.append(entry.toLocal8Bit());
        }
        std::vector<char*> envp;
        for (QByteArray& entry : storage) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        QByteArray path = program.toLocal8Bit();
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
        if (posix_spawn(&m_pid, path.constData(), &actions, nullptr, argv, envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] pid_t Pid() const { return m_pid; }
    // True once it has ended; status is waitpid's.
    [[nodiscard]] bool Ended(int& status) {
        if (!m_reaped && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
        }
        return m_reaped;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

} // namespace

class TestFormEnding : public FormTest {
    Q_OBJECT
private slots:

    void endingWithAFrameHeldByXoff_data();
    void endingWithAFrameHeldByXoff();
    void programEndsOnSignal_data();
    void programEndsOnSignal();
};

void TestFormEnding::endingWithAFrameHeldByXoff_data() {
    QTest::addColumn<int>("signalNumber"); // 0: the window is closed
    QTest::newRow("window closed") << 0;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestFormEnding::endingWithAFrameHeldByXoff() {
    QFETCH(int, signalNumber);
    CardOptions options;
    options.xoffMs = 600000; // not released while the test runs
    CardEmulator card(options);
    QVERIFY(card.OpenPty());
    // The device as a shell would leave it, seen through a descriptor of the test's own: the program's
    // close must put these settings back.
    const int own = ::open(QFile::encodeName(card.PortName()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(own >= 0);
    termios found{};
    QVERIFY(::tcgetattr(own, &found) == 0);
    found.c_iflag |= ICRNL;
    found.c_oflag |= OPOST | ONLCR;
    found.c_lflag |= ICANON | ECHO | ISIG;
    cfsetispeed(&found, B4800);
    cfsetospeed(&found, B4800);
    QVERIFY(::tcsetattr(own, TCSANOW, &found) == 0);
    QVERIFY(::tcgetattr(own, &found) == 0);

    // The test answers for the card, "A" and then "O" once the "A" has been read: sent by the card itself
    // 300 ms apart, a loaded machine can read them as one reply, "AO", which leaves the gate closed.
    card.SetAutoReply(false);
    OpenOn(card);
    Queue("aaa");
    Queue("bbb");
    Queue("ccc");
    QTRY_COMPARE_WITH_TIMEOUT(card.Frames().size(), 1, Patience);
    card.Send("A");
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Speech().LastReply(), QByteArray("A"), Patience);
    card.Send("O");
    // "aaa" went; the card's "O" opened the gate while its XOFF stands, so "bbb" waits in the writer
    // and "ccc" in the queue.
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Memo1->LogText().contains(FrameEcho("bbb")), Patience);
    QTest::qWait(300);
    QVERIFY(m_form->Comm1->IsWriting());
    QCOMPARE(Texts(card), QList<QByteArray>{"aaa"});

    bool shownOverTheWindow = false;
    m_boxes->whileShowing = [&](const QString&) { shownOverTheWindow = m_form->isVisible(); };
    StderrCapture errors;
    QVERIFY(errors.IsCapturing());
    QElapsedTimer took;
    took.start();
    if (signalNumber == 0) {
        QVERIFY(m_form->close());
    } else {
        // Wired as the program's entry wires it, less the application's exit.
        StopSignals watcher;
        QVERIFY(watcher.WatchEndRequests());
        connect(&watcher, &StopSignals::Caught, m_form.get(), [this](int) { m_form->EndOnSignal(); });
        QCOMPARE(::kill(::getpid(), signalNumber), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isVisible(), Patience);
    }
    qInfo("the window ended %lld ms after the request", took.elapsed());
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_form->Comm1->IsStarted());

    // Reported: by the box over the window when a user closed it, on standard error always.
    const QString said = QString::fromLocal8Bit(errors.Stop());
    QVERIFY2(said.contains(QStringLiteral("9 of the 9 bytes of the frame for the text “bbb”")) &&
                 said.contains(QStringLiteral("will not be sent")),
             qPrintable(said));
    // The text that never had a frame is lost with the program too, and said so.
    QVERIFY2(said.contains(QStringLiteral("ending with texts still waiting in the queue, not sent: 1")),
             qPrintable(said));
    if (signalNumber == 0) {
        QCOMPARE(m_boxes->Kinds(), QStringList{QStringLiteral("send failed")});
        const QString reason = m_boxes->shown.at(0).reason;
        QVERIFY2(reason.contains(QStringLiteral("“bbb”")) && reason.contains(QStringLiteral("程序即将退出")),
                 qPrintable(reason));
        QVERIFY(shownOverTheWindow);
    } else {
        QVERIFY(m_boxes->shown.isEmpty());
    }

    // The device as it was found, free for the next program (no lock left), and the cut frame never
    // comes out even once the card lets the line go.
    termios now{};
    QVERIFY(::tcgetattr(own, &now) == 0);
    ::close(own);
    QVERIFY(SameLine(now, found));
    TComm next;
    next.SetCommName(card.PortName());
    QVERIFY_THROWS_NO_EXCEPTION(next.StartPort());
    card.Send(QByteArray(1, Xon));
    QTest::qWait(500);
    QCOMPARE(Texts(card), QList<QByteArray>{"aaa"});
}

void TestFormEnding::programEndsOnSignal_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << SIGTERM << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << SIGINT << QStringLiteral("SIGINT");
    QTest::newRow("SIGHUP") << SIGHUP << QStringLiteral("SIGHUP");
}

void TestFormEnding::programEndsOnSignal() {
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    QTemporaryFile errors;
    QVERIFY(errors.open());
    Child program(QStringLiteral(SPEECHCARD_PROGRAM), errors.handle());
    QVERIFY(program.Pid() > 0);
    // Until it watches the signals, one would end it by its default action: not what is tested.
    QVERIFY2(QTest::qWaitFor([&] { return CatchesEndSignals(program.Pid()); }, Patience),
             "the program never caught SIGTERM, SIGINT and SIGHUP");
    QElapsedTimer took;
    took.start();
    QCOMPARE(::kill(program.Pid(), signalNumber), 0);
    int status = 0;
    QVERIFY(QTest::qWaitFor([&] { return program.Ended(status); }, Patience));
    qInfo("%s: ended %lld ms after the signal", qPrintable(name), took.elapsed());
    // Ended by the signal itself once clean, so that its parent sees which one ended it.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signalNumber);
    QFile written(errors.fileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(written.readAll());
    QVERIFY2(said.contains(QStringLiteral("ended by %1, after closing the window").arg(name)),
             qPrintable(said));
}

QTEST_MAIN(TestFormEnding)
#include "tst_formending.moc"
