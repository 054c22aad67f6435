#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The card's frame: FD, n + 2 as two bytes (high first), 01 01, the n text bytes, 00.
namespace Frame {

// FD, the two length bytes and 01 01 before the text; the 00 after it.
inline constexpr qsizetype HeaderBytes = 5;
inline constexpr qsizetype Overhead = HeaderBytes + 1;
// The write size is an unsigned 16-bit count, so the whole frame must fit in 65,535 bytes.
inline constexpr qsizetype MaxBytes = 65535;
inline constexpr qsizetype MaxTextBytes = MaxBytes - Overhead;

// Builds the frame for text (1 to MaxTextBytes bytes) in frame, reusing its storage.
void Build(QByteArrayView text, QByteArray& frame);

// The text a whole frame carries (its bytes between the header and the closing 00); empty for anything
// shorter than a frame with text.
[[nodiscard]] QByteArray TextOf(QByteArrayView frame);

// The log's echo of bytes: two upper-case hex digits and one blank for every byte but the last.
[[nodiscard]] QString EchoText(QByteArrayView bytes);

} // namespace Frame
