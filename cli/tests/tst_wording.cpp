// The command line's words for why a port could not be opened, against literal texts.

#include "wording.h"

#include <QCoreApplication>
#include <QTest>

// Builds an ECommsError from each data row and compares the whole sentence
// Wording::OpenFailureReason makes of it, so any change of wording must be made here too. The rows
// take the kind of error first, then for a port in use who holds it: another process, an unknown
// one or this one.
Q_DECLARE_METATYPE(TCommsErrorKind)

class TestWording : public QObject {
    Q_OBJECT
private slots:
    void openFailureReason_data() {
        QTest::addColumn<TCommsErrorKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("holderPid");
        QTest::addColumn<QString>("holderName");
        QTest::addColumn<QString>("reason");
        // Read at run time, as the test's own process number cannot be written into a row.
        const qint64 self = QCoreApplication::applicationPid();
        QTest::newRow("in use by a named program")
            << TCommsErrorKind::InUse << "locked by process 4242 (/run/lock/LCK..ttyUSB0)" << qint64(4242)
            << "minicom"
            << "/dev/ttyUSB0 is in use by another program: process 4242 (minicom)";
        QTest::newRow("in use by a program without a name")
            << TCommsErrorKind::InUse << "locked by process 4242 (/run/lock/LCK..ttyUSB0)" << qint64(4242)
            << QString() << "/dev/ttyUSB0 is in use by another program: process 4242 (an unknown program)";
        // A holder of 0 means not known, so the system's own message takes the place of the
        // process.
        QTest::newRow("in use, holder unknown")
            << TCommsErrorKind::InUse << "Device or resource busy" << qint64(0) << QString()
            << "/dev/ttyUSB0 is in use by another program (Device or resource busy)";
        // The holder's number alone decides this case: a name is given, yet the sentence leaves it
        // out.
        QTest::newRow("held by this very process")
            << TCommsErrorKind::InUse << "locked by process N (/run/lock/LCK..ttyUSB0)" << self
            << "speechcard-cli"
            << "/dev/ttyUSB0 is already open in this program (locked by process N (/run/lock/LCK..ttyUSB0))";
        QTest::newRow("the system console")
            << TCommsErrorKind::SystemConsole << "the system console" << qint64(0) << QString()
            << "/dev/ttyUSB0 is the system console, not a card: what is sent there reaches the console";
    }
    void openFailureReason() {
        QFETCH(TCommsErrorKind, kind);
        QFETCH(QString, message);
        QFETCH(qint64, holderPid);
        QFETCH(QString, holderName);
        QFETCH(QString, reason);
        const ECommsError error(kind, QStringLiteral("/dev/ttyUSB0"), message, holderPid, holderName);
        QCOMPARE(Wording::OpenFailureReason(error), reason);
    }
};

QTEST_GUILESS_MAIN(TestWording)
#include "tst_wording.moc"
