/*
 * Checks ParseLockFile, which reads a pid, program and host out of raw lock file bytes, and
 * LockFileName, which turns a device path into a lock file name. QtTest fills a table from each
 * slot ending in _data, then calls the slot without the suffix once per row. The test itself
 * writes no lock file and opens no device.
 */
#include "lockfile.h"

#include <QTest>

#include <cstring>

namespace {

// Copies the int as it lies in memory, in the machine's byte order. On a little-endian machine
// with a 4-byte int, 4321 (0x10E1) becomes the bytes E1 10 00 00.
QByteArray BinaryPid(int pid) {
    QByteArray bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

} // namespace

class TestLockFile : public QObject {
    Q_OBJECT
private slots:
    void owner_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("host");
        QTest::newRow("ASCII padded to ten columns") << QByteArray("      4321\n") << qint64(4321) << ""
                                                     << "";
        QTest::newRow("ASCII without a line end") << QByteArray("4321") << qint64(4321) << ""
                                                  << "";
        // Four bytes long, like a 4-byte int, so length alone cannot tell the two forms apart; the
        // text reading has to win here.
        QTest::newRow("ASCII, four digits and a line end") << QByteArray("432\n") << qint64(432) << ""
                                                           << "";
        QTest::newRow("binary int") << BinaryPid(4321) << qint64(4321) << ""
                                    << "";
        QTest::newRow("binary int of a large pid") << BinaryPid(4194303) << qint64(4194303) << ""
                                                   << "";
        QTest::newRow("pid, program and host lines")
            << QByteArray("4321\notherterm\nbench\n") << qint64(4321) << "otherterm"
            << "bench";
        QTest::newRow("pid and program, no host")
            << QByteArray("4321\notherterm") << qint64(4321) << "otherterm"
            << "";
        QTest::newRow("empty") << QByteArray() << qint64(0) << ""
                               << "";
        QTest::newRow("blank") << QByteArray("          \n") << qint64(0) << ""
                               << "";
        QTest::newRow("letters") << QByteArray("garbage\n") << qint64(0) << ""
                                 << "";
        QTest::newRow("digits then letters") << QByteArray("12ab\n") << qint64(0) << ""
                                             << "";
        QTest::newRow("negative") << QByteArray("-4321\n") << qint64(0) << ""
                                  << "";
        QTest::newRow("zero") << QByteArray("         0\n") << qint64(0) << ""
                              << "";
        // Fits a qint64 but not a 32-bit int (at most 2147483647), so a successful number
        // conversion is not enough.
        QTest::newRow("beyond any pid") << QByteArray("99999999999\n") << qint64(0) << ""
                                        << "";
        QTest::newRow("binary negative") << BinaryPid(-5) << qint64(0) << ""
                                         << "";
    }
    void owner() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, pid);
        QFETCH(QString, program);
        QFETCH(QString, host);
        const LockOwner owner = ParseLockFile(content);
        QCOMPARE(owner.pid, pid);
        QCOMPARE(owner.program, program);
        QCOMPARE(owner.host, host);
    }

    void name_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::newRow("in /dev") << "/dev/ttyUSB0"
                                 << "LCK..ttyUSB0";
        QTest::newRow("below /dev") << "/dev/pts/5"
                                    << "LCK..pts_5";
        // Without a /dev/ prefix to drop, the leading slash is kept and becomes an underscore too.
        QTest::newRow("outside /dev") << "/home/card"
                                      << "LCK.._home_card";
    }
    void name() {
        QFETCH(QString, device);
        QFETCH(QString, name);
        QCOMPARE(LockFileName(device), name);
    }
};

QTEST_GUILESS_MAIN(TestLockFile)
#include "tst_lockfile.moc"
