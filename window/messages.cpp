/*
 * Turns error kinds, counts and device names into finished sentences: Chinese for the boxes,
 * tooltips and desktop notices, English for the notices on standard error. The functions keep no
 * state; beyond their arguments they read only the application's name and process id, so callers
 * may use them in any order. An open failure runs from OpenFailureReason through
 * OpenFailureSentence, and for a busy device on to InUseReason, before WithSystemMessage adds the
 * system's line. A refused text goes through TextRefused to the function for its kind, and a
 * failed send through SendFailureReason. TextExcerpt shortens the text for both SendFailureReason
 * and DiscardNotice.
 */
#include "messages.h"

#include "charactercodes.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace {

// Enough to tell texts apart in a box line; the log holds the whole frame.
constexpr qsizetype ExcerptCharacters = 30;

// "😀"(U+1F600): the character itself and its code, since some characters show as nothing.
QString NameCharacter(const QString& character) {
    return QStringLiteral("“%1”(%2)").arg(character, CharacterCodes(character));
}

// The system's own message on a line of its own below the Chinese sentence, so the two languages never
// share a sentence; nothing when the system said nothing.
QString WithSystemMessage(const QString& reason, const QString& system) {
    // Trimming serves the test only: a message of nothing but blanks counts as none, while a real
    // one is appended below exactly as it came.
    if (system.trimmed().isEmpty()) {
        return reason;
    }
    return reason + QStringLiteral("\n系统信息：") + system;
}

// Who holds the device: this program itself, another of its instances, or another program.
QString InUseReason(const ECommsError& error) {
    const QString device = error.Device();
    const qint64 pid = error.HolderPid();
    // Without a process id there is no holder to name, so the sentence allows for both another
    // program and another window of this one.
    if (pid <= 0) {
        return QStringLiteral("%1 正被另一个程序占用：请先关闭使用它的程序，也可能是本程序的另一个窗口。")
            .arg(device);
    }
    // This has to come before the comparison of names: this process bears the application's name
    // too, and would otherwise be reported as another window to close.
    if (pid == QCoreApplication::applicationPid()) {
        return QStringLiteral("本程序已经打开了 %1：同一个串口不能打开两次。").arg(device);
    }
    // The name is optional, the process id is not: pid 1234 with the name foo gives “进程
    // 1234（foo）”, without a name just “进程 1234”.
    const QString holder = error.HolderName().isEmpty()
                               ? QStringLiteral("进程 %1").arg(pid)
                               : QStringLiteral("进程 %1（%2）").arg(pid).arg(error.HolderName());
    // The test for emptiness keeps an unnamed holder from matching an application name that is
    // empty as well.
    if (!error.HolderName().isEmpty() && error.HolderName() == QCoreApplication::applicationName()) {
        return QStringLiteral("%1 正被本程序的另一个窗口占用：%2。请关闭那个窗口后再试。")
            .arg(device, holder);
    }
    return QStringLiteral("%1 正被另一个程序占用：%2。请先关闭那个程序。").arg(device, holder);
}

// The Chinese sentence of an open failure, without the system's message.
QString OpenFailureSentence(const ECommsError& error) {
    const QString device = error.Device();
    // There is no default label, so a compiler that warns about switches can point out a kind
    // added later. Until it gets a case, such a kind ends like Other, at the general sentence
    // below.
    switch (error.Kind()) {
    case TCommsErrorKind::AlreadyStarted:
        return QStringLiteral("串口 %1 已经打开。").arg(device);
    case TCommsErrorKind::NoSuchDevice:
        return QStringLiteral("找不到串口设备 %1：请检查设备名，以及适配器是否已经插好。").arg(device);
    case TCommsErrorKind::NoPermission:
        return QStringLiteral("没有打开 %1 的权限：请把当前用户加入 dialout 组"
                              "（sudo adduser 用户名 dialout），然后注销并重新登录。")
            .arg(device);
    case TCommsErrorKind::InUse:
        return InUseReason(error);
    case TCommsErrorKind::NotSerialPort:
        return QStringLiteral("%1 不是串口设备：请选择 /dev/ttyUSB0、/dev/ttyACM0 这样的串口。").arg(device);
    case TCommsErrorKind::SystemConsole:
        return QStringLiteral("%1 是系统控制台所在的串口，不是语音卡：发到这里的内容会出现在系统控制台上。"
                              "请选择语音卡所在的串口。")
            .arg(device);
    case TCommsErrorKind::SetUpFailed:
        return QStringLiteral("%1 已经打开，但无法设置。").arg(device);
    case TCommsErrorKind::Other:
        break;
    }
    return QStringLiteral("无法打开 %1。").arg(device);
}

} // namespace

namespace Messages {

QString SendFailedCaption() {
    return QStringLiteral("Error");
}

QString SendFailedText() {
    return QStringLiteral("语音信息发送失败！");
}

QString OpenFailedText() {
    return QStringLiteral("语音串口打开失败！");
}

QString TextUnencodable(const QStringList& characters, qsizetype moreCharacters) {
    QStringList names;
    for (const QString& character : characters) {
        names.append(NameCharacter(character));
    }
    QString named = names.join(QStringLiteral("、"));
    // arg applies to the added literal alone, not to the names already joined. With two characters
    // listed and moreCharacters 3, the list ends in “，另有 3 个未列出”; with 0 nothing is added.
    if (moreCharacters > 0) {
        named += QStringLiteral("，另有 %1 个未列出").arg(moreCharacters);
    }
    return QStringLiteral(
               "文本中有语音卡的 GBK 编码无法表示的字符：%1。文本未加入发送队列，请删除或替换这些字符。")
        .arg(named);
}

QString TextTooLong(qsizetype bytes, qsizetype maxBytes) {
    return QStringLiteral(
               "文本太长：GBK 编码后有 %1 字节，一次最多只能发送 %2 字节。文本未加入发送队列，请分段发送。")
        .arg(bytes)
        .arg(maxBytes);
}

// The position is shown counting from 1: nulAt 4 is named as the 5th character.
QString TextHoldsNul(qsizetype nulAt) {
    return QStringLiteral("文本的第 %1 个字符是空字符（NUL），语音卡会把它当作文本的结尾。"
                          "文本未加入发送队列，请删除这个字符。")
        .arg(nulAt + 1);
}

QString QueueFull(int waiting) {
    return QStringLiteral("发送队列已满：已有 %1 条文本等待发送。文本未加入发送队列，请稍后再试。")
        .arg(waiting);
}

// Each kind reads only its own fields of refusal. QueueFull leaves the switch for the return at
// the end, which also gives a value for a kind without a case.
QString TextRefused(const TextRefusal& refusal) {
    switch (refusal.kind) {
    case TextRefusal::Kind::Unencodable:
        return TextUnencodable(refusal.characters, refusal.moreCharacters);
    case TextRefusal::Kind::TooLong:
        return TextTooLong(refusal.bytes, refusal.maxBytes);
    case TextRefusal::Kind::HoldsNul:
        return TextHoldsNul(refusal.nulAt);
    case TextRefusal::Kind::QueueFull:
        break;
    }
    return QueueFull(refusal.waiting);
}

// OpenFailureReason compares the box's text with this string exactly, so the box must start with
// this same text; with other wording, an untouched box would count as a chosen port.
QString PortBoxInitialText() {
    return QStringLiteral("选择串口");
}

QString OpenFailureReason(const ECommsError& error, const QString& boxText) {
    // The box is judged before the error: when nothing was chosen, the error's kind and message
    // are ignored, and the user is told to choose a port first.
    if (boxText.trimmed().isEmpty() || boxText == PortBoxInitialText()) {
        return QStringLiteral("还没有选择串口：请在“选择串口”框里选择或输入语音卡所在的串口，"
                              "例如 /dev/ttyUSB0，再按“打开串口初始化”。");
    }
    // The console's reason has nothing to add from the system: the device opened, and was refused.
    if (error.Kind() == TCommsErrorKind::SystemConsole) {
        return OpenFailureSentence(error);
    }
    return WithSystemMessage(OpenFailureSentence(error), error.Message());
}

// Since the device stands in for the box's text, an error with an empty device gives the sentence
// about no port being chosen, whatever its kind.
QString OpenFailureReason(const ECommsError& error) {
    return OpenFailureReason(error, error.Device());
}

QString SendFailureReason(const SendFailure& failure) {
    // The system's own message, in its own language, on a line of its own below the sentence.
    const QString system =
        failure.refusal == PortRefusal::LineLost && !failure.lineLoss.systemMessage.isEmpty()
            ? QStringLiteral("\n系统信息：") + failure.lineLoss.systemMessage
            : QString();
    // Asked before the refusal is looked at, because a discarded frame can also carry LineLost.
    // The switch on refusal further down would then say how to reopen the port, but not how much
    // was unsent or what becomes of the text.
    if (failure.kind == SendFailure::Kind::Discarded) {
        const QString when = failure.refusal != PortRefusal::LineLost ? QStringLiteral("关闭串口时")
                             : failure.lineLoss.farEndClosed
                                 ? QStringLiteral("串口连接断开（对端关闭了线路）时")
                                 : QStringLiteral("串口连接断开时");
        const QString cut = QStringLiteral("%1，文本“%2”的帧（共 %3 字节）还有 %4 字节没有发出，已被丢弃。")
                                .arg(when, TextExcerpt(failure.text))
                                .arg(failure.frameBytes)
                                .arg(failure.unsentBytes);
        // Each answer follows the sentence in cut, and system comes last because it starts a new
        // line. It is empty unless the line was lost with a message, so it can be appended without
        // a further test. Never adds no sentence of its own.
        switch (failure.resend) {
        case SendFailure::Resend::Queued:
            return cut + QStringLiteral("这段文本已放回发送队列的最前面，串口重新打开后首先发送。") + system;
        case SendFailure::Resend::QueueFull:
            return cut + QStringLiteral("发送队列已满，这段文本没有放回队列，请稍后重新输入。") + system;
        case SendFailure::Resend::ProgramEnds:
            return cut + QStringLiteral("程序即将退出，这段文本不会再发送。") + system;
        case SendFailure::Resend::Never:
            break;
        }
        return cut + system;
    }
    // From here on the frame was refused rather than cut off. Of these answers, only the one for a
    // lost line whose far end did not close carries the system's message.
    switch (failure.refusal) {
    case PortRefusal::NotOpened:
        return QStringLiteral("串口还没有打开：请先在“选择串口”框里选择串口，再按“打开串口初始化”。");
    case PortRefusal::OpenFailed:
        return QStringLiteral("串口没有打开成功，文本没有发出：请按打开失败时所说的原因处理，"
                              "再按“打开串口初始化”。");
    case PortRefusal::LineLost:
        if (failure.lineLoss.farEndClosed) {
            return QStringLiteral("串口连接已断开：对端关闭了线路（适配器被拔出，或另一端的程序已退出）。"
                                  "请按“打开串口初始化”重新打开。");
        }
        return QStringLiteral("串口连接已断开（适配器被拔出或对端已关闭）：请按“打开串口初始化”重新打开。") +
               system;
    case PortRefusal::WriteRefused:
        break;
    }
    return QStringLiteral("串口已打开，但没有接受这次写入（帧共 %1 字节）。").arg(failure.frameBytes);
}

QString FixedPortToolTip(const QString& item, const QString& device, FixedPortState state) {
    const QString stands = QStringLiteral("%1 即本机的 %2").arg(item, device);
    switch (state) {
    case FixedPortState::Missing:
        return stands + QStringLiteral("：这台计算机上没有这个设备。");
    case FixedPortState::NoHardware:
        return stands + QStringLiteral("：设备文件存在，但系统没有在它后面找到串口硬件。");
    case FixedPortState::Present:
        return stands + QStringLiteral("：这个串口存在。");
    case FixedPortState::Console:
        return stands + QStringLiteral("：它是系统控制台，不能用来连接语音卡。");
    // When the state is not known, the tooltip says only which device the item stands for and
    // claims nothing about what is there.
    case FixedPortState::Unknown:
        break;
    }
    return stands + QStringLiteral("。");
}

QString PortToolTip(const PortRow& row) {
    const FoundPort& port = row.port;
    QStringList lines;
    // A by-path row gets its alias line without a test of sameAs; the other kinds get theirs only
    // when there is a second name to give.
    if (row.kind == PortRow::Kind::ByPath) {
        lines << QStringLiteral("即 %1，这个名字按它所插的 USB 插口而定，能区分相同的适配器").arg(row.sameAs);
    } else if (!row.sameAs.isEmpty()) {
        lines << QStringLiteral("即 %1，这个名字不随插入的顺序改变").arg(row.sameAs);
    }
    lines << (port.description.isEmpty() ? QStringLiteral("串口（系统没有给出更多信息）") : port.description);
    if (!port.manufacturer.isEmpty()) {
        lines << QStringLiteral("制造商：%1").arg(port.manufacturer);
    }
    // The ids are optional, and a product id is shown only together with a vendor id. Each is
    // padded to four hexadecimal digits, so 0x403 reads 0403.
    if (port.vendorId) {
        const auto hex = [](quint16 id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')); };
        lines << (port.productId
                      ? QStringLiteral("USB 厂商:产品 %1:%2").arg(hex(*port.vendorId), hex(*port.productId))
                      : QStringLiteral("USB 厂商 %1").arg(hex(*port.vendorId)));
    }
    if (!port.serialNumber.isEmpty()) {
        lines << QStringLiteral("序列号：%1").arg(port.serialNumber);
    }
    return lines.join(QLatin1Char('\n'));
}

QString LineLostNotice(const QString& stamp, const QString& device, const QString& message) {
    // All four values go in with one call, which replaces the markers in a single pass: a %1
    // inside the system's message stays as it is.
    return QStringLiteral("%1: %2 the line to %3 was lost: %4")
        .arg(QCoreApplication::applicationName(), stamp, device, message);
}

QString UnsentAtEndNotice(const QString& stamp, int waiting) {
    return QStringLiteral("%1: %2 ending with texts still waiting in the queue, not sent: %3")
        .arg(QCoreApplication::applicationName(), stamp)
        .arg(waiting);
}

QString DiscardNotice(const QString& stamp, qint64 bytes, const std::optional<SendFailure>& failure) {
    const QString program = QCoreApplication::applicationName();
    // Without a failure, bytes is the only figure there is. With one, bytes is not used: both
    // counts further down come from the failure itself.
    if (!failure) {
        return QStringLiteral("%1: %2 closing the port threw away %3 bytes that were no text's frame")
            .arg(program, stamp)
            .arg(bytes);
    }
    QString fate;
    switch (failure->resend) {
    case SendFailure::Resend::Queued:
        fate = QStringLiteral("it goes first once the port is open again");
        break;
    case SendFailure::Resend::QueueFull:
        fate = QStringLiteral("the queue was full, so it was not queued again");
        break;
    case SendFailure::Resend::ProgramEnds:
        fate = QStringLiteral("the program is ending, so it will not be sent");
        break;
    case SendFailure::Resend::Never:
        fate = QStringLiteral("it will not be sent again");
        break;
    }
    // Each arg call fills the lowest markers still left, so the order of the calls matters: the
    // two counts take %3 and %4. The excerpt goes in last, together with fate, so a %6 typed in
    // the text is not taken for a marker.
    return QStringLiteral("%1: %2 closing the port threw away %3 of the %4 bytes of the frame for the text "
                          "\u201c%5\u201d; %6")
        .arg(program, stamp)
        .arg(failure->unsentBytes)
        .arg(failure->frameBytes)
        .arg(TextExcerpt(failure->text), fate);
}

// If Qt has no GBK converter, the bytes are read as Latin-1, one character for each byte: Chinese
// is then unreadable, but the caller still gets an excerpt.
QString TextExcerpt(const QByteArray& gbk) {
    QStringDecoder decoder("GBK");
    const QString text = decoder.isValid() ? decoder.decode(gbk) : QString::fromLatin1(gbk);
    // Sizes count UTF-16 units. A text of 30 is returned whole; one of 40 keeps its first 30 and
    // gains the ellipsis, or its first 29 if the unit at index 29 is a high surrogate.
    if (text.size() <= ExcerptCharacters) {
        return text;
    }
    // Not between the two halves of a surrogate pair.
    const qsizetype cut =
        text.at(ExcerptCharacters - 1).isHighSurrogate() ? ExcerptCharacters - 1 : ExcerptCharacters;
    return text.left(cut) + QStringLiteral("…");
}

QString LineLostSummary(const QString& device) {
    return QStringLiteral("串口 %1 已断开").arg(device);
}

QString LineLostBody(const QString& message, bool reopening) {
    // The advice depends on who acts next: with reopening the user need only wait for the device,
    // without it they must reconnect and press the button.
    const QString how =
        reopening ? QStringLiteral("设备重新出现后，本程序会自动重新打开它。")
                  : QStringLiteral("请插好适配器（或重新连接对端），再按“打开串口初始化”重新打开。");
    return WithSystemMessage(how, message);
}

QString ReopenedSummary(const QString& name) {
    return QStringLiteral("串口 %1 已重新打开").arg(name);
}

QString ReopenedBody(const QString& lostDevice, const QString& name) {
    // Both names are given only when they differ, as when a device lost as /dev/ttyUSB0 comes back
    // as /dev/ttyUSB1.
    const QString back = lostDevice == name
                             ? QStringLiteral("断开的设备 %1 又出现了").arg(name)
                             : QStringLiteral("断开的设备 %1 又以 %2 出现了").arg(lostDevice, name);
    return back + QStringLiteral("，已像按下“打开串口初始化”一样重新打开。");
}

QString ReopenFailedSummary(const QString& name) {
    return QStringLiteral("串口 %1 未能重新打开").arg(name);
}

QString ReopenFailedBody(const QString& reason) {
    return reason + QStringLiteral("。本程序继续等待设备重新出现。");
}

QString TextBytesMissing() {
    return QStringLiteral(
        "本程序使用的 Qt 没有 GBK（代码页 936）编码转换器，无法生成语音卡能识别的文本字节，程序不能启动。");
}

} // namespace Messages
