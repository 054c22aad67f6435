#pragma once

#include "cardemulator.h"
#include "quickcard.h"

#include <QList>

// The texts of the frames the card has taken, in order.
inline QList<QByteArray> Texts(const CardEmulator& card) {
    QList<QByteArray> texts;
    for (const CardFrame& frame : card.Frames()) {
        texts << frame.text;
    }
    return texts;
}

// The log's echo of the frame for text, built here from the frame's layout.
inline QString FrameEcho(const QByteArray& text) {
    const qsizetype length = text.size() + 2;
    QByteArray frame;
    frame.append(char(0xFD)).append(char(length >> 8)).append(char(length & 0xFF)).append("\x01\x01");
    frame.append(text);
    return QString::fromLatin1(frame.toHex(' ').toUpper() + ' ');
}
