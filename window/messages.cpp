#include "messages.h"

namespace {

// "😀"(U+1F600): the character itself and its code, since some characters show as nothing.
QString NameCharacter(const QString& character) {
    // By hand, not toUcs4(): that gives U+FFFD for a lone surrogate, which is refused as itself.
    QStringList codes;
    for (qsizetype i = 0; i < character.size(); ++i) {
        char32_t point = character.at(i).unicode();
        if (character.at(i).isHighSurrogate() && i + 1 < character.size() &&
            character.at(i + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(character.at(i), character.at(i + 1));
            ++i;
        }
        codes.append(QStringLiteral("U+%1").arg(quint32(point), 4, 16, QLatin1Char('0')).toUpper());
    }
    return QStringLiteral("“%1”(%2)").arg(character, codes.join(QLatin1Char(' ')));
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

QString QueueFull(int waiting) {
    return QStringLiteral("发送队列已满：已有 %1 条文本等待发送。文本未加入发送队列，请稍后再试。")
        .arg(waiting);
}

QString TextRefused(const TextRefusal& refusal) {
    switch (refusal.kind) {
    case TextRefusal::Kind::Unencodable:
        return TextUnencodable(refusal.characters, refusal.moreCharacters);
    case TextRefusal::Kind::TooLong:
        return TextTooLong(refusal.bytes, refusal.maxBytes);
    case TextRefusal::Kind::QueueFull:
        break;
    }
    return QueueFull(refusal.waiting);
}

QString OpenFailureReason(const ECommsError& error) {
    const QString device = error.Device();
    const QString system = error.Message();
    switch (error.Kind()) {
    case TCommsErrorKind::AlreadyStarted:
        return QStringLiteral("串口 %1 已经打开（%2）。").arg(device, system);
    case TCommsErrorKind::NoSuchDevice:
        return QStringLiteral("没有找到串口设备 %1（%2）。").arg(device, system);
    case TCommsErrorKind::NoPermission:
        return QStringLiteral("没有打开 %1 的权限（%2）：请把用户加入 dialout 组，然后重新登录。")
            .arg(device, system);
    case TCommsErrorKind::InUse:
        if (error.HolderPid() > 0) {
            return QStringLiteral("%1 正被另一个程序使用：进程 %2（%3）。")
                .arg(device)
                .arg(error.HolderPid())
                .arg(error.HolderName());
        }
        return QStringLiteral("%1 正被另一个程序使用（%2）。").arg(device, system);
    case TCommsErrorKind::NotSerialPort:
        return QStringLiteral("%1 不是串口（%2）。").arg(device, system);
    case TCommsErrorKind::SetUpFailed:
    case TCommsErrorKind::Other:
        break;
    }
    return QStringLiteral("%1：%2").arg(device, system);
}

QString SendFailureReason(const SendFailure& failure) {
    if (failure.kind == SendFailure::Kind::Discarded) {
        return QStringLiteral("关闭串口时，这段文本的帧（共 %1 字节）还有 %2 字节没有发出，已被丢弃。")
            .arg(failure.frameBytes)
            .arg(failure.unsentBytes);
    }
    switch (failure.refusal) {
    case PortRefusal::NotOpened:
        return QStringLiteral("串口还没有打开：请先选择串口，再按“打开串口初始化”。");
    case PortRefusal::OpenFailed:
        return QStringLiteral("串口没有打开成功：请检查串口后再按“打开串口初始化”。");
    case PortRefusal::LineLost:
        return QStringLiteral("串口连接已断开（适配器被拔出或对端已关闭）：请按“打开串口初始化”重新打开。");
    case PortRefusal::WriteRefused:
        break;
    }
    return QStringLiteral("串口没有接受这次写入。");
}

QString TextBytesMissing() {
    return QStringLiteral(
        "本程序使用的 Qt 没有 GBK（代码页 936）编码转换器，无法生成语音卡能识别的文本字节，程序不能启动。");
}

} // namespace Messages
