// Port discovery: the system's serial devices as rows for the port box, with their stable names from a
// by-id folder. The folder is a real one made by the test, with real symbolic links; the devices are
// fake rows as Qt SerialPort would give them.

#include "portdiscovery.h"
#include "ptypair.h"
#include "systemconsole.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using Links = QList<QPair<QString, QString>>; // link name in the folder, its target as written

// Arguments left out become empty strings or unset ids, so a bare location describes a port about
// which nothing else is known.
FoundPort Device(const QString& location, const QString& description = {}, const QString& manufacturer = {},
                 std::optional<quint16> vendor = {}, std::optional<quint16> product = {},
                 const QString& serial = {}) {
    // The values are matched by position. Several neighbours are strings, so a changed member
    // order in FoundPort could still compile and put text in the wrong place.
    return FoundPort{location, description, manufacturer, vendor, product, serial};
}

} // namespace

// Lets QTest columns and QFETCH carry a FoundPort. The macro specialises a Qt template, so it
// stands outside the unnamed namespace.
Q_DECLARE_METATYPE(FoundPort)

class TestPortDiscovery : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs these slots in the order declared and takes a name ending in _data as the table
    // for the slot without that ending. A slot with no table runs once.
    void rows_data();
    void rows();
    void missingFolderGivesTheDevicesOnly();
    void socketNamesFollowTheMakersNames();
    void description_data();
    void description();
    void systemListsNoPseudoTerminal();
    void systemConsoleIsLeftOut_data();
    void systemConsoleIsLeftOut();
    void systemListsNoConsole();
};

// The by-id folder gets its path when rows() creates it, so the table writes @ and rows() fills it
// in for devices, links and expected names alike.
void TestPortDiscovery::rows_data() {
    QTest::addColumn<QList<FoundPort>>("found");
    // Targets may use @ for the by-id folder's own path.
    QTest::addColumn<Links>("links");
    // Names, with @ for the folder; a by-id row's name is followed by "-> device".
    QTest::addColumn<QStringList>("expected");

    const FoundPort ftdi = Device(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"),
                                  QStringLiteral("FTDI"), 0x0403, 0x6001, QStringLiteral("A50285BI"));
    const FoundPort ch340 =
        Device(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("USB Serial"), {}, 0x1a86, 0x7523);

    QTest::newRow("nothing found") << QList<FoundPort>{} << Links{} << QStringList{};
    QTest::newRow("nothing found, a stale link")
        << QList<FoundPort>{} << Links{{"usb-gone-if00-port0", "/dev/ttyUSB7"}} << QStringList{};
    QTest::newRow("one adapter and its stable name")
        << QList<FoundPort>{ftdi} << Links{{"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "/dev/ttyUSB0"}}
        << QStringList{"/dev/ttyUSB0", "@/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> /dev/ttyUSB0"};
    // Devices and links are both given out of order, so the expected list also checks the sorting
    // inside each group: ttyUSB10 comes first in the input and last among the devices.
    QTest::newRow("natural order, devices before stable names")
        << QList<FoundPort>{Device("/dev/ttyUSB10"), ch340, Device("/dev/ttyACM0"), Device("/dev/ttyS1"),
                            ftdi}
        << Links{{"usb-b-if00", "/dev/ttyUSB10"}, {"usb-a-if00", "/dev/ttyUSB1"}}
        << QStringList{"/dev/ttyACM0",
                       "/dev/ttyS1",
                       "/dev/ttyUSB0",
                       "/dev/ttyUSB1",
                       "/dev/ttyUSB10",
                       "@/usb-a-if00 -> /dev/ttyUSB1",
                       "@/usb-b-if00 -> /dev/ttyUSB10"};
    QTest::newRow("one device twice is listed once")
        << QList<FoundPort>{ftdi, ftdi} << Links{} << QStringList{"/dev/ttyUSB0"};
    QTest::newRow("link to a device not found is left out")
        << QList<FoundPort>{ftdi} << Links{{"usb-other-if00", "/dev/ttyUSB5"}} << QStringList{"/dev/ttyUSB0"};
    // From by-id, two steps up lead to the folder's dev, so device and link both mean dev/ttyACM0
    // under the temporary root. No such file is made there: the match has to work from the paths
    // alone.
    QTest::newRow("relative link, resolved from its folder")
        << QList<FoundPort>{Device("@/../../ttyACM0")} << Links{{"usb-cdc-if00", "../../ttyACM0"}}
        << QStringList{"@/../../ttyACM0", "@/usb-cdc-if00 -> @/../../ttyACM0"};
    // Both names are kept, ordered by link name: x comes before y although y was given first.
    QTest::newRow("two stable names for one device")
        << QList<FoundPort>{ftdi} << Links{{"usb-y-if00", "/dev/ttyUSB0"}, {"usb-x-if00", "/dev/ttyUSB0"}}
        << QStringList{"/dev/ttyUSB0", "@/usb-x-if00 -> /dev/ttyUSB0", "@/usb-y-if00 -> /dev/ttyUSB0"};
    // An empty target tells rows() to create a regular file instead of a link.
    QTest::newRow("plain file in the folder is no name")
        << QList<FoundPort>{ftdi} << Links{{"notes.txt", QString()}} << QStringList{"/dev/ttyUSB0"};
}

// Builds the folder, runs PortRows on it and flattens each row to one string, so that a single
// list comparison covers names, targets and order.
void TestPortDiscovery::rows() {
    QFETCH(QList<FoundPort>, found);
    QFETCH(Links, links);
    QFETCH(QStringList, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath(QStringLiteral("dev/serial/by-id"));
    QVERIFY(QDir().mkpath(folder));
    // Takes its text by value because replace() changes it in place. cleanPath then removes the
    // dot-dot steps by text, without looking at the disk: by-id/../../ttyACM0 under dev/serial
    // becomes dev/ttyACM0.
    const auto place = [&](QString text) { return QDir::cleanPath(text.replace(u'@', folder)); };
    for (const auto& [name, target] : links) {
        const QString path = folder + u'/' + name;
        if (target.isEmpty()) {
            QFile plain(path);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else {
            // The target is not cleaned, so a relative one reaches the link as written. A symbolic
            // link may point at nothing, so the devices need not exist on the test machine.
            QVERIFY(QFile::link(QString(target).replace(u'@', folder), path));
        }
    }
    for (FoundPort& port : found) {
        port.location = place(port.location);
    }

    QStringList names;
    for (const PortRow& row : PortRows(found, folder)) {
        // An empty sameAs marks a row for the device itself; otherwise it holds the device that
        // the stable name leads to.
        names << (row.sameAs.isEmpty() ? row.name : row.name + QStringLiteral(" -> ") + row.sameAs);
        if (!row.sameAs.isEmpty()) {
            // A stable-name row must carry the port data of its device, not a port located at the
            // link's own path.
            QCOMPARE(row.port.location, row.sameAs);
            // Just the start is compared, since the text after it may differ with the device's
            // details.
            QVERIFY2(row.description.startsWith(QStringLiteral("the same device as ") + row.sameAs),
                     qPrintable(row.description));
        }
    }
    for (QString& name : expected) {
        const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
        // Each side of the arrow is expanded and cleaned on its own; the 4 is the length of " ->
        // ".
        name = arrow < 0 ? place(name)
                         : place(name.left(arrow)) + QStringLiteral(" -> ") + place(name.mid(arrow + 4));
    }
    QCOMPARE(names, expected);
}

void TestPortDiscovery::missingFolderGivesTheDevicesOnly() {
    const QList<PortRow> rows =
        PortRows({Device(QStringLiteral("/dev/ttyUSB0"))}, QStringLiteral("/nonexistent/serial/by-id"));
    // Checked before at(0) is used: a failed QCOMPARE leaves the function, so an empty list is
    // never indexed.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).name, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(rows.at(0).description, QStringLiteral("serial port"));
}

void TestPortDiscovery::socketNamesFollowTheMakersNames() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString byId = root.filePath(QStringLiteral("by-id"));
    const QString byPath = root.filePath(QStringLiteral("by-path"));
    QVERIFY(QDir().mkpath(byId));
    QVERIFY(QDir().mkpath(byPath));
    // Two identical adapters without serial numbers: by-id has one name for the pair, by-path one each.
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB1"),
                        byId + QStringLiteral("/usb-1a86_USB_Serial-if00-port0")));
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB1"),
                        byPath + QStringLiteral("/pci-0000:00:14.0-usb-0:2:1.0-port0")));
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB0"),
                        byPath + QStringLiteral("/pci-0000:00:14.0-usb-0:1:1.0-port0")));
    // ttyUSB9 is not among the devices passed below, so this link must give no row.
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB9"),
                        byPath + QStringLiteral("/pci-0000:00:14.0-usb-0:3:1.0-port0")));

    QStringList names;
    QList<PortRow::Kind> kinds;
    // The devices are passed in reverse order, and the third argument adds the by-path folder as a
    // second source of stable names.
    for (const PortRow& row :
         PortRows({Device(QStringLiteral("/dev/ttyUSB1")), Device(QStringLiteral("/dev/ttyUSB0"))}, byId,
                  byPath)) {
        names << (row.sameAs.isEmpty() ? row.name : row.name + QStringLiteral(" -> ") + row.sameAs);
        kinds << row.kind;
    }
    // Groups come in the order devices, by-id, by-path, each sorted by name. The socket ending in
    // 1:1.0 therefore precedes 2:1.0, although its link was made later.
    const QStringList expected{
        QStringLiteral("/dev/ttyUSB0"),
        QStringLiteral("/dev/ttyUSB1"),
        byId + QStringLiteral("/usb-1a86_USB_Serial-if00-port0 -> /dev/ttyUSB1"),
        byPath + QStringLiteral("/pci-0000:00:14.0-usb-0:1:1.0-port0 -> /dev/ttyUSB0"),
        byPath + QStringLiteral("/pci-0000:00:14.0-usb-0:2:1.0-port0 -> /dev/ttyUSB1"),
    };
    QCOMPARE(names, expected);
    // One kind for each expected name above, at the same index; a row added there needs its kind
    // here.
    const QList<PortRow::Kind> expectedKinds{PortRow::Kind::Device, PortRow::Kind::Device,
                                             PortRow::Kind::ById, PortRow::Kind::ByPath,
                                             PortRow::Kind::ByPath};
    QCOMPARE(kinds, expectedKinds);
}

void TestPortDiscovery::description_data() {
    QTest::addColumn<FoundPort>("port");
    QTest::addColumn<QString>("description");

    // The ids are written as four hexadecimal digits with leading zeros kept, so 0x0403 reads
    // 0403.
    QTest::newRow("everything known")
        << Device("/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403, 0x6001, "A50285BI")
        << QStringLiteral("FT232R USB UART, FTDI, USB 0403:6001, S/N A50285BI");
    QTest::newRow("nothing known (a built-in port)") << Device("/dev/ttyS0") << QStringLiteral("serial port");
    QTest::newRow("maker the same as the description")
        << Device("/dev/ttyACM0", "Arduino", "Arduino", 0x2341, 0x0043)
        << QStringLiteral("Arduino, USB 2341:0043");
    // A vendor id without a product gets its own wording, so that it cannot be taken for half of a
    // vendor:product pair.
    QTest::newRow("vendor without product")
        << Device("/dev/ttyUSB2", "USB Serial", {}, 0x1a86) << QStringLiteral("USB Serial, USB vendor 1a86");
    // One known detail is enough to drop the "serial port" fallback.
    QTest::newRow("serial number only")
        << Device("/dev/ttyUSB3", {}, {}, {}, {}, "0001") << QStringLiteral("S/N 0001");
}

void TestPortDiscovery::description() {
    QFETCH(FoundPort, port);
    QFETCH(QString, description);
    QCOMPARE(DescribePort(port), description);
}

void TestPortDiscovery::systemListsNoPseudoTerminal() {
    // Kept open through the discovery below, so at least one pseudo-terminal exists that could
    // wrongly be listed.
    PtyPair pty;
    QVERIFY(pty.IsOpen());
    const QList<PortRow> rows = DiscoverPorts();
    for (const PortRow& row : rows) {
        QVERIFY2(row.name != pty.SlaveName(), qPrintable(row.name));
        QVERIFY2(!row.name.startsWith(QLatin1String("/dev/pts/")), qPrintable(row.name));
        // exists() follows symbolic links, so a stable name whose device is gone fails here too.
        QVERIFY2(QFileInfo::exists(row.name), qPrintable(row.name));
    }
}

// The console is told by its device number, whatever name the found row gives it. Pseudo-terminals stand
// for the devices; the console's list is the test's own.
void TestPortDiscovery::systemConsoleIsLeftOut_data() {
    // A keyword that the test turns into a path, since the pseudo-terminal's name is not known
    // until it is opened.
    QTest::addColumn<QString>("consoleName");
    QTest::newRow("by its own name") << "own";
    QTest::newRow("by a link to it") << "link";
    QTest::newRow("no console among the found") << "none";
}

void TestPortDiscovery::systemConsoleIsLeftOut() {
    QFETCH(QString, consoleName);
    PtyPair console;
    PtyPair card;
    QVERIFY(console.IsOpen() && card.IsOpen());
    QTemporaryDir root;
    QVERIFY(root.isValid());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(console.SlaveName()).constData(), &info), 0);
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("proc")));
    QFile list(root.filePath(QStringLiteral("proc/consoles")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The line says ttyS0 but carries the pseudo-terminal's number, taken from st_rdev (the
    // device's own number, not that of the file system holding it). A match by name would
    // therefore miss the console.
    list.write(QStringLiteral("ttyS0 -W- (EC p a) %1:%2\n")
                   .arg(major(info.st_rdev))
                   .arg(minor(info.st_rdev))
                   .toLatin1());
    // Closing writes out the buffered text before anything reads the list.
    list.close();
    SetSystemRoot(root.path());
    // Runs on early returns from failed checks as well; otherwise later tests would go on reading
    // the console list under this temporary root.
    auto restore = qScopeGuard([] { SetSystemRoot(QStringLiteral("/")); });

    QString name = console.SlaveName();
    if (consoleName == QLatin1String("link")) {
        name = root.filePath(QStringLiteral("ttyS0"));
        QVERIFY(QFile::link(console.SlaveName(), name));
    }
    QList<FoundPort> found{Device(card.SlaveName(), "card")};
    if (consoleName != QLatin1String("none")) {
        // Put ahead of the card, so that keeping just the first entry would not pass.
        found.prepend(Device(name, "console"));
    }
    const QList<FoundPort> kept = WithoutSystemConsole(found);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().location, card.SlaveName());
}

// On this machine: no found row is a device the system's console is on (where ttyS0 is the console, it
// is not listed).
void TestPortDiscovery::systemListsNoConsole() {
    const QList<DeviceNumber> consoles = SystemConsoleDevices(QStringLiteral("/"));
    for (const PortRow& row : DiscoverPorts()) {
        struct stat info {};
        // stat() follows links, so a stable-name row is judged by its device. A row that can no
        // longer be looked up is passed over.
        if (::stat(QFile::encodeName(row.name).constData(), &info) == 0) {
            QVERIFY2(!consoles.contains(DeviceNumber{major(info.st_rdev), minor(info.st_rdev)}),
                     qPrintable(row.name));
        }
    }
}

// Supplies a main() without a graphical application, so no display is needed. The moc file is
// included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPortDiscovery)
#include "tst_portdiscovery.moc"
