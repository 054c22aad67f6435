#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Why the card refused a frame.
enum class RejectReason {
    NoText,     // the length field is below 3: no text byte
    TooLong,    // the length field is above 65531: the frame would pass 65,535 bytes
    FixedBytes, // the two bytes after the length field are not 01 01
    FinalByte,  // the byte where the length field puts the end is not 00
    Incomplete, // the line went quiet (or closed) in the middle of a frame
};

// A frame the card took. The times are those of the read that completed it.
struct CardFrame {
    QByteArray text;      // the text bytes (code page 936), without framing
    QByteArray raw;       // the whole frame as it came, start byte to final 00
    QDateTime arrivedAt;  // wall clock, local time
    qint64 arrivedMs = 0; // monotonic ms, the clock of QDeadlineTimer::current() and QElapsedTimer
};

// Bytes the card refused as a frame. raw runs from the start byte to the byte that showed the fault.
struct CardRejection {
    QByteArray raw;
    RejectReason reason = RejectReason::Incomplete;
    QString why; // one short English sentence for people
    QDateTime arrivedAt;
    qint64 arrivedMs = 0;
};
