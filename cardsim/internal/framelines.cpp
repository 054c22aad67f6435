/*
 * Words frames and refusals as single report lines: the time, the byte count, then the decoded
 * text or the raw bytes in hex. No line break is added.
 */
#include "framelines.h"

#include <QStringDecoder>

namespace {

QString Bytes(qsizetype count) {
    return count == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(count);
}

} // namespace

QString HexBytes(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper());
}

QString DecodeText(QByteArrayView text) {
    // Without a GBK codec in this Qt, each byte is shown as its Latin-1 character instead.
    QStringDecoder decoder("GBK");
    QString decoded = decoder.isValid() ? decoder.decode(text) : QString::fromLatin1(text.toByteArray());
    for (QChar& character : decoded) {
        const char16_t code = character.unicode();
        // The symbols lie in the same order from U+2400, so a line feed (0x0A) becomes U+240A and
        // cannot break the line; DEL has its own at U+2421.
        if (code < 0x20) {
            character = QChar(char16_t(0x2400 + code));
        } else if (code == 0x7F) {
            character = QChar(char16_t(0x2421));
        }
    }
    return decoded;
}

QString TimeStamp(const QDateTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss.zzz "));
}

QString FrameLine(const CardFrame& frame) {
    return TimeStamp(frame.arrivedAt) +
           QStringLiteral("speak %1: %2").arg(Bytes(frame.text.size()), DecodeText(frame.text));
}

QString RejectionLine(const CardRejection& rejection) {
    return TimeStamp(rejection.arrivedAt) +
           QStringLiteral("rejected %1: %2 (%3)")
               .arg(Bytes(rejection.raw.size()), HexBytes(rejection.raw), rejection.why);
}
