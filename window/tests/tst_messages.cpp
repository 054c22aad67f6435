// The program's own wording, word for word: each kind of refused text as the user reads it, and the boxes'
// second lines for every reason the port and the core report.

#include "messages.h"

#include <QCoreApplication>
#include <QTest>

// Checks the Chinese and English wording that the program shows or logs, by comparing whole
// strings built from hand-filled refusals, port errors and send failures. Rows of input and
// expected text come from the functions ending in _data; the test of the same name fetches a row's
// columns, fills in the structure, passes it to a Messages function and compares the result. No
// port is opened and no text is queued, so the byte counts, process numbers and system messages
// are plain inputs. The application name set at the start has to be in place before the rows on a
// port held by another program run.
Q_DECLARE_METATYPE(TextRefusal)
Q_DECLARE_METATYPE(TCommsErrorKind)
Q_DECLARE_METATYPE(PortRefusal)
Q_DECLARE_METATYPE(SendFailure::Resend)

namespace {

// The fixed parts around the list of characters. The rows put the list, and where needed the count
// of unlisted ones, between them, so a change of wording is made here once.
const QString UnencodableHead = QStringLiteral("文本中有语音卡的 GBK 编码无法表示的字符：");
const QString UnencodableTail = QStringLiteral("。文本未加入发送队列，请删除或替换这些字符。");

// The characters are strings, not QChar, because one beyond the BMP takes two UTF-16 units. The
// default of 0 for more means that the list is complete.
TextRefusal Unencodable(const QStringList& characters, qsizetype more = 0) {
    TextRefusal refusal;
    refusal.kind = TextRefusal::Kind::Unencodable;
    refusal.characters = characters;
    refusal.moreCharacters = more;
    return refusal;
}

// U+20000 on: ideographs beyond the BMP, as a refusal would carry them.
QStringList Ideographs(int count) {
    QStringList characters;
    // The end is exclusive: a count of 20 gives U+20000 to U+20013, the very characters that
    // TwentyNamed spells out.
    for (char32_t point = 0x20000; point < char32_t(0x20000 + count); ++point) {
        // fromUcs4 makes a surrogate pair of the code point, so an entry is one character but has
        // a length of 2.
        characters.append(QString::fromUcs4(&point, 1));
    }
    return characters;
}

// Twenty ideographs beyond the BMP as a refusal names them, written out.
const QString TwentyNamed =
    QStringLiteral("“𠀀”(U+20000)、“𠀁”(U+20001)、“𠀂”(U+20002)、“𠀃”(U+20003)、“𠀄”(U+20004)、“𠀅”(U+20005)"
                   "、“𠀆”(U+20006)、“𠀇”(U+20007)、“𠀈”(U+20008)、“𠀉”(U+20009)、"
                   "“𠀊”(U+2000A)、“𠀋”(U+2000B)、“𠀌”(U+2000C)、“𠀍”(U+2000D)、“𠀎”(U+2000E)、“𠀏”(U+2000F)"
                   "、“𠀐”(U+20010)、“𠀑”(U+20011)、“𠀒”(U+20012)、“𠀓”(U+20013)");

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once per row.
// initTestCase runs before them all.
class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusalWording_data();
    void refusalWording();
    void openFailureReason_data();
    void openFailureReason();
    void sendFailureReason_data();
    void sendFailureReason();
    void lostLineSaysHow_data();
    void lostLineSaysHow();
    void discardNotice_data();
    void discardNotice();
};

void TestMessages::initTestCase() {
    // As the program is called, so a holder of that name counts as another of its windows.
    QCoreApplication::setApplicationName(QStringLiteral("speechcard"));
}

// The order of the columns is the order of the values streamed into a row, and the types have to
// match exactly; QFETCH then finds a column by its name.
void TestMessages::refusalWording_data() {
    QTest::addColumn<TextRefusal>("refusal");
    QTest::addColumn<QString>("text");

    // The emoji is two UTF-16 units (D83D DE00) but has to be named once, by its code point
    // U+1F600.
    QTest::newRow("a character with its code")
        << Unencodable({QStringLiteral("😀")})
        << UnencodableHead + QStringLiteral("“😀”(U+1F600)") + UnencodableTail;
    QTest::newRow("codes of four digits at least, in order")
        << Unencodable({QStringLiteral("\u0E01"), QString(QChar(0xD800)), QStringLiteral("\U00020000")})
        << UnencodableHead + QStringLiteral("“\u0E01”(U+0E01)、“") + QChar(0xD800) +
               QStringLiteral("”(U+D800)、“\U00020000”(U+20000)") + UnencodableTail;
    // With moreCharacters at 0 the sentence has no part about unlisted characters, even when
    // twenty are named.
    QTest::newRow("twenty named, none more")
        << Unencodable(Ideographs(20)) << UnencodableHead + TwentyNamed + UnencodableTail;
    // The refusal carries the twenty names and the count of the rest apart, here 20 + 16363 =
    // 16383 characters in all; the wording gives the second number as it stands.
    QTest::newRow("twenty named and how many more")
        << Unencodable(Ideographs(20), 16363)
        << UnencodableHead + TwentyNamed + QStringLiteral("，另有 16363 个未列出") + UnencodableTail;

    // Both sizes are in bytes after encoding to GBK, not in characters, and are written without
    // digit grouping: 1000000.
    TextRefusal tooLong;
    tooLong.kind = TextRefusal::Kind::TooLong;
    tooLong.bytes = 1'000'000;
    tooLong.maxBytes = 65529;
    QTest::newRow("too long") << tooLong
                              << QStringLiteral("文本太长：GBK 编码后有 1000000 字节，一次最多只能发送 65529 "
                                                "字节。文本未加入发送队列，请分段发送。");

    TextRefusal nul;
    nul.kind = TextRefusal::Kind::HoldsNul;
    // The index counts from 0 and the wording from 1, so 2 is read as the third character.
    nul.nulAt = 2;
    QTest::newRow("holds NUL") << nul
                               << QStringLiteral(
                                      "文本的第 3 个字符是空字符（NUL），语音卡会把它当作文本的结尾。"
                                      "文本未加入发送队列，请删除这个字符。");

    TextRefusal full;
    full.kind = TextRefusal::Kind::QueueFull;
    full.waiting = 100;
    QTest::newRow("queue full")
        << full << QStringLiteral("发送队列已满：已有 100 条文本等待发送。文本未加入发送队列，请稍后再试。");
}

void TestMessages::refusalWording() {
    QFETCH(TextRefusal, refusal);
    QFETCH(QString, text);
    QCOMPARE(Messages::TextRefused(refusal), text);
}

// boxText is what stands in the box, device the path the error carries; they can differ, and the
// wording needs both. A holderPid of 0 means that the holder is not known.
void TestMessages::openFailureReason_data() {
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<TCommsErrorKind>("kind");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("system");
    QTest::addColumn<qint64>("holderPid");
    QTest::addColumn<QString>("holderName");
    QTest::addColumn<QString>("reason");

    const QString usb = QStringLiteral("/dev/ttyUSB0");
    // Taken at run time, as the process number differs from run to run; the rows are made in the
    // process that runs the test, so it is the number the wording sees as its own.
    const qint64 self = QCoreApplication::applicationPid();

    // This row and the next two have the same kind of error as a missing device; the box's text
    // alone tells them apart. The system's message is passed in but has to be left out. Plain
    // literals become QString through Qt Test's own operator, whereas the zero needs its cast to
    // match the qint64 column.
    QTest::newRow("nothing chosen: the box's initial text")
        << "选择串口" << TCommsErrorKind::NoSuchDevice << "选择串口"
        << "No such file or directory" << qint64(0) << QString()
        << "还没有选择串口：请在“选择串口”框里选择或输入语音卡所在的串口，例如 "
           "/dev/ttyUSB0，再按“打开串口初始化”。";
    QTest::newRow("nothing chosen: the box emptied") << "" << TCommsErrorKind::NoSuchDevice << ""
                                                     << "No such file or directory" << qint64(0) << QString()
                                                     << "还没有选择串口：请在“选择串口”框里选择或输入语音卡所"
                                                        "在的串口，例如 /dev/ttyUSB0，再按“打开串口初始化”。";
    // Blanks count as nothing chosen, just like an empty box.
    QTest::newRow("nothing chosen: blanks only") << "  " << TCommsErrorKind::NoSuchDevice << "  "
                                                 << "No such file or directory" << qint64(0) << QString()
                                                 << "还没有选择串口：请在“选择串口”框里选择或输入语音卡所在的"
                                                    "串口，例如 /dev/ttyUSB0，再按“打开串口初始化”。";
    // The box says com3, but the message names the path that was tried, /dev/ttyS2, since that is
    // the device to look for.
    QTest::newRow("no such device") << "com3" << TCommsErrorKind::NoSuchDevice << "/dev/ttyS2"
                                    << "No such file or directory" << qint64(0) << QString()
                                    << "找不到串口设备 /dev/ttyS2：请检查设备名，以及适配器是否已经插好。\n"
                                       "系统信息：No such file or directory";
    QTest::newRow("no permission")
        << usb << TCommsErrorKind::NoPermission << usb << "Permission denied" << qint64(0) << QString()
        << "没有打开 /dev/ttyUSB0 的权限：请把当前用户加入 dialout 组"
           "（sudo adduser 用户名 dialout），然后注销并重新登录。\n系统信息：Permission denied";
    // With no process number the wording can't name a holder, so it also mentions another window
    // of this program as a possibility.
    QTest::newRow("in use, holder unknown")
        << usb << TCommsErrorKind::InUse << usb << "Device or resource busy" << qint64(0) << QString()
        << "/dev/ttyUSB0 正被另一个程序占用：请先关闭使用它的程序，也可能是本程序的另一个窗口。\n"
           "系统信息：Device or resource busy";
    QTest::newRow("in use by a named program")
        << usb << TCommsErrorKind::InUse << usb << "the device is locked" << qint64(4242) << "minicom"
        << "/dev/ttyUSB0 正被另一个程序占用：进程 4242（minicom）。请先关闭那个程序。\n"
           "系统信息：the device is locked";
    // An empty name drops the brackets too, rather than leaving an empty pair after the number.
    QTest::newRow("in use by a program without a name")
        << usb << TCommsErrorKind::InUse << usb << "the device is locked" << qint64(4242) << QString()
        << "/dev/ttyUSB0 正被另一个程序占用：进程 4242。请先关闭那个程序。\n系统信息：the device is locked";
    // The holder's name equals the application name but its number is not this process's, which
    // makes it another window.
    QTest::newRow("in use by another instance")
        << usb << TCommsErrorKind::InUse << usb << "the device is locked" << qint64(4242) << "speechcard"
        << "/dev/ttyUSB0 正被本程序的另一个窗口占用：进程 4242（speechcard）。请关闭那个窗口后再试。\n"
           "系统信息：the device is locked";
    // The name matches here as well, so the process number has to decide first; otherwise this
    // would be reported as another window.
    QTest::newRow("in use by this program itself")
        << usb << TCommsErrorKind::InUse << usb << "the device is locked" << self << "speechcard"
        << "本程序已经打开了 /dev/ttyUSB0：同一个串口不能打开两次。\n系统信息：the device is locked";
    QTest::newRow("not a serial device")
        << "/tmp" << TCommsErrorKind::NotSerialPort << "/tmp"
        << "not a terminal device" << qint64(0) << QString()
        << "/tmp 不是串口设备：请选择 /dev/ttyUSB0、/dev/ttyACM0 这样的串口。\n"
           "系统信息：not a terminal device";
    // Although a system message is given, no line for it is expected: the sentence already says
    // all of it.
    QTest::newRow("the system console")
        << "com1" << TCommsErrorKind::SystemConsole << "/dev/ttyS0"
        << "the system console" << qint64(0) << QString()
        << "/dev/ttyS0 是系统控制台所在的串口，不是语音卡：发到这里的内容会出现在"
           "系统控制台上。请选择语音卡所在的串口。";
    QTest::newRow("set-up failed")
        << usb << TCommsErrorKind::SetUpFailed << usb << "the port's buffers cannot be set up" << qint64(0)
        << QString() << "/dev/ttyUSB0 已经打开，但无法设置。\n系统信息：the port's buffers cannot be set up";
    QTest::newRow("already started") << usb << TCommsErrorKind::AlreadyStarted << usb
                                     << "the port is already started" << qint64(0) << QString()
                                     << "串口 /dev/ttyUSB0 已经打开。\n系统信息：the port is already started";
    QTest::newRow("any other reason: the system's message as it is")
        << usb << TCommsErrorKind::Other << usb << "Input/output error" << qint64(0) << QString()
        << "无法打开 /dev/ttyUSB0。\n系统信息：Input/output error";
    // An empty system message removes the label and the line break before it, so the text ends
    // with the advice.
    QTest::newRow("no system message: no line for it")
        << usb << TCommsErrorKind::NoSuchDevice << usb << "" << qint64(0) << QString()
        << "找不到串口设备 /dev/ttyUSB0：请检查设备名，以及适配器是否已经插好。";
    // QString::arg replaces markers in text already filled in, so a message inserted before a
    // later arg call would have its own %1 replaced. This row keeps that from happening.
    QTest::newRow("a message holding %1 stays as it is")
        << usb << TCommsErrorKind::Other << usb << "odd %1 text" << qint64(0) << QString()
        << "无法打开 /dev/ttyUSB0。\n系统信息：odd %1 text";
}

void TestMessages::openFailureReason() {
    QFETCH(QString, boxText);
    QFETCH(TCommsErrorKind, kind);
    QFETCH(QString, device);
    QFETCH(QString, system);
    QFETCH(qint64, holderPid);
    QFETCH(QString, holderName);
    QFETCH(QString, reason);

    QCOMPARE(Messages::OpenFailureReason(ECommsError(kind, device, system, holderPid, holderName), boxText),
             reason);
}

// The rows leave out the frame's sizes and the way a line was lost: sendFailureReason sets the
// sizes alike for all rows and leaves lineLoss as constructed.
void TestMessages::sendFailureReason_data() {
    QTest::addColumn<bool>("discarded");
    QTest::addColumn<PortRefusal>("refusal");
    QTest::addColumn<SendFailure::Resend>("resend");
    QTest::addColumn<QByteArray>("text"); // GBK
    QTest::addColumn<QString>("reason");
    using Resend = SendFailure::Resend;
    const QByteArray hello = QByteArray::fromHex("C4E3BAC3");           // 你好
    // 31 characters of two bytes, 62 bytes in GBK: long enough that the message shows the start
    // and an ellipsis.
    const QByteArray long31 = QByteArray::fromHex("B5C4").repeated(31); // 的 × 31

    // A refused write has nothing to requeue, so Resend is Never in the refused rows, and their
    // wording doesn't quote the text.
    QTest::newRow("never opened") << false << PortRefusal::NotOpened << Resend::Never << hello
                                  << "串口还没有打开：请先在“选择串口”框里选择串口，再按“打开串口初始化”。";
    QTest::newRow("open failed") << false << PortRefusal::OpenFailed << Resend::Never << hello
                                 << "串口没有打开成功，文本没有发出：请按打开失败时所说的原因处理，"
                                    "再按“打开串口初始化”。";
    QTest::newRow("line lost")
        << false << PortRefusal::LineLost << Resend::Never << hello
        << "串口连接已断开（适配器被拔出或对端已关闭）：请按“打开串口初始化”重新打开。";
    // The frame's full 32 bytes are named; the unsent 20, which the test also sets, belong to the
    // wording for discarded frames.
    QTest::newRow("write refused") << false << PortRefusal::WriteRefused << Resend::Never << hello
                                   << "串口已打开，但没有接受这次写入（帧共 32 字节）。";
    // For a discarded frame the refusal picks the opening words: WriteRefused stands for closing
    // the port, LineLost in the next row for a broken connection. Resend picks the closing
    // sentence.
    QTest::newRow("discarded on close, queued again")
        << true << PortRefusal::WriteRefused << Resend::Queued << hello
        << "关闭串口时，文本“你好”的帧（共 32 字节）还有 20 字节没有发出，已被丢弃。"
           "这段文本已放回发送队列的最前面，串口重新打开后首先发送。";
    QTest::newRow("discarded by a lost line, queued again")
        << true << PortRefusal::LineLost << Resend::Queued << hello
        << "串口连接断开时，文本“你好”的帧（共 32 字节）还有 20 字节没有发出，已被丢弃。"
           "这段文本已放回发送队列的最前面，串口重新打开后首先发送。";
    QTest::newRow("discarded on close, queue full")
        << true << PortRefusal::WriteRefused << Resend::QueueFull << hello
        << "关闭串口时，文本“你好”的帧（共 32 字节）还有 20 字节没有发出，已被丢弃。"
           "发送队列已满，这段文本没有放回队列，请稍后重新输入。";
    // The first sentence is the same as for a full queue; Resend alone changes what the user is
    // told about the text's fate.
    QTest::newRow("discarded as the program ends")
        << true << PortRefusal::WriteRefused << Resend::ProgramEnds << hello
        << "关闭串口时，文本“你好”的帧（共 32 字节）还有 20 字节没有发出，已被丢弃。"
           "程序即将退出，这段文本不会再发送。";
    QTest::newRow("discarded, a long text named by its start")
        << true << PortRefusal::WriteRefused << Resend::Queued << long31
        << "关闭串口时，文本“的的的的的的的的的的的的的的的的的的的的的的的的的的的的的的…”的帧（共 32 字节）"
           "还有 20 字节没有发出，已被丢弃。这段文本已放回发送队列的最前面，串口重新打开后首先发送。";
}

void TestMessages::sendFailureReason() {
    QFETCH(bool, discarded);
    QFETCH(PortRefusal, refusal);
    QFETCH(SendFailure::Resend, resend);
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);

    SendFailure failure;
    failure.kind = discarded ? SendFailure::Kind::Discarded : SendFailure::Kind::Refused;
    failure.refusal = refusal;
    failure.resend = resend;
    failure.text = text;
    // Fixed for all rows, so that the expected texts can hold the literal numbers 32 and 20.
    failure.frameBytes = 32;
    failure.unsentBytes = 20;
    QCOMPARE(Messages::SendFailureReason(failure), reason);
}

// A lost line's box says how it was lost, where the port knows: the far end closing it in Chinese, the
// system's own message apart, on the last line.
void TestMessages::lostLineSaysHow_data() {
    QTest::addColumn<bool>("discarded");
    QTest::addColumn<bool>("farEndClosed");
    QTest::addColumn<QString>("systemMessage");
    QTest::addColumn<QString>("reason");

    // farEndClosed replaces the general guess in brackets with a definite cause. The system
    // message is empty, so no last line follows.
    QTest::newRow("refused, the far end closed the line")
        << false << true << QString()
        << "串口连接已断开：对端关闭了线路（适配器被拔出，或另一端的程序已退出）。请按“打开串口初始化”重新打"
           "开。";
    QTest::newRow("refused, a read failed")
        << false << false << "Input/output error"
        << "串口连接已断开（适配器被拔出或对端已关闭）：请按“打开串口初始化”重新打开。\n"
           "系统信息：Input/output error";
    QTest::newRow("discarded, the far end closed the line")
        << true << true << QString()
        << "串口连接断开（对端关闭了线路）时，文本“你好”的帧（共 32 字节）还有 20 字节没有发出，已被丢弃。"
           "这段文本已放回发送队列的最前面，串口重新打开后首先发送。";
    // With farEndClosed false the opening names no cause; what the system said follows after the
    // sentence on requeuing, not inside it.
    QTest::newRow("discarded, a write failed")
        << true << false << "No such device or address"
        << "串口连接断开时，文本“你好”的帧（共 32 字节）还有 20 字节没有发出，已被丢弃。"
           "这段文本已放回发送队列的最前面，串口重新打开后首先发送。\n系统信息：No such device or address";
}

void TestMessages::lostLineSaysHow() {
    QFETCH(bool, discarded);
    QFETCH(bool, farEndClosed);
    QFETCH(QString, systemMessage);
    QFETCH(QString, reason);

    SendFailure failure;
    failure.kind = discarded ? SendFailure::Kind::Discarded : SendFailure::Kind::Refused;
    failure.refusal = PortRefusal::LineLost;
    // Follows the pairing in sendFailureReason_data: a discarded frame's text is queued again, a
    // refused one's is not.
    failure.resend = discarded ? SendFailure::Resend::Queued : SendFailure::Resend::Never;
    failure.text = QByteArray::fromHex("C4E3BAC3"); // 你好
    failure.frameBytes = 32;
    failure.unsentBytes = 20;
    failure.lineLoss.farEndClosed = farEndClosed;
    failure.lineLoss.systemMessage = systemMessage;
    QCOMPARE(Messages::SendFailureReason(failure), reason);
}

// The notice is one line of English, with the quoted text still decoded from GBK. The time is
// handed in as a string, which keeps the expected line fixed.
void TestMessages::discardNotice_data() {
    QTest::addColumn<bool>("ofAText");
    QTest::addColumn<QString>("notice");
    QTest::newRow("a text's frame")
        << true
        << QStringLiteral(
               "speechcard: 2024-05-01 14:03:07.250 closing the port threw away 20 of the 32 bytes "
               "of the frame for the text “你好”; it goes first once the port is open again");
    QTest::newRow("no text's frame") << false
                                     << QStringLiteral("speechcard: 2024-05-01 14:03:07.250 closing the port "
                                                       "threw away 20 bytes that were no text's frame");
}

void TestMessages::discardNotice() {
    QFETCH(bool, ofAText);
    QFETCH(QString, notice);
    // Left empty, it stands for discarded bytes that belonged to no text; the notice then has
    // neither a frame size nor a word on sending again.
    std::optional<SendFailure> failure;
    if (ofAText) {
        // The value has to exist before the fields are set, as -> on an empty optional is
        // undefined.
        failure.emplace();
        failure->kind = SendFailure::Kind::Discarded;
        failure->resend = SendFailure::Resend::Queued;
        failure->text = QByteArray::fromHex("C4E3BAC3");
        failure->frameBytes = 32;
        failure->unsentBytes = 20;
    }
    // The 20 is passed apart from the failure because it must be known without one; with a text it
    // agrees with unsentBytes.
    QCOMPARE(Messages::DiscardNotice(QStringLiteral("2024-05-01 14:03:07.250"), 20, failure), notice);
}

// Creates a QCoreApplication, so the test needs no display. The .moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
