#pragma once

#include "cardframe.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <variant>

// Streaming parser for the card's frames:
//   FD, length high, length low, 01, 01, text, 00    with length = text bytes + 2.
// Bytes may come in any pieces. Bytes before a start byte are skipped. After a rejection the bytes that
// followed the refused start byte are scanned again, so a good frame right behind a bad one is still found.
// Text bytes may hold FD: only the length field says where a frame ends.
class FrameParser {
public:
    static constexpr quint8 StartByte = 0xFD;
    static constexpr int HeaderSize = 5;                    // FD, length (2), 01, 01
    static constexpr int MaxFrameSize = 65535;              // start byte to final 00
    static constexpr int MaxLengthField = MaxFrameSize - 4; // 65531
    static constexpr int MaxTextSize = MaxLengthField - 2;  // 65529

    using Item = std::variant<CardFrame, CardRejection>;

    // Takes the next bytes off the line; answers the frames and rejections they complete, in order.
    // Times in the items are left for the caller to stamp.
    [[nodiscard]] QList<Item> Feed(QByteArrayView bytes);
    // Gives up on a frame that has started but not ended: rejects it as incomplete and scans the
    // bytes after its start byte again.
    [[nodiscard]] QList<Item> DropPartial();
    // True while a start byte has come and its frame is not yet complete.
    [[nodiscard]] bool HasPartial() const { return !m_buffer.isEmpty(); }
    // Bytes skipped outside frames so far.
    [[nodiscard]] qint64 SkippedBytes() const { return m_skipped; }

    // Builds a well-formed frame for text (used by the tests and the benchmarks).
    [[nodiscard]] static QByteArray BuildFrame(QByteArrayView text);

private:
    void Scan(QList<Item>& out);
    void Reject(QList<Item>& out, qsizetype size, RejectReason reason, const QString& why);

    QByteArray m_buffer; // empty, or starting with a start byte
    qint64 m_skipped = 0;
};
