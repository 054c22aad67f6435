// The console's devices as the system's lists give them, each list made in a folder of the test's own.

#include "systemconsole.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs SystemConsoleDevices on made-up proc and sys trees, and IsSystemConsole on a replaced root.
// Each row of devices_data reaches devices, which writes the row's lists into a new temporary
// folder and compares the devices found, order included. rootReplaced instead goes through the
// process-wide root, which it sets before asking and puts back at its end.
Q_DECLARE_METATYPE(QList<DeviceNumber>)

namespace {

// Makes the missing parent folders first, since opening a file for writing does not. Comparing the
// count also catches a short write or an error (-1), and the file is closed on return, so the
// content is on disk before it is read back.
bool Write(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestSystemConsole : public QObject {
    Q_OBJECT
private slots:
    void devices_data() {
        QTest::addColumn<QByteArray>("consoles");
        QTest::addColumn<QByteArray>("active");
        QTest::addColumn<QStringList>("sysDevices"); // "name=major:minor"
        QTest::addColumn<QList<DeviceNumber>>("expected");

        const DeviceNumber ttyS0{4, 64};
        const DeviceNumber tty0{4, 0};
        const DeviceNumber ttyUSB0{188, 0};
        QTest::newRow("first serial port in both lists")
            << QByteArray("ttyS0                -W- (EC  p a)    4:64\n") << QByteArray("ttyS0\n")
            << QStringList{"ttyS0=4:64"} << QList<DeviceNumber>{ttyS0};
        // The two lists disagree on tty0: 4:1 in /proc/consoles, 4:0 in its dev file, so both
        // stay. ttyS0 is 4:64 in both and is kept once, at its first place: 4:1, 4:64, 4:0.
        QTest::newRow("virtual console and a serial console")
            << QByteArray(
                   "tty0                 -WU (EC p  )    4:1\nttyS0                -W- (E  p a)    4:64\n")
            << QByteArray("tty0 ttyS0\n") << QStringList{"tty0=4:0", "ttyS0=4:64"}
            << QList<DeviceNumber>{{4, 1}, ttyS0, tty0};
        QTest::newRow("only the active list, a USB adapter as console")
            << QByteArray() << QByteArray("ttyUSB0\n") << QStringList{"ttyUSB0=188:0"}
            << QList<DeviceNumber>{ttyUSB0};
        QTest::newRow("only /proc/consoles") << QByteArray("ttyS1 -W- (E p a) 4:65\n") << QByteArray()
                                             << QStringList{} << QList<DeviceNumber>{{4, 65}};
        QTest::newRow("neither list: no console is known")
            << QByteArray() << QByteArray() << QStringList{} << QList<DeviceNumber>{};
        // With no dev file the read gives empty text, which does not split into two parts at the
        // colon.
        QTest::newRow("an active name with no device number")
            << QByteArray() << QByteArray("ttyS9\n") << QStringList{} << QList<DeviceNumber>{};
        QTest::newRow("a name that climbs out of the folder is not followed")
            << QByteArray() << QByteArray("../../../etc\n") << QStringList{} << QList<DeviceNumber>{};
        // "garbage" has a single field, "4:x" fails on its minor number, and blank lines hold no
        // second field.
        QTest::newRow("lines that are no device number")
            << QByteArray("garbage\nttyS0 -W- (E p a) 4:x\n\n") << QByteArray() << QStringList{}
            << QList<DeviceNumber>{};
    }
    void devices() {
        QFETCH(QByteArray, consoles);
        QFETCH(QByteArray, active);
        QFETCH(QStringList, sysDevices);
        QFETCH(QList<DeviceNumber>, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // An empty column leaves its file unmade, so the row covers a list that cannot be opened.
        if (!consoles.isEmpty()) {
            QVERIFY(Write(root.filePath(QStringLiteral("proc/consoles")), consoles));
        }
        if (!active.isEmpty()) {
            QVERIFY(Write(root.filePath(QStringLiteral("sys/class/tty/console/active")), active));
        }
        for (const QString& entry : sysDevices) {
            const QString name = entry.section(QLatin1Char('='), 0, 0);
            const QByteArray number = entry.section(QLatin1Char('='), 1).toLatin1() + '\n';
            QVERIFY(Write(root.filePath(QStringLiteral("sys/class/tty/%1/dev").arg(name)), number));
        }
        QCOMPARE(SystemConsoleDevices(root.path()), expected);
    }

    // The process-wide root decides what IsSystemConsole sees.
    void rootReplaced() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(Write(root.filePath(QStringLiteral("proc/consoles")), "pts0 -W- (E p a) 136:77\n"));
        SetSystemRoot(root.path());
        QVERIFY(IsSystemConsole(DeviceNumber{136, 77}));
        // Same major number, so the minor must count too.
        QVERIFY(!IsSystemConsole(DeviceNumber{136, 78}));
        SetSystemRoot(QStringLiteral("/"));
        QCOMPARE(SystemRoot(), QStringLiteral("/"));
    }
};

QTEST_GUILESS_MAIN(TestSystemConsole)
#include "tst_systemconsole.moc"
