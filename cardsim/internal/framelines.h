#pragma once

#include "cardframe.h"

#include <QByteArrayView>
#include <QString>

// The lines cardsim prints.

// "FD 00 1C ..." : two upper-case digits per byte, one blank between them.
[[nodiscard]] QString HexBytes(QByteArrayView bytes);
// Text bytes from code page 936 to a one-line string (control characters shown as their symbols).
[[nodiscard]] QString DecodeText(QByteArrayView text);
// "12:00:01.234 speak 26 bytes: 欢迎使用语音合成卡的测试。"
[[nodiscard]] QString FrameLine(const CardFrame& frame);
// "12:00:01.234 rejected 32 bytes: FD 00 1B ... (why)"
[[nodiscard]] QString RejectionLine(const CardRejection& rejection);
// "12:00:01.234 " for the given time.
[[nodiscard]] QString TimeStamp(const QDateTime& time);
