// Opening a port: why it is refused, and that it never takes a device from another program, whatever
// the device's spelling, nor opens the program's own terminal. Pseudo-terminals stand for the ports; other
// programs are portprobe processes; unprivileged cases run as "nobody" (through setpriv) when this is root.

#include "opener.h"
#include "ptypair.h"
#include "systemconsole.h"
#include "tcomm.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <utime.h>

namespace {

// Skips the case when it is to run unprivileged and this root process cannot switch to such a user.
#define SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(unprivileged)                                                      \
    do {                                                                                                     \
        QString whyNot;                                                                                      \
        if ((unprivileged) && ::geteuid() == 0 && !NobodyUser(&whyNot)) {                                    \
            QSKIP(qPrintable(whyNot));                                                                       \
        }                                                                                                    \
    } while (false)

// The lock folder Qt SerialPort and terminal programs use here.
QString LockFolder() {
    return QFileInfo(QStringLiteral("/var/lock")).isDir() ? QStringLiteral("/var/lock")
                                                          : QStringLiteral("/run/lock");
}

// The lock file of a device, worked out here on its own: "/dev/pts/5" is locked as "LCK..pts_5".
QString LockPathOf(const QString& device) {
    QString name = device.mid(int(qstrlen("/dev/")));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return LockFolder() + QStringLiteral("/LCK..") + name;
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// A lock file put where another program would have put it; removed at the end of the case (the pty's
// number is the run's own while the pty lives, so no other test meets it).
class PlantedLock {
public:
    PlantedLock(const QString& path, const QByteArray& content, qint64 ageSeconds, uid_t owner)
        : m_path(path) {
        QFile file(path);
        m_ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
        file.close();
        const qint64 when = QDateTime::currentSecsSinceEpoch() - ageSeconds;
        const utimbuf times{time_t(when), time_t(when)};
        const QByteArray name = QFile::encodeName(path);
        m_ok = m_ok && ::utime(name.constData(), &times) == 0;
        m_ok = m_ok && (owner == ::geteuid() || ::chown(name.constData(), owner, owner) == 0);
    }
    ~PlantedLock() { QFile::remove(m_path); }
    PlantedLock(const PlantedLock&) = delete;
    PlantedLock& operator=(const PlantedLock&) = delete;

    [[nodiscard]] bool IsOk() const { return m_ok; }

private:
    QString m_path;
    bool m_ok = false;
};

// The user an unprivileged case's files belong to.
uid_t UnprivilegedUid() {
    QString whyNot;
    const auto user = NobodyUser(&whyNot);
    return ::geteuid() != 0 || !user ? ::geteuid() : user->uid;
}

// Lets anyone open the pseudo-terminal, as a user's own serial adapter would be open to them.
bool OpenToAll(const PtyPair& pty) {
    return ::chmod(QFile::encodeName(pty.SlaveName()).constData(), 0666) == 0;
}

// Whether the device is locked (flock) by someone, asked by trying to lock it through a descriptor of our
// own.
bool IsFlocked(const QString& device) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return errno == EBUSY;
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

bool IsExclusive(const QString& device) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = 0;
    if (fd >= 0) {
        (void)::ioctl(fd, TIOCGEXCL, &exclusive);
        ::close(fd);
    }
    return exclusive != 0;
}

// Starts the port; false (with the reason shown) when it is refused.
bool Started(TComm& comm) {
    try {
        comm.StartPort();
    } catch (const ECommsError& error) {
        qWarning("%s", error.what());
        return false;
    }
    return true;
}

// A pid that was a process of this run and has ended.
qint64 EndedPid() {
    Probe gone;
    const qint64 pid = gone.Start({QStringLiteral("live")}).section(QLatin1Char('\t'), 1).toLongLong();
    gone.End();
    return pid;
}

enum class LockForm { AsciiPadded, AsciiBare, BinaryInt, QtLines, Garbage };
enum class LockOwner { Live, Ended, Zombie, None };

// A child that has ended and is not yet collected: its pid stays taken, and kill() still finds it.
class Zombie {
public:
    Zombie() {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::_exit(0);
        }
        // Until the kernel has made it a zombie.
        const QDeadlineTimer deadline(10000);
        while (m_pid > 0 && !deadline.hasExpired() && State() != 'Z') {
            QThread::msleep(1);
        }
    }
    ~Zombie() {
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Zombie(const Zombie&) = delete;
    Zombie& operator=(const Zombie&) = delete;

    [[nodiscard]] qint64 Pid() const { return State() == 'Z' ? m_pid : 0; }

private:
    [[nodiscard]] char State() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            return 0;
        }
        const QByteArray line = stat.readAll();
        const QByteArray state = line.mid(line.lastIndexOf(')') + 1).trimmed();
        return state.isEmpty() ? char(0) : state.at(0);
    }

    pid_t m_pid = -1;
};

// A list of the system's consoles of the test's own, naming the given device.
bool WriteConsoleList(const QString& root, const QString& device, bool procConsoles) {
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0) {
        return false;
    }
    const QByteArray number =
        QByteArray::number(major(info.st_rdev)) + ':' + QByteArray::number(minor(info.st_rdev));
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
               file.write(content) == content.size();
    };
    if (procConsoles) {
        return write(root + QStringLiteral("/proc/consoles"),
                     "ttyS0                -W- (EC  p a)    " + number + '\n');
    }
    return write(root + QStringLiteral("/sys/class/tty/console/active"), "tty0 ttyS0\n") &&
           write(root + QStringLiteral("/sys/class/tty/ttyS0/dev"), number + '\n');
}

QByteArray LockContent(LockForm form, qint64 pid) {
    switch (form) {
    case LockForm::AsciiPadded:
        return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    case LockForm::AsciiBare:
        return QByteArray::number(pid);
    case LockForm::BinaryInt: {
        const int value = int(pid);
        return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
    }
    case LockForm::QtLines:
        return QByteArray::number(pid) + "\notherterm\n" + QSysInfo::machineHostName().toLocal8Bit() + '\n';
    case LockForm::Garbage:
        break;
    }
    return "\x01\x02garbage";
}

} // namespace

Q_DECLARE_METATYPE(LockForm)
Q_DECLARE_METATYPE(LockOwner)

class TestPortOpening : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(QFileInfo(QStringLiteral(PORTPROBE)).isExecutable());
        QVERIFY(m_folder.isValid());
        // The unprivileged user must reach the folder's links and nodes.
        QVERIFY(QFile::setPermissions(m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                           QFileDevice::ExeOther));
        QFile plain(m_folder.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a port");
    }

    // Every reason StartPort gives, each made the way a user meets it.
    void refusalKinds_data() {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<bool>("unprivileged");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");

        QTest::newRow("untouched box text") << "选择串口" << false << "NoSuchDevice"
                                            << "No such file or directory";
        QTest::newRow("empty name") << "" << false << "NoSuchDevice"
                                    << "No such file or directory";
        QTest::newRow("missing path") << "missing" << false << "NoSuchDevice"
                                      << "No such file or directory";
        QTest::newRow("folder") << "folder" << false << "NotSerialPort"
                                << "not a terminal device";
        QTest::newRow("regular file") << "plain" << false << "NotSerialPort"
                                      << "not a terminal device";
        QTest::newRow("character device that is no terminal") << "/dev/null" << false << "NotSerialPort"
                                                              << "not a terminal device";
        QTest::newRow("console") << "/dev/console" << false << "NotSerialPort"
                                 << "not a serial port";
        QTest::newRow("virtual console under another name") << "virtual console" << false << "NotSerialPort"
                                                            << "not a serial port";
        QTest::newRow("virtual console that the system console is on")
            << "virtual console, listed" << false << "NotSerialPort"
            << "not a serial port";
        QTest::newRow("controlling terminal's name") << "/dev/tty" << false << "NotSerialPort"
                                                     << "not a serial port";
        QTest::newRow("pseudo-terminal opened by a second TComm") << "held by a TComm" << false << "InUse"
                                                                  << "";
        QTest::newRow("pseudo-terminal in exclusive mode by another program")
            << "held in exclusive mode" << true << "InUse"
            << "Device or resource busy";
        QTest::newRow("no permission") << "root's own" << true << "NoPermission"
                                       << "Permission denied";
        QTest::newRow("other: pseudo-terminal not yet unlocked") << "not unlocked" << false << "Other"
                                                                 << "Input/output error";
    }
    void refusalKinds() {
        QFETCH(QString, setUp);
        QFETCH(bool, unprivileged);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(unprivileged);

        PtyPair pty;
        QVERIFY(pty.IsOpen());
        TComm first;
        Probe holder;
        int lockedMaster = -1;
        auto closeMaster = qScopeGuard([&] {
            if (lockedMaster >= 0) {
                ::close(lockedMaster);
            }
        });
        QString name = setUp;
        qint64 expectedHolder = 0;
        QTemporaryDir consoleRoot;
        auto restoreRoot = qScopeGuard([] { SetSystemRoot(QStringLiteral("/")); });
        if (setUp == QLatin1String("virtual console, listed")) {
            // The kernel's console on the first virtual console, as on a desktop.
            QVERIFY(consoleRoot.isValid() && QDir(consoleRoot.path()).mkpath(QStringLiteral("proc")));
            QFile list(consoleRoot.filePath(QStringLiteral("proc/consoles")));
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write("tty0                 -WU (EC p  )    4:1\n");
            list.close();
            SetSystemRoot(consoleRoot.path());
        }
        if (setUp == QLatin1String("missing") || setUp == QLatin1String("plain")) {
            name = m_folder.filePath(setUp);
        } else if (setUp == QLatin1String("folder")) {
            name = m_folder.path();
        } else if (setUp.startsWith(QLatin1String("virtual console"))) {
            // The first virtual console's device number under a name of its own.
            name = m_folder.filePath(QStringLiteral("card"));
            if (!QFileInfo::exists(name) &&
                ::mknod(QFile::encodeName(name).constData(), S_IFCHR | 0600, makedev(4, 1)) != 0) {
                QSKIP("cannot make a device node here (mknod needs root)");
            }
        } else if (setUp == QLatin1String("held by a TComm")) {
            name = pty.SlaveName();
            first.SetCommName(name);
            QVERIFY(Started(first));
            expectedHolder = ::getpid();
        } else if (setUp == QLatin1String("held in exclusive mode")) {
            // The holder runs as the same unprivileged user, so that its descriptors may be looked at.
            name = pty.SlaveName();
            QVERIFY(OpenToAll(pty));
            const QString held =
                holder.Start({QStringLiteral("hold"), name, QStringLiteral("exclusive")}, true);
            QVERIFY2(held.startsWith(QLatin1String("held")), qPrintable(held));
            expectedHolder = holder.Pid();
        } else if (setUp == QLatin1String("root's own")) {
            // Mode 600 and root's: the unprivileged user may not open it. Not root: mode 000 does it.
            name = pty.SlaveName();
            QVERIFY(::chmod(QFile::encodeName(name).constData(), ::geteuid() == 0 ? 0600 : 0) == 0);
        } else if (setUp == QLatin1String("not unlocked")) {
            lockedMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
            QVERIFY(lockedMaster >= 0);
            QVERIFY(::grantpt(lockedMaster) == 0);
            name = QString::fromLocal8Bit(::ptsname(lockedMaster));
        }
        if (name.startsWith(QLatin1String("/dev/")) && !QFileInfo::exists(name)) {
            QSKIP(qPrintable(name + QStringLiteral(" does not exist on this system")));
        }

        Opener opener(unprivileged);
        const OpenOutcome got = opener.Open(name);
        QVERIFY2(!got.opened, qPrintable(got.Text()));
        QCOMPARE(got.kind, kind);
        if (!message.isEmpty()) {
            QCOMPARE(got.message, message);
        }
        // The device as it was to be opened: the name with /dev/ before it where Qt puts it there.
        const QString expectedDevice =
            name.isEmpty() || name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
        QCOMPARE(got.device, expectedDevice);
        // Not root, the unprivileged opener may also see this process, which holds the pseudo-terminal too.
        if (::geteuid() == 0 || got.holderPid != ::getpid()) {
            QCOMPARE(got.holderPid, expectedHolder);
        }
        if (expectedHolder == ::getpid()) {
            QCOMPARE(got.holderName, QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15));
        }
    }

    // Another program's lock file, in each form programs write, held by a process that lives or has ended.
    void otherProgramsLockFiles_data() {
        QTest::addColumn<LockForm>("form");
        QTest::addColumn<LockOwner>("owner");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("unprivileged");
        QTest::addColumn<bool>("fileOfRoot");
        QTest::addColumn<QString>("expected");

        constexpr qint64 hour = 3600;
        constexpr qint64 twoDays = 48 * hour;
        struct Case {
            const char* name;
            LockForm form;
            LockOwner owner;
            qint64 age;
            const char* expected;
        };
        const Case cases[] = {
            {"live process, ASCII pid padded, fresh", LockForm::AsciiPadded, LockOwner::Live, 0, "InUse"},
            {"live process, ASCII pid padded, an hour old", LockForm::AsciiPadded, LockOwner::Live, hour,
             "InUse"},
            {"live process, ASCII pid padded, two days old", LockForm::AsciiPadded, LockOwner::Live, twoDays,
             "InUse"},
            {"live process, ASCII pid without a line end, an hour old", LockForm::AsciiBare, LockOwner::Live,
             hour, "InUse"},
            {"live process, binary pid, fresh", LockForm::BinaryInt, LockOwner::Live, 0, "InUse"},
            {"live process, binary pid, an hour old", LockForm::BinaryInt, LockOwner::Live, hour, "InUse"},
            {"live process, three lines naming it, fresh", LockForm::QtLines, LockOwner::Live, 0, "InUse"},
            {"live process, three lines naming it, an hour old", LockForm::QtLines, LockOwner::Live, hour,
             "InUse"},
            {"ended process, ASCII pid padded, fresh", LockForm::AsciiPadded, LockOwner::Ended, 0, "opened"},
            {"ended process, binary pid, fresh", LockForm::BinaryInt, LockOwner::Ended, 0, "opened"},
            {"ended process, three lines, fresh", LockForm::QtLines, LockOwner::Ended, 0, "opened"},
            {"zombie process, ASCII pid padded, fresh", LockForm::AsciiPadded, LockOwner::Zombie, 0,
             "opened"},
            {"zombie process, three lines, fresh", LockForm::QtLines, LockOwner::Zombie, 0, "opened"},
            {"no process named, an hour old", LockForm::Garbage, LockOwner::None, hour, "InUse"},
            {"no process named, two days old", LockForm::Garbage, LockOwner::None, twoDays, "opened"},
        };
        for (const bool unprivileged : {false, true}) {
            const char* who = unprivileged ? "unprivileged" : "this process";
            for (const Case& c : cases) {
                QTest::addRow("%s: %s", who, c.name)
                    << c.form << c.owner << c.age << unprivileged << false << QString::fromLatin1(c.expected);
            }
        }
        QTest::newRow("unprivileged: ended process, root's lock file it may not remove")
            << LockForm::AsciiPadded << LockOwner::Ended << qint64(0) << true << true << "Other";
    }
    void otherProgramsLockFiles() {
        QFETCH(LockForm, form);
        QFETCH(LockOwner, owner);
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, unprivileged);
        QFETCH(bool, fileOfRoot);
        QFETCH(QString, expected);
        SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(unprivileged);
        if (fileOfRoot && ::geteuid() != 0) {
            QSKIP("not root: a lock file of root's cannot be made here");
        }

        PtyPair pty;
        QVERIFY(pty.IsOpen());
        QVERIFY(OpenToAll(pty));
        // The other program runs as root: an unprivileged opener sees it as alive only through EPERM.
        Probe other;
        qint64 pid = 0;
        if (owner == LockOwner::Live) {
            const QString live =
                other.Start({QStringLiteral("--name"), QStringLiteral("otherterm"), QStringLiteral("live")});
            QVERIFY2(live.startsWith(QLatin1String("live")), qPrintable(live));
            pid = other.Pid();
        } else if (owner == LockOwner::Ended) {
            pid = EndedPid();
            QVERIFY(pid > 0);
        }
        std::optional<Zombie> zombie;
        if (owner == LockOwner::Zombie) {
            zombie.emplace();
            pid = zombie->Pid();
            QVERIFY(pid > 0);
        }
        const QByteArray content = LockContent(form, pid);
        const QString lockPath = LockPathOf(pty.SlaveName());
        const uid_t fileOwner = unprivileged && !fileOfRoot ? UnprivilegedUid() : ::geteuid();
        PlantedLock planted(lockPath, content, ageSeconds, fileOwner);
        QVERIFY2(planted.IsOk(), qPrintable(lockPath));

        Opener opener(unprivileged);
        const OpenOutcome got = opener.Open(pty.SlaveName());
        if (expected == QLatin1String("opened")) {
            QVERIFY2(got.opened, qPrintable(got.Text()));
            // Taken back: the lock is now the opener's.
            QCOMPARE(Contents(lockPath).split('\n').value(0), QByteArray::number(opener.Pid()));
            opener.Close();
            QVERIFY(!QFileInfo::exists(lockPath));
            return;
        }
        QVERIFY2(!got.opened, qPrintable(got.Text()));
        QCOMPARE(got.kind, expected);
        // Never removed, never rewritten.
        QCOMPARE(Contents(lockPath), content);
        if (expected == QLatin1String("InUse")) {
            QCOMPARE(got.holderPid, pid);
            QCOMPARE(got.holderName, owner == LockOwner::Live ? QStringLiteral("otherterm") : QString());
        }
    }

    // A device another program holds without a lock file: by flock, or in exclusive mode.
    void deviceHeldByAnotherProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("holderUnprivileged");
        QTest::addColumn<bool>("unprivileged");
        QTest::newRow("flock, this process opening") << "flock" << false << false;
        QTest::newRow("flock, unprivileged opening") << "flock" << false << true;
        QTest::newRow("exclusive mode, unprivileged opening") << "exclusive" << true << true;
    }
    void deviceHeldByAnotherProgram() {
        QFETCH(QString, how);
        QFETCH(bool, holderUnprivileged);
        QFETCH(bool, unprivileged);
        SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(unprivileged || holderUnprivileged);

        PtyPair pty;
        QVERIFY(pty.IsOpen());
        QVERIFY(OpenToAll(pty));
        const QStringList preFix{QStringLiteral("--name"), QStringLiteral("otherterm")};
        Probe holder;
        const QString held = holder.Start(preFix + QStringList{QStringLiteral("hold"), pty.SlaveName(), how},
                                          holderUnprivileged);
        QVERIFY2(held.startsWith(QLatin1String("held")), qPrintable(held));
        const QString lockPath = LockPathOf(pty.SlaveName());

        Opener opener(unprivileged);
        const OpenOutcome got = opener.Open(pty.SlaveName());
        QVERIFY2(!got.opened, qPrintable(got.Text()));
        QCOMPARE(got.kind, QStringLiteral("InUse"));
        // Not root, the unprivileged opener may also see this process, which holds the pseudo-terminal too.
        if (::geteuid() == 0 || got.holderPid != ::getpid()) {
            QCOMPARE(got.holderPid, holder.Pid());
            QCOMPARE(got.holderName, QStringLiteral("otherterm"));
        }
        QVERIFY(!QFileInfo::exists(lockPath));
        QCOMPARE(IsFlocked(pty.SlaveName()), how == QLatin1String("flock"));
    }

    // The same device under other names is the same device: in use while a TComm holds it, whichever
    // name each of them used, even with the lock file gone and as root (exclusive mode lets root through).
    void oneDeviceManySpellings_data() {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("doubled slash") << "/dev//pts/%1";
        QTest::newRow("dot") << "/dev/./pts/%1";
        QTest::newRow("dot dot") << "/dev/pts/../pts/%1";
        QTest::newRow("without /dev/") << "pts/%1";
        QTest::newRow("link") << "link";
        QTest::newRow("link to a link") << "link to link";
    }
    void oneDeviceManySpellings() {
        QFETCH(QString, spelling);
        PtyPair pty;
        QVERIFY(pty.IsOpen());
        const QString device = pty.SlaveName();
        const QString number = device.section(QLatin1Char('/'), -1);
        QString name = spelling.contains(QLatin1String("%1")) ? spelling.arg(number) : spelling;
        if (spelling.startsWith(QLatin1String("link"))) {
            const QString link = m_folder.filePath(QStringLiteral("link%1").arg(number));
            QFile::remove(link);
            QVERIFY(QFile::link(device, link));
            name = link;
            if (spelling == QLatin1String("link to link")) {
                name = m_folder.filePath(QStringLiteral("link to link%1").arg(number));
                QFile::remove(name);
                QVERIFY(QFile::link(link, name));
            }
        }
        const QString lockPath = LockPathOf(device);

        for (const bool spelledFirst : {true, false}) {
            const QString firstName = spelledFirst ? name : device;
            const QString secondName = spelledFirst ? device : name;
            TComm first;
            first.SetCommName(firstName);
            QVERIFY(Started(first));
            // The lock file is put aside for a while (and back before the close, where Qt removes it).
            const QString aside = lockPath + QStringLiteral(".aside");
            for (const bool lockFileGone : {false, true}) {
                const bool putAside = lockFileGone && QFile::rename(lockPath, aside);
                Opener second(false);
                const OpenOutcome got = second.Open(secondName);
                if (putAside) {
                    QVERIFY(QFile::rename(aside, lockPath));
                }
                QVERIFY2(!got.opened,
                         qPrintable(QStringLiteral("%1 then %2, lock file %3: %4")
                                        .arg(firstName, secondName,
                                             lockFileGone ? QStringLiteral("gone") : QStringLiteral("there"),
                                             got.Text())));
                QCOMPARE(got.kind, QStringLiteral("InUse"));
                QCOMPARE(got.holderPid, qint64(::getpid()));
            }
            // Locked under the device's own name, whatever name it was opened by.
            QCOMPARE(Contents(lockPath).split('\n').value(0), QByteArray::number(::getpid()));
            // The first still has the line.
            QVERIFY(first.WritePortData("mine", 4));
            QCOMPARE(pty.Receive(4, 5000), QByteArray("mine"));
        }
    }

    // While open the device carries its three claims (lock file, flock, exclusive mode); every way of
    // closing releases them all.
    void claimsGoWithEveryClose_data() {
        QTest::addColumn<QString>("close");
        QTest::newRow("stopped") << "stop";
        QTest::newRow("line lost") << "lose the line";
        QTest::newRow("destroyed") << "destroy";
    }
    void claimsGoWithEveryClose() {
        QFETCH(QString, close);
        auto pty = std::make_unique<PtyPair>();
        const QString device = pty->SlaveName();
        const QString lockPath = LockPathOf(device);
        auto comm = std::make_unique<TComm>();
        QSignalSpy failures(comm.get(), &TComm::LineFailed);
        comm->SetCommName(device);
        QVERIFY(Started(*comm));
        QCOMPARE(Contents(lockPath).split('\n').value(0), QByteArray::number(::getpid()));
        QVERIFY(IsFlocked(device));
        QVERIFY(IsExclusive(device));

        if (close == QLatin1String("stop")) {
            comm->StopPort();
        } else if (close == QLatin1String("destroy")) {
            comm.reset();
        } else {
            // The far side goes; the slave stays, held by the test, so that its claims can be asked about.
            pty->CloseMaster();
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(lockPath), 10000);
        if (close != QLatin1String("lose the line")) {
            QVERIFY(!IsFlocked(device));
            QVERIFY(!IsExclusive(device));
        }
    }

    // A child whose terminal is a pseudo-terminal made here tries that terminal by each of its names.
    void ownTerminalIsNoCard_data() {
        QTest::addColumn<QStringList>("wiring");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("opened");
        const QString pty = QStringLiteral("{pty}");
        const QString other = QStringLiteral("{other}");
        QTest::newRow("controlling terminal on every stream")
            << QStringList{"--stdio", "0,1,2", "--controlling"}
            << QStringList{pty,           "/dev/tty",        "tty",       "/dev/stdin",      "/dev/stdout",
                           "/dev/stderr", "/proc/self/fd/0", "/dev/fd/1", "/proc/self/fd/2", "stdin"}
            << QStringList{other};
        QTest::newRow("standard input only")
            << QStringList{"--stdio", "0"} << QStringList{pty, "/dev/stdin", "/proc/self/fd/0"}
            << QStringList{other};
        QTest::newRow("standard error only")
            << QStringList{"--stdio", "2"} << QStringList{pty, "/proc/self/fd/2", "/dev/stderr"}
            << QStringList{other};
        QTest::newRow("controlling terminal only")
            << QStringList{"--controlling"} << QStringList{pty, "/dev/tty"} << QStringList{other};
        QTest::newRow("neither: another program's pseudo-terminal")
            << QStringList{} << QStringList{} << QStringList{pty, other};
    }
    void ownTerminalIsNoCard() {
        QFETCH(QStringList, wiring);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, opened);
        PtyPair own;
        PtyPair other;
        QVERIFY(own.IsOpen() && other.IsOpen());
        const auto spell = [&](QStringList names) {
            names.replaceInStrings(QStringLiteral("{pty}"), own.SlaveName());
            names.replaceInStrings(QStringLiteral("{other}"), other.SlaveName());
            return names;
        };
        QStringList args{QStringLiteral("--tty"), own.SlaveName()};
        args << wiring << QStringLiteral("open") << spell(refused) << spell(opened);
        Probe child;
        QStringList reports{child.Start(args)};
        for (qsizetype i = 1; i < refused.size() + opened.size(); ++i) {
            reports << child.NextLine();
        }
        refused = spell(refused);
        opened = spell(opened);
        for (qsizetype i = 0; i < refused.size(); ++i) {
            const OpenOutcome got = ParseOutcome(reports.value(i));
            QVERIFY2(!got.opened && got.kind == QLatin1String("NotSerialPort"),
                     qPrintable(QStringLiteral("%1: %2").arg(refused[i], got.Text())));
            QCOMPARE(got.message, QStringLiteral("not a serial port"));
        }
        for (qsizetype i = 0; i < opened.size(); ++i) {
            const OpenOutcome got = ParseOutcome(reports.value(refused.size() + i));
            QVERIFY2(got.opened, qPrintable(QStringLiteral("%1: %2").arg(opened[i], got.Text())));
        }
    }

    // A lock file that names this very process: its own while this process has the device open, else
    // left by an earlier process that had the same pid (in a container the same few pids come back).
    void lockNamingThisProcess_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("this process has the device open") << true;
        QTest::newRow("left by an earlier process with this pid") << false;
    }
    void lockNamingThisProcess() {
        QFETCH(bool, held);
        PtyPair pty;
        QVERIFY(pty.IsOpen());
        const QString lockPath = LockPathOf(pty.SlaveName());
        TComm first;
        std::optional<PlantedLock> planted;
        if (held) {
            first.SetCommName(pty.SlaveName());
            QVERIFY(Started(first));
        } else {
            planted.emplace(lockPath,
                            QByteArray::number(::getpid()) + "\nspeechcard\n" +
                                QSysInfo::machineHostName().toLocal8Bit() + '\n',
                            0, ::geteuid());
            QVERIFY(planted->IsOk());
        }
        Opener second(false);
        const OpenOutcome got = second.Open(pty.SlaveName());
        if (!held) {
            QVERIFY2(got.opened, qPrintable(got.Text()));
            return;
        }
        QVERIFY2(!got.opened, qPrintable(got.Text()));
        QCOMPARE(got.kind, QStringLiteral("InUse"));
        QCOMPARE(got.holderPid, qint64(::getpid()));
        QVERIFY(first.WritePortData("mine", 4));
        QCOMPARE(pty.Receive(4, 5000), QByteArray("mine"));
    }

    // Another user keeps swapping a FIFO and a stale lock file at the device's lock path. Opening the
    // device never waits on what it finds there: every opening answers (opened, or in use while a
    // fresh FIFO stands there), each within the probe's bound of seconds.
    void lockPathUnderAttack_data() {
        QTest::addColumn<bool>("unprivileged");
        QTest::addColumn<int>("pauseUs");
        QTest::newRow("opened by this user, swapping flat out") << false << 0;
        QTest::newRow("opened by this user, each file standing up to 0.5 ms") << false << 500;
        QTest::newRow("opened by an unprivileged user, swapping flat out") << true << 0;
        QTest::newRow("opened by an unprivileged user, each file standing up to 0.5 ms") << true << 500;
    }
    void lockPathUnderAttack() {
        QFETCH(bool, unprivileged);
        QFETCH(int, pauseUs);
        SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(true);
        PtyPair pty;
        QVERIFY(pty.IsOpen());
        QVERIFY(OpenToAll(pty));
        const QString lockPath = LockPathOf(pty.SlaveName());
        auto cleanUp = qScopeGuard([&] { QFile::remove(lockPath); });
        Probe attacker;
        const QString swapping = attacker.Start(
            {QStringLiteral("swap"), lockPath, QString::number(EndedPid()), QString::number(pauseUs)}, true);
        QVERIFY2(swapping.startsWith(QLatin1String("swapping")), qPrintable(swapping));

        constexpr int Openings = 20;
        QStringList args{QStringLiteral("open")};
        for (int i = 0; i < Openings; ++i) {
            args << pty.SlaveName();
        }
        Probe opener;
        int opened = 0;
        for (int i = 0; i < Openings; ++i) {
            // No report within the probe's bound: the opening waits on what it found.
            const QString report = i == 0 ? opener.Start(args, unprivileged) : opener.NextLine();
            const OpenOutcome got = ParseOutcome(report);
            QVERIFY2(got.opened || got.kind == QLatin1String("InUse"),
                     qPrintable(QStringLiteral("opening %1: %2").arg(i + 1).arg(got.Text())));
            opened += got.opened ? 1 : 0;
        }
        qInfo("%d of %d openings took the device", opened, Openings);
    }

    // A lock's process that this one cannot see (it runs in another pid namespace) looks ended; while it
    // holds the device its lock file is never removed, and the opening is refused.
    void holderInAnotherPidNamespace() {
        if (::geteuid() != 0) {
            QSKIP("not root: unshare cannot make a pid namespace for the opening");
        }
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty()) {
            QSKIP("unshare (util-linux) is not installed");
        }
        const QStringList inNamespace{unshare, QStringLiteral("--pid"), QStringLiteral("--fork"),
                                      QStringLiteral("--mount-proc")};
        {
            Probe trial;
            const QString live = trial.Start({QStringLiteral("live")}, false, inNamespace);
            if (!live.startsWith(QLatin1String("live"))) {
                QSKIP("no pid namespace can be made here (a container without the right to)");
            }
        }
        PtyPair pty;
        QVERIFY(pty.IsOpen());
        const QString lockPath = LockPathOf(pty.SlaveName());
        TComm holder;
        holder.SetCommName(pty.SlaveName());
        QVERIFY(Started(holder));
        const QByteArray lock = Contents(lockPath);
        QCOMPARE(lock.split('\n').value(0), QByteArray::number(::getpid()));

        Probe inside;
        const OpenOutcome got =
            ParseOutcome(inside.Start({QStringLiteral("open"), pty.SlaveName()}, false, inNamespace));
        QVERIFY2(!got.opened, qPrintable(got.Text()));
        QCOMPARE(got.kind, QStringLiteral("InUse"));
        QCOMPARE(Contents(lockPath), lock);
        QVERIFY(holder.WritePortData("mine", 4));
        QCOMPARE(pty.Receive(4, 5000), QByteArray("mine"));
    }

    // The device the system's console is on is refused by its number, under every name; another
    // terminal opens. The console's list is the test's own, naming a pseudo-terminal.
    void systemConsoleIsNoCard_data() {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("procConsoles");
        QTest::addColumn<bool>("refused");
        QTest::newRow("its own name, listed in /proc/consoles") << "%1" << true << true;
        QTest::newRow("its own name, named in /sys as the active console") << "%1" << false << true;
        QTest::newRow("doubled slash") << "/dev//pts/%2" << true << true;
        QTest::newRow("without /dev/") << "pts/%2" << true << true;
        QTest::newRow("a link to it") << "link" << false << true;
        QTest::newRow("another pseudo-terminal") << "other" << true << false;
    }
    void systemConsoleIsNoCard() {
        QFETCH(QString, spelling);
        QFETCH(bool, procConsoles);
        QFETCH(bool, refused);
        PtyPair console;
        PtyPair other;
        QVERIFY(console.IsOpen() && other.IsOpen());
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(WriteConsoleList(root.path(), console.SlaveName(), procConsoles));
        SetSystemRoot(root.path());
        auto restore = qScopeGuard([] { SetSystemRoot(QStringLiteral("/")); });
        QString name = spelling;
        name.replace(QStringLiteral("%1"), console.SlaveName());
        name.replace(QStringLiteral("%2"), console.SlaveName().section(QLatin1Char('/'), -1));
        if (spelling == QLatin1String("link")) {
            name = root.filePath(QStringLiteral("card"));
            QVERIFY(QFile::link(console.SlaveName(), name));
        } else if (spelling == QLatin1String("other")) {
            name = other.SlaveName();
        }
        const QString lockPath = LockPathOf(console.SlaveName());
        Opener opener(false);
        const OpenOutcome got = opener.Open(name);
        if (!refused) {
            QVERIFY2(got.opened, qPrintable(got.Text()));
            return;
        }
        QVERIFY2(!got.opened, qPrintable(got.Text()));
        QCOMPARE(got.kind, QStringLiteral("SystemConsole"));
        QCOMPARE(got.message, QStringLiteral("the system console"));
        // Refused before anything was touched: no lock file was made.
        QVERIFY(!QFileInfo::exists(lockPath));
        QCOMPARE(console.Receive(1, 200), QByteArray());
    }

    // Qt is given a private name for the device under the temporary folder; whatever that folder is, the
    // port opens, and nothing of the name is left after the close.
    void privateNameUnderAnyTemporaryFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("the usual one") << "";
        QTest::newRow("a folder with a 200-character name") << QString(200, QLatin1Char('t'));
        QTest::newRow("a folder that does not exist") << "missing/folder";
    }
    void privateNameUnderAnyTemporaryFolder() {
        QFETCH(QString, folder);
        const QByteArray before = qgetenv("TMPDIR");
        auto restore = qScopeGuard([&] { qputenv("TMPDIR", before); });
        QString temporary;
        if (!folder.isEmpty()) {
            temporary = m_folder.filePath(folder);
            if (!folder.startsWith(QLatin1String("missing"))) {
                QVERIFY(QDir().mkpath(temporary));
            }
            qputenv("TMPDIR", QFile::encodeName(temporary));
        }
        PtyPair pty;
        QVERIFY(pty.IsOpen());
        TComm comm;
        comm.SetCommName(pty.SlaveName());
        QVERIFY(Started(comm));
        QVERIFY(comm.WritePortData("mine", 4));
        QCOMPARE(pty.Receive(4, 5000), QByteArray("mine"));
        comm.StopPort();
        if (!temporary.isEmpty() && QFileInfo(temporary).isDir()) {
            QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        }
    }

private:
    QTemporaryDir m_folder;
};

QTEST_GUILESS_MAIN(TestPortOpening)
#include "tst_portopening.moc"
