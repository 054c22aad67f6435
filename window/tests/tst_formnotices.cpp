// The lost line told to the desktop, and speechcard --reopen: the real window offscreen on a
// pseudo-terminal whose far end (the card emulator) goes away, a session bus the test starts itself
// (dbus-daemon) and a notification service of its own that records each call; the device's name a
// symbolic link that is pointed at a new pseudo-terminal when the device "comes back".

#include "cardfixture.h"
#include "desktopnotices.h"
#include "formtest.h"
#include "stderrcapture.h"
#include "tracefile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A session bus of the test's own, on a socket in its own folder, and the recording service on it: one
// child (notificationservice.py) that starts the bus itself. Spawned without fork, which
// ThreadSanitizer does not allow once the window's threads run.
class NoticeBus {
public:
    NoticeBus() = default;
    NoticeBus(const NoticeBus&) = delete;
    NoticeBus& operator=(const NoticeBus&) = delete;
    ~NoticeBus() { Stop(); }

    // Starts the bus, and with service the notification service on it. Empty when all went well,
    // otherwise why not.
    QString Start(bool service) {
        if (!m_folder.isValid()) {
            return QStringLiteral("no temporary folder");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            return QStringLiteral("dbus-daemon is not installed (scripts/install-deps installs it)");
        }
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return QStringLiteral("no pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        QByteArray python("/usr/bin/python3");
        QByteArray script(NOTIFICATION_SERVICE);
        QByteArray folder = QFile::encodeName(m_folder.path());
        QByteArray flag("--no-service");
        std::vector<char*> argv{python.data(), script.data(), folder.data()};
        if (!service) {
            argv.push_back(flag.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            ::posix_spawn(&m_pid, python.constData(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            m_pid = 0;
            return QStringLiteral("/usr/bin/python3 cannot be started");
        }
        m_out = out[0];
        m_address = QString::fromUtf8(ReadLine());
        if (!m_address.startsWith(QLatin1String("unix:")) || ReadLine() != "ready") {
            return QStringLiteral("the test's bus or notification service did not start (dbus-daemon, and "
                                  "python3-dbus and python3-gi under /usr/bin/python3; scripts/install-deps "
                                  "installs them)");
        }
        return {};
    }

    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
    }

    [[nodiscard]] QString Address() const { return m_address; }

    // The Notify calls the service has recorded so far, in order.
    [[nodiscard]] QList<QJsonObject> Calls() {
        ReadAvailable(0);
        QList<QJsonObject> calls;
        for (const QByteArray& line : m_received.split('\n')) {
            if (!line.trimmed().isEmpty()) {
                calls << QJsonDocument::fromJson(line).object();
            }
        }
        return calls;
    }

private:
    // Takes what the child has written, waiting up to waitMs for the first of it.
    void ReadAvailable(int waitMs) {
        pollfd ready{m_out, POLLIN, 0};
        while (m_out >= 0 && ::poll(&ready, 1, waitMs) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(m_out, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            m_pending.append(buffer, got);
            waitMs = 0;
        }
        // Whole lines only: the first two are the start's, the rest the calls'.
        const qsizetype end = m_pending.lastIndexOf('\n');
        if (end >= 0 && m_started) {
            m_received += m_pending.left(end + 1);
            m_pending.remove(0, end + 1);
        }
    }

    // One line of the start (the address, then "ready"); empty if none came in time.
    QByteArray ReadLine() {
        QElapsedTimer waited;
        waited.start();
        while (!m_pending.contains('\n') && waited.elapsed() < Patience) {
            ReadAvailable(int(Patience - waited.elapsed()));
        }
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0) {
            return {};
        }
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        m_started = line == "ready";
        return line;
    }

    QTemporaryDir m_folder;
    pid_t m_pid = 0;
    int m_out = -1;
    bool m_started = false;
    QByteArray m_pending;
    QByteArray m_received;
    QString m_address;
};

// Points the link at target, replacing what it pointed at in one step, as a device that comes back.
bool PointLink(const QString& link, const QString& target) {
    const QString fresh = link + QStringLiteral(".new");
    QFile::remove(fresh);
    return QFile::link(target, fresh) &&
           std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}

} // namespace

class TestFormNotices : public FormTest {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void lostLineIsNotifiedToTheDesktop();
    void withoutBusOrServiceNothingElseChanges_data();
    void withoutBusOrServiceNothingElseChanges();
    void lostDeviceThatComesBack_data();
    void lostDeviceThatComesBack();

private:
    NoticeBus m_bus;
    QString m_skip; // why the tests cannot run here, if they cannot
};

void TestFormNotices::initTestCase() {
    m_skip = m_bus.Start(true);
}

void TestFormNotices::cleanupTestCase() {
    m_bus.Stop();
}

void TestFormNotices::lostLineIsNotifiedToTheDesktop() {
    if (!m_skip.isEmpty()) {
        QSKIP(qPrintable(m_skip));
    }
    DesktopNotices notices(m_bus.Address());
    m_form->SetNotices(&notices);
    CardEmulator card(QuickCard());
    QVERIFY(card.OpenPty());
    OpenOn(card);
    const qsizetype before = m_bus.Calls().size();
    card.Hangup();
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.Calls().size() > before, Patience);

    const QJsonObject call = m_bus.Calls().constLast();
    QCOMPARE(call.value("app_name").toString(), QCoreApplication::applicationName());
    QCOMPARE(call.value("summary").toString(), QStringLiteral("串口 %1 已断开").arg(card.PortName()));
    const QStringList body = call.value("body").toString().split(u'\n');
    // How to open it again, then the system's own message on a line of its own.
    QCOMPARE(body.size(), 2);
    QCOMPARE(body.at(0), QStringLiteral("请插好适配器（或重新连接对端），再按“打开串口初始化”重新打开。"));
    QVERIFY2(body.at(1).startsWith(QStringLiteral("系统信息：")) && body.at(1).size() > 5,
             qPrintable(body.at(1)));
    QCOMPARE(call.value("hints").toObject().value("desktop-entry").toString(), QStringLiteral("speechcard"));
    QVERIFY(m_boxes->shown.isEmpty());
    m_form->SetNotices(&m_notices);
}

void TestFormNotices::withoutBusOrServiceNothingElseChanges_data() {
    QTest::addColumn<bool>("bus");
    QTest::newRow("no bus at the address") << false;
    QTest::newRow("a bus without a notification service") << true;
}

void TestFormNotices::withoutBusOrServiceNothingElseChanges() {
    QFETCH(bool, bus);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    NoticeBus bare;
    QString address = QStringLiteral("unix:path=%1").arg(folder.filePath(QStringLiteral("no-bus")));
    if (bus) {
        const QString why = bare.Start(false);
        if (!why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        address = bare.Address();
    }
    DesktopNotices notices(address);
    m_form->SetNotices(&notices);
    const QString tracePath = folder.filePath(QStringLiteral("trace.txt"));
    QString error;
    QVERIFY2(m_form->Trace().Start(tracePath, &error), qPrintable(error));

    CardEmulator card(QuickCard());
    QVERIFY(card.OpenPty());
    OpenOn(card);
    StderrCapture capture;
    QVERIFY(capture.IsCapturing());
    card.Hangup();
    QTRY_VERIFY_WITH_TIMEOUT(!capture.SoFar().isEmpty(), Patience);
    const QString said = QString::fromLocal8Bit(capture.Stop());
    QVERIFY2(said.contains(QStringLiteral(" the line to %1 was lost: ").arg(card.PortName())),
             qPrintable(said));
    QTRY_VERIFY_WITH_TIMEOUT(
        TraceFile::Text(tracePath).contains(QStringLiteral("line lost %1: ").arg(card.PortName())), Patience);
    QVERIFY(m_boxes->shown.isEmpty());

    // The window goes on: a new line opens and carries a text.
    CardEmulator next(QuickCard());
    QVERIFY(next.OpenPty());
    OpenOn(next);
    Queue(QStringLiteral("a"));
    QTRY_COMPARE_WITH_TIMEOUT(Texts(next), QList<QByteArray>{"a"}, Patience);
    m_form->SetNotices(&m_notices);
}

// Impostors: something that is no serial device, briefly under the watched name before the device.
enum class Impostor { None, Fifo, File };

void TestFormNotices::lostDeviceThatComesBack_data() {
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<int>("impostor");
    QTest::newRow("--reopen: opened again once the name leads to a device again")
        << true << int(Impostor::None);
    QTest::newRow("without it: nothing opened by itself") << false << int(Impostor::None);
    // The re-open that fails is said in a notice and the trace, never in a box that waits for an answer,
    // and the watch goes on: the real device coming back later is opened.
    QTest::newRow("--reopen: a FIFO under the name first") << true << int(Impostor::Fifo);
    QTest::newRow("--reopen: a regular file under the name first") << true << int(Impostor::File);
}

void TestFormNotices::lostDeviceThatComesBack() {
    QFETCH(bool, reopen);
    QFETCH(int, impostor);
    if (!m_skip.isEmpty()) {
        QSKIP(qPrintable(m_skip));
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DesktopNotices notices(m_bus.Address());
    m_form->SetNotices(&notices);
    m_form->SetReopen(reopen);
    const QString tracePath = folder.filePath(QStringLiteral("trace.txt"));
    QString error;
    QVERIFY2(m_form->Trace().Start(tracePath, &error), qPrintable(error));

    // Both lines made first, so the second is a pseudo-terminal of another number.
    CardEmulator first(QuickCard());
    CardEmulator again(QuickCard());
    QVERIFY(first.OpenPty());
    QVERIFY(again.OpenPty());
    const QString link = folder.filePath(QStringLiteral("card"));
    QVERIFY(PointLink(link, first.PortName()));
    OpenOnPort(link);
    const qsizetype before = m_bus.Calls().size();

    // The name goes first, as a device node goes with its adapter: the number of a pseudo-terminal that
    // has been let go is the next one any process gets, and the link would lead to another test's line.
    QVERIFY(QFile::remove(link));
    first.Hangup();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Comm1->IsLineFailed(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(m_bus.Calls().size(), before + 1, Patience);
    const QJsonObject lost = m_bus.Calls().constLast();
    QCOMPARE(lost.value("summary").toString(), QStringLiteral("串口 %1 已断开").arg(link));
    QCOMPARE(lost.value("body").toString().section(u'\n', 0, 0),
             reopen ? QStringLiteral("设备重新出现后，本程序会自动重新打开它。")
                    : QStringLiteral("请插好适配器（或重新连接对端），再按“打开串口初始化”重新打开。"));

    qsizetype said = before + 1;
    if (impostor != int(Impostor::None)) {
        const QString path = folder.filePath(QStringLiteral("impostor"));
        if (impostor == int(Impostor::Fifo)) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(PointLink(link, path));
        ++said;
        QTRY_COMPARE_WITH_TIMEOUT(m_bus.Calls().size(), said, Patience);
        QCOMPARE(m_bus.Calls().constLast().value("summary").toString(),
                 QStringLiteral("串口 %1 未能重新打开").arg(link));
        QVERIFY(m_bus.Calls().constLast().value("body").toString().contains(QStringLiteral("继续等待")));
        QVERIFY(m_boxes->shown.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(TraceFile::Text(tracePath).contains(QLatin1String("port open failed")),
                                 Patience);
        // Several looks while the impostor stays: said once, not at every look.
        QTest::qWait(ReopenWatch::PollMs * 4);
        QCOMPARE(m_bus.Calls().size(), said);
    }
    QVERIFY(PointLink(link, again.PortName()));
    if (!reopen) {
        // Several looks' worth of time: a watch that was on would have opened it by now.
        QTest::qWait(ReopenWatch::PollMs * 8);
        QVERIFY(m_form->Comm1->IsLineFailed());
        QCOMPARE(m_bus.Calls().size(), before + 1);
        QVERIFY(!TraceFile::Text(tracePath).contains(QLatin1String("device back")));
        QVERIFY(m_boxes->shown.isEmpty());
        m_form->SetNotices(&m_notices);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Comm1->IsStarted() && !m_form->Comm1->IsLineFailed(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(m_bus.Calls().size(), said + 1, Patience);
    const QJsonObject back = m_bus.Calls().constLast();
    QCOMPARE(back.value("summary").toString(), QStringLiteral("串口 %1 已重新打开").arg(link));
    QCOMPARE(back.value("body").toString(),
             QStringLiteral("断开的设备 %1 又出现了，已像按下“打开串口初始化”一样重新打开。").arg(link));
    QCOMPARE(m_form->ComboBox1->currentText(), link);
    QVERIFY(m_boxes->shown.isEmpty());
    // Opened as the button opens it: the trace says so, and the new line carries the next text.
    QTRY_VERIFY_WITH_TIMEOUT(
        TraceFile::Text(tracePath).contains(QStringLiteral("device back %1, opening it again\n").arg(link)),
        Patience);
    const QString trace = TraceFile::Text(tracePath);
    QVERIFY2(trace.indexOf(QLatin1String("port opened"), trace.indexOf(QLatin1String("device back"))) > 0,
             qPrintable(trace));
    Queue(QStringLiteral("a"));
    QTRY_COMPARE_WITH_TIMEOUT(Texts(again), QList<QByteArray>{"a"}, Patience);
    m_form->SetNotices(&m_notices);
}

QTEST_MAIN(TestFormNotices)
#include "tst_formnotices.moc"
