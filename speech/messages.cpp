/*
 * Words the program's messages; the functions hold no state and only fill figures or names into
 * fixed texts. TextUnencodable passes each character through NameCharacter and joins the results.
 */
#include "messages.h"

namespace {

// "😀"(U+1F600): the character itself and its code, since some characters show as nothing.
QString NameCharacter(const QString& character) {
    QStringList codes;
    // toUcs4 joins surrogate pairs, so a character beyond U+FFFF gets one code, not two. Codes are
    // padded to four digits: A gives U+0041.
    for (const char32_t point : character.toUcs4()) {
        codes.append(QStringLiteral("U+%1").arg(quint32(point), 4, 16, QLatin1Char('0')).toUpper());
    }
    // Both values go in with one arg call, so a percent sign in the character is not taken for a
    // placeholder.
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

QString TextUnencodable(const QStringList& characters) {
    QStringList names;
    for (const QString& character : characters) {
        names.append(NameCharacter(character));
    }
    return QStringLiteral(
               "文本中有语音卡的 GBK 编码无法表示的字符：%1。文本未加入发送队列，请删除或替换这些字符。")
        .arg(names.join(QStringLiteral("、")));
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

QString TextBytesMissing() {
    return QStringLiteral(
        "本程序使用的 Qt 没有 GBK（代码页 936）编码转换器，无法生成语音卡能识别的文本字节，程序不能启动。");
}

} // namespace Messages
