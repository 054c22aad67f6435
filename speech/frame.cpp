/*
 * Packs text bytes into the card's frame, takes them out again and renders a frame as hex for the
 * log.
 */
#include "frame.h"

#include <cstring>

namespace Frame {

void Build(QByteArrayView text, QByteArray& frame) {
    Q_ASSERT(!text.isEmpty() && text.size() <= MaxTextBytes);
    const qsizetype n = text.size();
    // Counts the 01 01 and the text, not the closing 00. The one-byte text 41 gives length 3 and
    // the frame FD 00 03 01 01 41 00.
    const qsizetype length = n + 2;
    frame.resize(n + Overhead);
    char* const out = frame.data();
    out[0] = char(0xFD);
    out[1] = char((length >> 8) & 0xFF);
    out[2] = char(length & 0xFF);
    out[3] = char(0x01);
    out[4] = char(0x01);
    std::memcpy(out + HeaderBytes, text.data(), size_t(n));
    out[HeaderBytes + n] = char(0x00);
}

QByteArray TextOf(QByteArrayView frame) {
    // Six bytes are header and closing 00 alone, so text starts at seven.
    if (frame.size() <= Overhead) {
        return {};
    }
    return frame.sliced(HeaderBytes, frame.size() - Overhead).toByteArray();
}

QString EchoText(QByteArrayView bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    const qsizetype shown = bytes.isEmpty() ? 0 : bytes.size() - 1;
    QByteArray echo(shown * 3, Qt::Uninitialized);
    char* out = echo.data();
    for (qsizetype i = 0; i < shown; ++i) {
        const auto byte = quint8(bytes[i]);
        *out++ = Digits[byte >> 4];
        *out++ = Digits[byte & 0x0F];
        *out++ = ' ';
    }
    return QString::fromLatin1(echo);
}

} // namespace Frame
