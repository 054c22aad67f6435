// The English words of the trace and the command line, against the texts a user reads, and the port
// listing of both programs.

#include "linewording.h"
#include "portlisting.h"
#include "tcomm.h"

#include <QCoreApplication>
#include <QTest>

// Test columns carry their values by meta type, so the structs used as columns are declared here,
// at global scope and before their first use.
Q_DECLARE_METATYPE(ECommsError)
Q_DECLARE_METATYPE(TextRefusal)
Q_DECLARE_METATYPE(SendFailure)

namespace {

// Builds the refusal of a text with characters GBK lacks: characters holds those to be named, more
// the number of further ones that are only counted.
TextRefusal Unencodable(const QStringList& characters, qsizetype more = 0) {
    TextRefusal refusal;
    refusal.kind = TextRefusal::Kind::Unencodable;
    refusal.characters = characters;
    refusal.moreCharacters = more;
    return refusal;
}

// Leaves kind at its default and sets the reason. The 9 appears in none of the expected texts, so
// a wording that began to quote the frame's size here would fail.
SendFailure Refused(PortRefusal why) {
    SendFailure failure;
    failure.refusal = why;
    failure.frameBytes = 9;
    return failure;
}

// Sets the two fields PortListing reads and leaves the rest of the row at its defaults.
PortRow Row(const QString& name, const QString& description) {
    PortRow row;
    row.name = name;
    row.description = description;
    return row;
}

} // namespace

// Each test is a table of inputs with the complete text expected for them, compared character by
// character. Changing a comma in the wording therefore means changing a row here.
class LineWordingTest : public QObject {
    Q_OBJECT
private slots:
    void openFailure_data();
    void openFailure();
    void textRefused_data();
    void textRefused();
    void sendFailure_data();
    void sendFailure();
    void lineSettings_data();
    void lineSettings();
    void portListing_data();
    void portListing();
};

// Most kinds put the system's message in brackets after the device; the rows below also cover the
// kinds that leave it out or place it differently.
void LineWordingTest::openFailure_data() {
    QTest::addColumn<ECommsError>("error");
    QTest::addColumn<QString>("expected");
    const QString device = QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("already open") << ECommsError(TCommsErrorKind::AlreadyStarted, device,
                                                 QStringLiteral("open"))
                                  << QStringLiteral("/dev/ttyUSB0 is already open (open)");
    QTest::newRow("no such device")
        << ECommsError(TCommsErrorKind::NoSuchDevice, device, QStringLiteral("No such file or directory"))
        << QStringLiteral("there is no serial device /dev/ttyUSB0 (No such file or directory)");
    // The advice follows the bracketed system message, so the reason is read before the remedy.
    QTest::newRow("no permission")
        << ECommsError(TCommsErrorKind::NoPermission, device, QStringLiteral("Permission denied"))
        << QStringLiteral(
               "no permission to open /dev/ttyUSB0 (Permission denied): add the user to the dialout "
               "group, then log in again");
    // Without a process id there is nobody to name, so the system's message is given instead.
    QTest::newRow("in use, holder unknown")
        << ECommsError(TCommsErrorKind::InUse, device, QStringLiteral("Device or resource busy"))
        << QStringLiteral("/dev/ttyUSB0 is in use by another program (Device or resource busy)");
    // With a process id the holder takes the place of the system's message: 8334 and its name
    // appear in the text, "locked" does not.
    QTest::newRow("in use by a named process")
        << ECommsError(TCommsErrorKind::InUse, device, QStringLiteral("locked"), 8334,
                       QStringLiteral("minicom"))
        << QStringLiteral("/dev/ttyUSB0 is in use by another program: process 8334 (minicom)");
    // The name is left out of the error here, so the id stands alone and the program is called
    // unknown.
    QTest::newRow("in use by a process without a name")
        << ECommsError(TCommsErrorKind::InUse, device, QStringLiteral("locked"), 8334)
        << QStringLiteral("/dev/ttyUSB0 is in use by an unknown program: process 8334");
    // The id is asked for at run time, because only the id of the running test makes the holder
    // this very program. The name passed along is not used, and the system's message returns in
    // brackets.
    QTest::newRow("in use by this very process")
        << ECommsError(TCommsErrorKind::InUse, device, QStringLiteral("locked by process N"),
                       QCoreApplication::applicationPid(), QStringLiteral("tst_linewording"))
        << QStringLiteral("/dev/ttyUSB0 is already open in this program (locked by process N)");
    // The message given with the error is not repeated; the text explains what sending to this
    // device would do.
    QTest::newRow("the system console")
        << ECommsError(TCommsErrorKind::SystemConsole, QStringLiteral("/dev/ttyS0"),
                       QStringLiteral("the system console"))
        << QStringLiteral(
               "/dev/ttyS0 is the system console, not a card: what is sent there reaches the console");
    QTest::newRow("not a serial port")
        << ECommsError(TCommsErrorKind::NotSerialPort, QStringLiteral("/dev/null"),
                       QStringLiteral("Inappropriate ioctl for device"))
        << QStringLiteral("/dev/null is not a serial port (Inappropriate ioctl for device)");
    QTest::newRow("set-up failed") << ECommsError(TCommsErrorKind::SetUpFailed, device,
                                                  QStringLiteral("no thread"))
                                   << QStringLiteral(
                                          "/dev/ttyUSB0 opened but could not be set up (no thread)");
    // The fallback for a failure without a wording of its own: the device, a colon and the
    // system's message as it came.
    QTest::newRow("other") << ECommsError(TCommsErrorKind::Other, device,
                                          QStringLiteral("Input/output error"))
                           << QStringLiteral("/dev/ttyUSB0: Input/output error");
}

void LineWordingTest::openFailure() {
    QFETCH(ECommsError, error);
    QFETCH(QString, expected);
    QCOMPARE(LineWording::OpenFailureReason(error), expected);
}

void LineWordingTest::textRefused_data() {
    QTest::addColumn<TextRefusal>("refusal");
    QTest::addColumn<QString>("expected");
    // This character takes two UTF-16 units, D83D and DE00, and must be named by one code: 10000 +
    // (D83D - D800) * 400 + (DE00 - DC00) = 1F600, all in hex.
    QTest::newRow("one character beyond the BMP")
        << Unencodable({QStringLiteral("😀")}) << QStringLiteral("GBK cannot represent \"😀\" (U+1F600)");
    // Built from its number, as half a pair cannot be written as a character in the source. With
    // no second half to combine with, the unit's own value D83D is the code shown.
    QTest::newRow("a lone surrogate is named as itself")
        << Unencodable({QString(QChar(0xD83D))})
        << QStringLiteral("GBK cannot represent \"") + QChar(0xD83D) + QStringLiteral("\" (U+D83D)");
    // Two characters are named, separated by a comma, and the 7 beyond them are only counted. With
    // a count of zero, as in the rows above, the "and ... more" part is absent.
    QTest::newRow("several, and more not named")
        << Unencodable({QStringLiteral("한"), QStringLiteral("€")}, 7)
        << QStringLiteral("GBK cannot represent \"한\" (U+D55C), \"€\" (U+20AC) and 7 more");
    // Both figures travel in the refusal and the wording only quotes them, so this row does not
    // depend on how long a frame may really be.
    TextRefusal tooLong;
    tooLong.kind = TextRefusal::Kind::TooLong;
    tooLong.bytes = 70000;
    tooLong.maxBytes = 65530;
    QTest::newRow("too long") << tooLong
                              << QStringLiteral("too long: 70000 bytes in GBK, a frame holds at most 65530");
    // nulAt is an index from 0 while the text counts from 1, so 0 has to read as "character 1".
    // The first position is the one where a missing step of one would give "character 0".
    TextRefusal nul;
    nul.kind = TextRefusal::Kind::HoldsNul;
    nul.nulAt = 0;
    QTest::newRow("holds NUL, counted from 1")
        << nul << QStringLiteral("character 1 is NUL, which the card reads as the end of the text");
    TextRefusal full;
    full.kind = TextRefusal::Kind::QueueFull;
    full.waiting = 100;
    QTest::newRow("queue full") << full << QStringLiteral("the queue is full: 100 texts wait");
}

void LineWordingTest::textRefused() {
    QFETCH(TextRefusal, refusal);
    QFETCH(QString, expected);
    QCOMPARE(LineWording::TextRefused(refusal), expected);
}

void LineWordingTest::sendFailure_data() {
    QTest::addColumn<SendFailure>("failure");
    QTest::addColumn<QString>("expected");
    // The trace puts these same texts after "not sent" and the frame, so a change of wording here
    // also changes the events expected in tst_cardline.cpp.
    QTest::newRow("never opened") << Refused(PortRefusal::NotOpened)
                                  << QStringLiteral("the port is not open");
    QTest::newRow("opening failed") << Refused(PortRefusal::OpenFailed)
                                    << QStringLiteral("the port did not open");
    QTest::newRow("line lost") << Refused(PortRefusal::LineLost)
                               << QStringLiteral("the line was lost (adapter pulled or far end gone)");
    QTest::newRow("write refused") << Refused(PortRefusal::WriteRefused)
                                   << QStringLiteral("the port did not take the write");
    // A frame cut short carries byte counts in place of a refusal: with 5 of 12 bytes unsent, the
    // first 7 had already left the queue.
    SendFailure cut;
    cut.kind = SendFailure::Kind::Discarded;
    cut.frameBytes = 12;
    cut.unsentBytes = 5;
    QTest::newRow("cut by a close") << cut
                                    << QStringLiteral(
                                           "the port was closed with 5 of the frame's 12 bytes unsent");
}

void LineWordingTest::sendFailure() {
    QFETCH(SendFailure, failure);
    QFETCH(QString, expected);
    QCOMPARE(LineWording::SendFailureReason(failure), expected);
}

// Parity, stop bits and byte size travel as int, which needs no meta type declaration;
// lineSettings() casts them back. The six flags follow in the order of the columns, output before
// input, and are easily swapped unnoticed.
void LineWordingTest::lineSettings_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<bool>("xonOut");
    QTest::addColumn<bool>("xonIn");
    QTest::addColumn<bool>("cts");
    QTest::addColumn<bool>("dsr");
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the card's") << 9600 << int(TParity::None) << int(TStopBits::_1) << int(TByteSize::_8)
                                << true << true << false << false << true << true
                                << QStringLiteral("9600 baud, 8N1, XON/XOFF both ways, DTR on, RTS on");
    // XON/XOFF set for one direction only names that direction. CTS is added after it, while DSR,
    // being off, is not mentioned.
    QTest::newRow("7E2, XON/XOFF on output, CTS, DTR off")
        << 19200 << int(TParity::Even) << int(TStopBits::_2) << int(TByteSize::_7) << true << false << true
        << false << false << true
        << QStringLiteral("19200 baud, 7E2, XON/XOFF on output, CTS, DTR off, RTS on");
    // The half stop bit is written out as 1.5, directly after the parity letter as in the other
    // rows.
    QTest::newRow("5O1.5, XON/XOFF on input, DSR, RTS off")
        << 1200 << int(TParity::Odd) << int(TStopBits::_1_5) << int(TByteSize::_5) << false << true << false
        << true << true << false
        << QStringLiteral("1200 baud, 5O1.5, XON/XOFF on input, DSR, DTR on, RTS off");
    // Only with all four flow flags off does the text say so; DTR and RTS are reported in either
    // state.
    QTest::newRow("6 bits, mark, no flow control")
        << 4800 << int(TParity::Mark) << int(TStopBits::_1) << int(TByteSize::_6) << false << false << false
        << false << true << true << QStringLiteral("4800 baud, 6M1, no flow control, DTR on, RTS on");
    QTest::newRow("space parity") << 9600 << int(TParity::Space) << int(TStopBits::_1) << int(TByteSize::_8)
                                  << false << false << false << false << true << true
                                  << QStringLiteral("9600 baud, 8S1, no flow control, DTR on, RTS on");
}

void LineWordingTest::lineSettings() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, byteSize);
    QFETCH(bool, xonOut);
    QFETCH(bool, xonIn);
    QFETCH(bool, cts);
    QFETCH(bool, dsr);
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    QFETCH(QString, expected);
    // The component is never opened: the wording comes from the settings it holds, so the test
    // needs no device.
    TComm comm;
    comm.SetBaudRate(baud);
    comm.SetParity(TParity(parity));
    comm.SetStopBits(TStopBits(stopBits));
    comm.SetByteSize(TByteSize(byteSize));
    comm.SetOutx_XonXoffFlow(xonOut);
    comm.SetInx_XonXoffFlow(xonIn);
    comm.SetOutx_CtsFlow(cts);
    comm.SetOutx_DsrFlow(dsr);
    comm.SetDtrControl(dtr ? TDtrControl::DtrEnable : TDtrControl::DtrDisable);
    comm.SetRtsControl(rts ? TRtsControl::RtsEnable : TRtsControl::RtsDisable);
    QCOMPARE(LineWording::LineSettings(comm), expected);
}

void LineWordingTest::portListing_data() {
    QTest::addColumn<QList<PortRow>>("rows");
    QTest::addColumn<QString>("expected");
    // No ports give an empty text, without a heading or a line break.
    QTest::newRow("none found") << QList<PortRow>() << QString();
    // The longest name has 29 characters, so the 12 of the first are followed by 17 blanks of
    // padding and the 2 that separate the columns, 19 in all. The longest comes last, so the width
    // must be known before the first line is written.
    QTest::newRow("names padded to the longest")
        << QList<PortRow>{Row(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART, FTDI")),
                          Row(QStringLiteral("/dev/ttyS4"), QStringLiteral("serial port")),
                          Row(QStringLiteral("/dev/serial/by-id/usb-FTDI_A5"),
                              QStringLiteral("FT232R USB UART"))}
        << QStringLiteral("/dev/ttyUSB0                   FT232R USB UART, FTDI\n"
                          "/dev/ttyS4                     serial port\n"
                          "/dev/serial/by-id/usb-FTDI_A5  FT232R USB UART\n");
}

void LineWordingTest::portListing() {
    QFETCH(QList<PortRow>, rows);
    QFETCH(QString, expected);
    // Calls the overload that takes the rows, so the result does not depend on the ports of the
    // machine running the test.
    QCOMPARE(PortListing(rows), expected);
}

QTEST_GUILESS_MAIN(LineWordingTest)
#include "tst_linewording.moc"
