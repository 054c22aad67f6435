// The card's end of a line: the device the system's console is on is refused by its number, whatever it
// is called, before it is opened. Pseudo-terminals stand for the devices; the console's list is the test's
// own.

#include "cardport.h"
#include "ptypair.h"
#include "systemconsole.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {} // namespace

// Builds a small imitation of the system's console list in a temporary folder, points the code
// under test at it, and tries to open a pseudo-terminal by several spellings. Three rows reach the
// listed device and must throw, while the fourth names an unlisted one and must open.
class TestCardPort : public QObject {
    Q_OBJECT
private slots:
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
        // Pseudo-terminal pairs; their program sides are what --port names.
        const PtyPair console(PtyPair::Line::AsMade);
        const PtyPair other(PtyPair::Line::AsMade);
        // Both pairs stay open until the test returns, so their device numbers cannot coincide.
        QVERIFY(console.IsOpen() && other.IsOpen());
        QTemporaryDir root;
        QVERIFY(root.isValid());
        struct stat info {};
        // stat follows to the device node, whose own number is in st_rdev; st_dev would give the
        // filesystem holding it.
        QCOMPARE(::stat(QFile::encodeName(console.SlaveName()).constData(), &info), 0);
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("sys/class/tty/console")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("sys/class/tty/ttyS0")));
        QFile active(root.filePath(QStringLiteral("sys/class/tty/console/active")));
        QVERIFY(active.open(QIODevice::WriteOnly));
        active.write("tty0 ttyS0\n");
        active.close();
        QFile number(root.filePath(QStringLiteral("sys/class/tty/ttyS0/dev")));
        QVERIFY(number.open(QIODevice::WriteOnly));
        // Ties the listed ttyS0 to the pseudo-terminal: major 136 and minor 5 are written as
        // "136:5".
        number.write(QStringLiteral("%1:%2\n").arg(major(info.st_rdev)).arg(minor(info.st_rdev)).toLatin1());
        number.close();
        SetSystemRoot(root.path());
        // A failed check returns early, so a guard puts the root back; declared after the folder,
        // it runs before the folder is deleted.
        auto restore = qScopeGuard([] { SetSystemRoot(QStringLiteral("/")); });

        QString name = console.SlaveName();
        // "own" matches no branch and keeps the slave's name unchanged.
        if (spelling == QLatin1String("link")) {
            name = root.filePath(QStringLiteral("card"));
            QVERIFY(QFile::link(console.SlaveName(), name));
        } else if (spelling == QLatin1String("doubled")) {
            // "/dev/pts/5" becomes "/dev//pts/5", a different string for the same node.
            name.replace(QStringLiteral("/dev/"), QStringLiteral("/dev//"));
        } else if (spelling == QLatin1String("other")) {
            name = other.SlaveName();
        }
        try {
            const int fd = OpenCardPort(name);
            ::close(fd);
            QVERIFY2(!refused, "the console was opened");
        } catch (const CardPortError& error) {
            QVERIFY2(refused, qPrintable(QStringLiteral("refused: %1").arg(int(error.Fault()))));
            QCOMPARE(error.Fault(), CardPortFault::SystemConsole);
            // The error must carry the name as passed in, so the link's path and not its target.
            QCOMPARE(error.Device(), name);
        }
    }
};

QTEST_GUILESS_MAIN(TestCardPort)
#include "tst_cardport.moc"
