// The card's end of a line: the device the system's console is on is refused by its number, whatever it
// is called, before it is opened. Pseudo-terminals stand for the devices; the console's list is the test's
// own.

#include "cardport.h"
#include "systemconsole.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair; its program side is what --port names.
struct Pair {
    Pair() {
        char slaveName[256] = {};
        // If openpty fails, name stays empty, which the test checks before it uses either pair.
        if (::openpty(&master, &slave, slaveName, nullptr, nullptr) == 0) {
            name = QString::fromLocal8Bit(slaveName);
        }
    }
    ~Pair() {
        ::close(master);
        ::close(slave);
    }
    // Each pair owns its two descriptors, and a copy would close them a second time.
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    int master = -1;
    int slave = -1;
    QString name;
};

} // namespace

class TestCardPort : public QObject {
    Q_OBJECT
private slots:
    // The first three rows reach one device by different strings, so comparing names alone would
    // miss two of them; the last row shows that a pseudo-terminal is not refused merely for being
    // one.
    void systemConsoleIsRefused_data() {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the console by its own name") << "own" << true;
        QTest::newRow("the console through a link") << "link" << true;
        QTest::newRow("the console with a doubled slash") << "doubled" << true;
        QTest::newRow("another pseudo-terminal") << "other" << false;
    }
    void systemConsoleIsRefused() {
        QFETCH(QString, spelling);
        QFETCH(bool, refused);
        // Both pairs stay open to the end of the row, which keeps their device names in existence
        // while they are looked up.
        Pair console;
        Pair other;
        QVERIFY(!console.name.isEmpty() && !other.name.isEmpty());
        QTemporaryDir root;
        QVERIFY(root.isValid());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(console.name).constData(), &info), 0);
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("sys/class/tty/console")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("sys/class/tty/ttyS0")));
        QFile active(root.filePath(QStringLiteral("sys/class/tty/console/active")));
        QVERIFY(active.open(QIODevice::WriteOnly));
        // Two consoles are listed, but only ttyS0 gets a dev file in this tree, so the match has
        // to come through that entry.
        active.write("tty0 ttyS0\n");
        active.close();
        QFile number(root.filePath(QStringLiteral("sys/class/tty/ttyS0/dev")));
        QVERIFY(number.open(QIODevice::WriteOnly));
        // Gives ttyS0 the pseudo-terminal's own device number: for major 136 and minor 5 the file
        // reads "136:5".
        number.write(QStringLiteral("%1:%2\n").arg(major(info.st_rdev)).arg(minor(info.st_rdev)).toLatin1());
        number.close();
        SetSystemRoot(root.path());
        // Runs on an early return from a failed check too, and before root, declared earlier,
        // deletes the directory.
        auto restore = qScopeGuard([] { SetSystemRoot(QStringLiteral("/")); });

        QString name = console.name;
        if (spelling == QLatin1String("link")) {
            name = root.filePath(QStringLiteral("card"));
            QVERIFY(QFile::link(console.name, name));
        } else if (spelling == QLatin1String("doubled")) {
            // For example, /dev/pts/5 becomes /dev//pts/5, which the kernel resolves to the same
            // device.
            name.replace(QStringLiteral("/dev/"), QStringLiteral("/dev//"));
        } else if (spelling == QLatin1String("other")) {
            name = other.name;
        }
        try {
            const int fd = OpenCardPort(name);
            ::close(fd);
            QVERIFY2(!refused, "the console was opened");
        } catch (const CardPortError& error) {
            QVERIFY2(refused, qPrintable(QStringLiteral("refused: %1").arg(int(error.Fault()))));
            QCOMPARE(error.Fault(), CardPortFault::SystemConsole);
            // The error carries the spelling that was asked for, not the link's target or a tidied
            // path.
            QCOMPARE(error.Device(), name);
        }
    }
};

QTEST_GUILESS_MAIN(TestCardPort)
#include "tst_cardport.moc"
