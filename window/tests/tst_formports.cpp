// The ports found on the system in the port box, after com1..com13: what they are, their tooltips, and
// their refresh each time the list drops down, which leaves what the user typed or chose as it was.
// The rows come from a fake source; the window and its box are real.

#include "Unit1.h"
#include "commandline.h"
#include "formtest.h"
#include "startoptions.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks which items the port box lists, what their tooltips say and that a refresh leaves the
// box's text alone. init() gives the window a port source that reads m_rows and a fixed answer for
// the state of each com device; a test changes m_rows and then calls DropDown(), which is when the
// box looks again. Two tests go their own way: the one for --port builds a second window, and the
// last one runs FixedPortStateOf() on a small folder tree. FixedPortState is made known to Qt's
// type system here because it serves as a test data column.
Q_DECLARE_METATYPE(FixedPortState)

namespace {

// comN stands at index N - 1, so the found ports begin at index 13.
const QStringList ComItems{"com1", "com2", "com3",  "com4",  "com5",  "com6", "com7",
                           "com8", "com9", "com10", "com11", "com12", "com13"};

// The string after the description is empty when the row is the device itself, and holds the
// device's name when the row is another name for it, as in the next two.
const PortRow Ftdi{QStringLiteral("/dev/ttyUSB0"),
                   QStringLiteral("FT232R USB UART, FTDI, USB 0403:6001, S/N A5"), QString(),
                   FoundPort{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"),
                             QStringLiteral("FTDI"), 0x0403, 0x6001, QStringLiteral("A5")}};
const PortRow FtdiById{QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0"),
                       QStringLiteral("the same device as /dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0"),
                       Ftdi.port};
// Has the same device and port as FtdiById; the name and the kind differ, and with them the first
// line of the tooltip.
const PortRow FtdiByPath{QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"),
                         QStringLiteral("the same device as /dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0"),
                         Ftdi.port, PortRow::Kind::ByPath};
// Nothing is known but the name, which leads to the tooltip's fallback text.
const PortRow Acm{QStringLiteral("/dev/ttyACM0"), QStringLiteral("serial port"), QString(),
                  FoundPort{QStringLiteral("/dev/ttyACM0"), {}, {}, {}, {}, {}}};

QStringList Items(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) {
        items << box.itemText(i);
    }
    return items;
}

} // namespace

class TestFormPorts : public FormTest {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the ports left by another.
    void init();

    void foundPortsFollowTheFixedItems();
    void dropDownRefreshesAndKeepsTheBoxsText_data();
    void dropDownRefreshesAndKeepsTheBoxsText();
    void typingCompletesFoundPortsToo();
    void portOptionFillsTheBoxAtStart_data();
    void portOptionFillsTheBoxAtStart();
    void fixedPortStateFromTheKernelsRecord_data();
    void fixedPortStateFromTheKernelsRecord();

private:
    // Drops the list down and closes it again, as a user looking at it.
    void DropDown();

    // What the fake source returns at its next call; assigning it changes nothing in the box until
    // the list drops down.
    QList<PortRow> m_rows;
};

// The fakes go in when the window is already up, so the items are sure to be theirs only after a
// DropDown(). The tests that use this box call it first for that reason.
void TestFormPorts::init() {
    ShowForm();
    m_rows = {Acm, Ftdi, FtdiById, FtdiByPath};
    m_form->Ports().SetSource([this] { return m_rows; });
    // comN is /dev/ttyS(N-1), so com1 is the console, com2 present, com3 without hardware, and
    // com4 to com13 missing.
    m_form->Ports().SetFixedState([](const QString& device) {
        if (device == QLatin1String("/dev/ttyS0")) {
            return FixedPortState::Console;
        }
        if (device == QLatin1String("/dev/ttyS1")) {
            return FixedPortState::Present;
        }
        return device == QLatin1String("/dev/ttyS2") ? FixedPortState::NoHardware : FixedPortState::Missing;
    });
}

void TestFormPorts::DropDown() {
    m_form->ComboBox1->showPopup();
    QVERIFY(m_form->ComboBox1->view()->isVisible());
    m_form->ComboBox1->hidePopup();
}

void TestFormPorts::foundPortsFollowTheFixedItems() {
    CompletingComboBox* const box = m_form->ComboBox1;
    DropDown();

    // The found ports keep the order of the source, with no sorting: Acm at 13, Ftdi at 14, its
    // by-id name at 15 and its by-path name at 16.
    QCOMPARE(Items(*box), ComItems + QStringList({Acm.name, Ftdi.name, FtdiById.name, FtdiByPath.name}));
    QCOMPARE(box->currentText(), QStringLiteral("选择串口"));
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->itemData(0, Qt::ToolTipRole).toString(),
             QStringLiteral("com1 即本机的 /dev/ttyS0：它是系统控制台，不能用来连接语音卡。"));
    QCOMPARE(box->itemData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("com2 即本机的 /dev/ttyS1：这个串口存在。"));
    QCOMPARE(box->itemData(2, Qt::ToolTipRole).toString(),
             QStringLiteral("com3 即本机的 /dev/ttyS2：设备文件存在，但系统没有在它后面找到串口硬件。"));
    // The last fixed item, index 12, is com13 and so /dev/ttyS12.
    QCOMPARE(box->itemData(12, Qt::ToolTipRole).toString(),
             QStringLiteral("com13 即本机的 /dev/ttyS12：这台计算机上没有这个设备。"));
    QCOMPARE(box->itemData(13, Qt::ToolTipRole).toString(), QStringLiteral("串口（系统没有给出更多信息）"));
    // The USB numbers are written as four hex digits each, with the leading zero kept: 0x0403 and
    // 0x6001 give 0403:6001.
    QCOMPARE(box->itemData(14, Qt::ToolTipRole).toString(),
             QStringLiteral("FT232R USB UART\n制造商：FTDI\nUSB 厂商:产品 0403:6001\n序列号：A5"));
    // Another name for a device first says which device it leads to, then repeats that device's
    // own lines.
    QCOMPARE(box->itemData(15, Qt::ToolTipRole).toString(),
             QStringLiteral("即 /dev/ttyUSB0，这个名字不随插入的顺序改变\nFT232R USB UART\n制造商：FTDI\n"
                            "USB 厂商:产品 0403:6001\n序列号：A5"));
    QCOMPARE(box->itemData(16, Qt::ToolTipRole).toString(),
             QStringLiteral(
                 "即 /dev/ttyUSB0，这个名字按它所插的 USB 插口而定，能区分相同的适配器\nFT232R USB UART\n"
                 "制造商：FTDI\nUSB 厂商:产品 0403:6001\n序列号：A5"));

    // The adapter is pulled: its items go at the next drop-down, com1..com13 stay.
    m_rows = {Acm};
    DropDown();
    QCOMPARE(Items(*box), ComItems + QStringList({Acm.name}));
    m_rows = {};
    // With no port left, the fixed items must remain and the initial text must still be there.
    DropDown();
    QCOMPARE(Items(*box), ComItems);
    QCOMPARE(box->currentText(), QStringLiteral("选择串口"));
}

// chosen and typed prepare the box while the four rows of init() are listed; rowsThen is what the
// next drop-down finds, and text and selected are what must have survived it.
void TestFormPorts::dropDownRefreshesAndKeepsTheBoxsText_data() {
    QTest::addColumn<QString>("chosen"); // an item to choose first, or empty
    QTest::addColumn<QString>("typed");  // then typed into the emptied box, or empty
    QTest::addColumn<QList<PortRow>>("rowsThen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");

    QTest::newRow("initial text, ports appear")
        << QString() << QString() << QList<PortRow>{Acm, Ftdi} << QStringLiteral("选择串口") << QString();
    QTest::newRow("typed name, ports go") << QString() << QStringLiteral("/dev/pts/7") << QList<PortRow>{}
                                          << QStringLiteral("/dev/pts/7") << QString();
    // "/dev/ttyA" completes to /dev/ttyACM0 with "CM0" selected. The new rows put Ftdi first, so
    // Acm moves from index 13 to 14, and neither text nor selection may change with it.
    QTest::newRow("half-typed, completed part selected")
        << QString() << QStringLiteral("/dev/ttyA") << QList<PortRow>{Ftdi, Acm}
        << QStringLiteral("/dev/ttyACM0") << QStringLiteral("CM0");
    QTest::newRow("com3 chosen, ports change")
        << QStringLiteral("com3") << QString() << QList<PortRow>{Ftdi} << QStringLiteral("com3") << QString();
    // The chosen port moves from index 14 to 13, so keeping the old index would not do: the name
    // has to be kept.
    QTest::newRow("found port chosen, still there, others go")
        << Ftdi.name << QString() << QList<PortRow>{Ftdi} << Ftdi.name << QString();
    // The chosen item no longer exists after the refresh, yet its name must stay in the line edit.
    QTest::newRow("found port chosen, then pulled: its name stays as text")
        << FtdiById.name << QString() << QList<PortRow>{Acm} << FtdiById.name << QString();
}

void TestFormPorts::dropDownRefreshesAndKeepsTheBoxsText() {
    QFETCH(QString, chosen);
    QFETCH(QString, typed);
    QFETCH(QList<PortRow>, rowsThen);
    QFETCH(QString, text);
    QFETCH(QString, selected);

    CompletingComboBox* const box = m_form->ComboBox1;
    // Brings in the rows of init(), without which a found port could not be chosen below.
    DropDown();
    if (!chosen.isEmpty()) {
        // findText() gives -1 for a name that is not listed, which would choose nothing; the
        // comparison that follows catches that.
        box->setCurrentIndex(box->findText(chosen));
        QCOMPARE(box->currentText(), chosen);
    }
    if (!typed.isEmpty()) {
        box->setFocus(Qt::TabFocusReason);
        box->lineEdit()->clear();
        QTest::keyClicks(box, typed);
    }
    m_rows = rowsThen;
    DropDown();

    QStringList found;
    for (const PortRow& row : rowsThen) {
        found << row.name;
    }
    QCOMPARE(Items(*box), ComItems + found);
    QCOMPARE(box->currentText(), text);
    QCOMPARE(box->lineEdit()->selectedText(), selected);
    // The open button takes the text as it stands.
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    // Only the name handed on is checked, not whether the port opened, since the devices in the
    // rows need not exist on this machine.
    QCOMPARE(m_form->Comm1->CommName(), text);
}

void TestFormPorts::typingCompletesFoundPortsToo() {
    CompletingComboBox* const box = m_form->ComboBox1;
    DropDown();
    box->setFocus(Qt::TabFocusReason);
    box->lineEdit()->selectAll();
    // "/dev/" alone completes to the first device listed, and the "s" replaces that part. Both
    // names under /dev/serial then fit, and by-id wins because it is listed first.
    QTest::keyClicks(box, QStringLiteral("/dev/s"));
    QCOMPARE(box->currentText(), FtdiById.name);
    // "/dev/s" is 6 characters long, so everything from index 6 on was added and is selected.
    QCOMPARE(box->lineEdit()->selectedText(), FtdiById.name.mid(6));
    // Any case, as for com1..com13.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, QStringLiteral("/DEV/TTYA"));
    // The typed "/DEV/TTYA" keeps its case; only "CM0" comes from the entry.
    QCOMPARE(box->currentText(), QStringLiteral("/DEV/TTYACM0"));
}

void TestFormPorts::portOptionFillsTheBoxAtStart_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");

    QTest::newRow("no --port: the initial text") << QStringList{} << "选择串口";
    QTest::newRow("--port with a device path") << QStringList{"--port", "/dev/ttyUSB0"} << "/dev/ttyUSB0";
    QTest::newRow("--port= with a fixed item") << QStringList{"--port=com3"} << "com3";
    // --reopen stands first to show that it takes no value and leaves --port to be read after it.
    QTest::newRow("--port with a stable name, beside --reopen")
        << QStringList{"--reopen", "--port", FtdiById.name} << FtdiById.name;
}

void TestFormPorts::portOptionFillsTheBoxAtStart() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);

    // The test's own window is closed first, so that only the one built below is open.
    CloseForm();
    // Declared before the form, which is given a pointer to it, so that it is destroyed after the
    // form.
    AnsweringBoxes boxes;
    TForm1 form(&boxes);
    // The list begins with the program's name, as a real command line does.
    const WindowCommandLine commandLine = ParseWindowCommandLine(QStringList{"speechcard"} + arguments);
    QCOMPARE(commandLine.outcome, WindowCommandLine::Outcome::Run);
    // Applied before the window is shown, so the text must also outlast whatever showing the
    // window does to the box.
    ApplyStartOptions(form, commandLine);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.ComboBox1->currentText(), text);
    // Only filled: nothing is opened before the button is pressed.
    QVERIFY(!form.Comm1->IsStarted());
    QVERIFY(boxes.shown.isEmpty());
}

void TestFormPorts::fixedPortStateFromTheKernelsRecord_data() {
    QTest::addColumn<QString>("name");    // of the device file made in the test's /dev, or none
    QTest::addColumn<QString>("type");    // the kernel's record of its UART type, or none
    QTest::addColumn<QString>("console"); // the console list
    QTest::addColumn<FixedPortState>("state");

    // The record names a UART, but without a device file the state is Missing all the same: the
    // file is asked about first.
    QTest::newRow("no device file") << ""
                                    << "4"
                                    << "tty0" << FixedPortState::Missing;
    QTest::newRow("a device file, no UART behind it") << "ttyS3"
                                                      << "0"
                                                      << "tty0" << FixedPortState::NoHardware;
    // A missing record counts like the type 0 in the row above.
    QTest::newRow("a device file, no record of it") << "ttyS3"
                                                    << ""
                                                    << "tty0" << FixedPortState::NoHardware;
    QTest::newRow("a 16550A") << "ttyS3"
                              << "4"
                              << "tty0" << FixedPortState::Present;
    // Same file and same type as the row above; only the console list differs, and it outweighs
    // Present.
    QTest::newRow("the console") << "ttyS3"
                                 << "4"
                                 << "tty0 ttyS3" << FixedPortState::Console;
}

void TestFormPorts::fixedPortStateFromTheKernelsRecord() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, console);
    QFETCH(FixedPortState, state);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir folder(root.path());
    QVERIFY(folder.mkpath(QStringLiteral("dev")));
    QVERIFY(folder.mkpath(QStringLiteral("sys/console")));
    // The record's folder is made for every row. In the row without a record only the type file in
    // it is missing.
    QVERIFY(folder.mkpath(QStringLiteral("sys/ttyS3")));
    // Ends the text with a line break, as the kernel's own files do. The file is closed when the
    // lambda returns, so the content is on disk before it is read.
    const auto write = [](const QString& path, const QString& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toLatin1() + '\n') > 0;
    };
    if (!name.isEmpty()) {
        // An ordinary file stands in for the device node, so the answer here rests on the name
        // being there and not on the kind of file.
        QVERIFY(write(folder.filePath(QStringLiteral("dev/") + name), QStringLiteral("-")));
    }
    if (!type.isEmpty()) {
        QVERIFY(write(folder.filePath(QStringLiteral("sys/ttyS3/type")), type));
    }
    QVERIFY(write(folder.filePath(QStringLiteral("sys/console/active")), console));
    // Asks about ttyS3 in each row, with both folders inside the test's tree, so the machine's own
    // /dev and /sys play no part.
    QCOMPARE(FixedPortStateOf(folder.filePath(QStringLiteral("dev/ttyS3")),
                              folder.filePath(QStringLiteral("sys"))),
             state);
}

QTEST_MAIN(TestFormPorts)
#include "tst_formports.moc"
