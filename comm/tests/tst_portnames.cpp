/*
 * Checks how PortDeviceName turns the text of the port box into a device name under Linux and
 * Windows rules. The system is passed as an argument, so both sets of rows run on either platform.
 * Text that is not "com" plus a valid number must come back unchanged.
 */
#include "portnames.h"

#include <QTest>

// Needed for PortSystem to travel through a QTest column.
Q_DECLARE_METATYPE(PortSystem)

class TestPortNames : public QObject {
    Q_OBJECT
private slots:
    void deviceName_data() {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<PortSystem>("system");
        QTest::addColumn<QString>("device");

        const auto linux = PortSystem::Linux;
        const auto windows = PortSystem::Windows;
        QTest::newRow("linux com1") << "com1" << linux << "/dev/ttyS0";
        // Linux counts its ports from 0, so the number drops by one: com13 becomes ttyS12. This is
        // also why com0 has no counterpart.
        QTest::newRow("linux com13") << "com13" << linux << "/dev/ttyS12";
        QTest::newRow("linux upper case") << "COM3" << linux << "/dev/ttyS2";
        QTest::newRow("linux mixed case") << "cOm2" << linux << "/dev/ttyS1";
        QTest::newRow("linux com0 stands") << "com0" << linux << "com0";
        QTest::newRow("linux leading zero stands") << "com01" << linux << "com01";
        QTest::newRow("linux com alone stands") << "com" << linux << "com";
        QTest::newRow("linux trailing letter stands") << "com1a" << linux << "com1a";
        QTest::newRow("linux blank stands") << " com1" << linux << " com1";
        // The number is beyond a 32-bit int; the text must stand rather than wrap into some other
        // port.
        QTest::newRow("linux too large stands") << "com99999999999" << linux << "com99999999999";
        QTest::newRow("linux device name") << "ttyUSB0" << linux << "ttyUSB0";
        QTest::newRow("linux path") << "/dev/pts/3" << linux << "/dev/pts/3";
        QTest::newRow("linux initial box text") << "选择串口" << linux << "选择串口";
        QTest::newRow("linux empty") << "" << linux << "";
        QTest::newRow("windows com1") << "com1" << windows << "\\\\.\\COM1";
        // Unescaped, the expected text is \\.\COM10. Windows needs that prefix from COM10 upwards,
        // and the rows expect it for com1 as well.
        QTest::newRow("windows com10 lower case") << "com10" << windows << "\\\\.\\COM10";
        QTest::newRow("windows upper case") << "COM3" << windows << "\\\\.\\COM3";
        QTest::newRow("windows com0 stands") << "com0" << windows << "com0";
        QTest::newRow("windows other name stands") << "\\\\.\\CNCA0" << windows << "\\\\.\\CNCA0";
        QTest::newRow("windows initial box text") << "选择串口" << windows << "选择串口";
    }
    void deviceName() {
        QFETCH(QString, boxText);
        QFETCH(PortSystem, system);
        QFETCH(QString, device);
        QCOMPARE(PortDeviceName(boxText, system), device);
    }
};

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
