// When a lost device counts as back: files in a folder of the test's own stand for the devices and their
// stable names (links in a by-id folder), so that unplugging and plugging in elsewhere are file moves.

#include "reopenwatch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int Patience = 15000; // ms: generous, for a loaded machine under sanitizers

// The steps after the line was lost, each on the folder's files.
enum class After {
    SameNameBack,      // ttyUSB0 goes, and comes back as ttyUSB0
    BackElsewhere,     // ttyUSB0 goes, and comes back as ttyUSB1 with the same stable name
    StillTheLostOne,   // nothing moves: the name leads to the lost device still
    GoneForGood,       // ttyUSB0 and its stable name go, and nothing comes
    LinkToAnotherLine, // the name is a link that now leads to another device
};

} // namespace

Q_DECLARE_METATYPE(After)

class TestReopenWatch : public QObject {
    Q_OBJECT
private slots:
    void stableNamesAreTheLinksToTheDevice();
    void backOrNot_data();
    void backOrNot();
};

void TestReopenWatch::stableNamesAreTheLinksToTheDevice() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir root(folder.path());
    QVERIFY(root.mkpath(QStringLiteral("dev/serial/by-id")));
    const QString usb0 = root.filePath(QStringLiteral("dev/ttyUSB0"));
    const QString usb1 = root.filePath(QStringLiteral("dev/ttyUSB1"));
    const QString byId = root.filePath(QStringLiteral("dev/serial/by-id"));
    for (const QString& device : {usb0, usb1}) {
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), byId + QStringLiteral("/usb-FTDI_A-if00-port0")));
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB1"), byId + QStringLiteral("/usb-FTDI_B-if00-port0")));

    QCOMPARE(ReopenWatch::StableNamesOf(usb0, byId),
             QStringList{byId + QStringLiteral("/usb-FTDI_A-if00-port0")});
    // Opened by its stable name: the name itself is no other name of it.
    QCOMPARE(ReopenWatch::StableNamesOf(byId + QStringLiteral("/usb-FTDI_B-if00-port0"), byId),
             QStringList());
    QCOMPARE(ReopenWatch::StableNamesOf(root.filePath(QStringLiteral("dev/ttyUSB9")), byId), QStringList());
}

void TestReopenWatch::backOrNot_data() {
    QTest::addColumn<After>("after");
    QTest::addColumn<QString>("back"); // the name said to be back, relative to the folder; empty for none

    QTest::newRow("back under the same name") << After::SameNameBack << "dev/ttyUSB0";
    QTest::newRow("back as another device, the same stable name")
        << After::BackElsewhere << "dev/serial/by-id/usb-FTDI_A-if00-port0";
    QTest::newRow("the name still leads to the lost device") << After::StillTheLostOne << "";
    QTest::newRow("gone and not back") << After::GoneForGood << "";
    QTest::newRow("a link that leads to another device now") << After::LinkToAnotherLine << "dev/card";
}

void TestReopenWatch::backOrNot() {
    QFETCH(After, after);
    QFETCH(QString, back);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir root(folder.path());
    QVERIFY(root.mkpath(QStringLiteral("dev/serial/by-id")));
    const QString usb0 = root.filePath(QStringLiteral("dev/ttyUSB0"));
    const QString usb1 = root.filePath(QStringLiteral("dev/ttyUSB1"));
    const QString card = root.filePath(QStringLiteral("dev/card"));
    const QString stable = root.filePath(QStringLiteral("dev/serial/by-id/usb-FTDI_A-if00-port0"));
    const auto make = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    QVERIFY(make(usb0));
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), stable));
    QVERIFY(QFile::link(QStringLiteral("ttyUSB0"), card));
    const QString lost = after == After::LinkToAnotherLine ? card : usb0;

    ReopenWatch watch;
    QSignalSpy said(&watch, &ReopenWatch::Back);
    watch.Arm(lost, ReopenWatch::StableNamesOf(lost, root.filePath(QStringLiteral("dev/serial/by-id"))));
    QVERIFY(watch.IsArmed());

    // Unplugged: the device and its stable name go; a look sees them gone.
    if (after != After::StillTheLostOne && after != After::LinkToAnotherLine) {
        QVERIFY(QFile::remove(usb0));
        QVERIFY(QFile::remove(stable));
        QTest::qWait(ReopenWatch::PollMs * 3);
        QCOMPARE(said.count(), 0);
    }
    switch (after) {
    case After::SameNameBack:
        QVERIFY(make(usb0));
        break;
    case After::BackElsewhere:
        QVERIFY(make(usb1));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB1"), stable));
        break;
    case After::LinkToAnotherLine:
        QVERIFY(make(usb1));
        QVERIFY(QFile::remove(card));
        QVERIFY(QFile::link(QStringLiteral("ttyUSB1"), card));
        break;
    case After::StillTheLostOne:
    case After::GoneForGood:
        break;
    }
    if (back.isEmpty()) {
        // Several looks' worth: a watch that took this for back would have said so.
        QTest::qWait(ReopenWatch::PollMs * 6);
        QCOMPARE(said.count(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(said.count() > 0, Patience);
    QCOMPARE(said.constFirst().constFirst().toString(), root.filePath(back));
    watch.Disarm();
    QVERIFY(!watch.IsArmed());
}

QTEST_GUILESS_MAIN(TestReopenWatch)
#include "tst_reopenwatch.moc"
