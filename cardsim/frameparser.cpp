/*
 * Turns a byte stream into accepted frames and rejections, in the order the bytes show them. Feed
 * appends to one buffer and DropPartial gives up on its head; both then run Scan, which consumes
 * the buffer until it is empty or holds only an unfinished frame. Rejections go through Reject,
 * which drops a single byte so that Scan can try again from the next one.
 */
#include "frameparser.h"

namespace {

// The cast matters where char is signed: a length byte such as FD would otherwise widen to a
// negative number and spoil the shift and OR.
quint8 ByteAt(const QByteArray& bytes, qsizetype offset) {
    return static_cast<quint8>(bytes.at(offset));
}

QString Hex(quint8 byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QList<FrameParser::Item> FrameParser::Feed(QByteArrayView bytes) {
    QList<Item> out;
    m_buffer.append(bytes);
    Scan(out);
    return out;
}

// Rescanning may find another start byte among the remaining bytes, so a shorter partial frame can
// be left and HasPartial may still be true afterwards.
QList<FrameParser::Item> FrameParser::DropPartial() {
    QList<Item> out;
    if (m_buffer.isEmpty()) {
        return out;
    }
    QString why = m_buffer.size() == 1
                      ? QStringLiteral("the line went quiet after 1 byte of a frame")
                      : QStringLiteral("the line went quiet after %1 bytes of a frame").arg(m_buffer.size());
    // The expected size is known only once both length bytes are in: FD 00 05 gives 5 + 4 = 9.
    if (m_buffer.size() >= 3) {
        const int total = ((ByteAt(m_buffer, 1) << 8) | ByteAt(m_buffer, 2)) + 4;
        why = QStringLiteral("the line went quiet after %1 of the frame's %2 bytes")
                  .arg(m_buffer.size())
                  .arg(total);
    }
    Reject(out, m_buffer.size(), RejectReason::Incomplete, why);
    Scan(out);
    return out;
}

// Text must hold 1 to MaxTextSize bytes. Three bytes give length 5 and a frame of nine: FD 00 05
// 01 01, the text, 00.
QByteArray FrameParser::BuildFrame(QByteArrayView text) {
    Q_ASSERT(!text.isEmpty() && text.size() <= MaxTextSize);
    const qsizetype length = text.size() + 2;
    QByteArray frame;
    frame.reserve(text.size() + 6);
    frame.append(static_cast<char>(StartByte));
    frame.append(static_cast<char>((length >> 8) & 0xFF));
    frame.append(static_cast<char>(length & 0xFF));
    frame.append('\x01');
    frame.append('\x01');
    frame.append(text);
    frame.append('\0');
    return frame;
}

// Each pass either returns or removes at least one byte, so the loop ends.
void FrameParser::Scan(QList<Item>& out) {
    for (;;) {
        const qsizetype start = m_buffer.indexOf(static_cast<char>(StartByte));
        if (start < 0) {
            m_skipped += m_buffer.size();
            m_buffer.clear();
            return;
        }
        if (start > 0) {
            m_skipped += start;
            m_buffer.remove(0, start);
        }
        if (m_buffer.size() < 3) {
            return;
        }
        const int length = (ByteAt(m_buffer, 1) << 8) | ByteAt(m_buffer, 2);
        if (length < 3) {
            Reject(out, 3, RejectReason::NoText,
                   QStringLiteral("length field %1 leaves no room for a text (the least is 3)").arg(length));
            continue;
        }
        if (length > MaxLengthField) {
            Reject(out, 3, RejectReason::TooLong,
                   QStringLiteral("length field %1 is over %2: the frame would pass %3 bytes")
                       .arg(length)
                       .arg(MaxLengthField)
                       .arg(MaxFrameSize));
            continue;
        }
        bool fixedBytesBad = false;
        // Checks whichever fixed bytes have arrived, so a false start is refused at once instead
        // of waiting for up to 65,535 bytes.
        for (qsizetype offset = 3; offset < HeaderSize && offset < m_buffer.size(); ++offset) {
            if (ByteAt(m_buffer, offset) != 0x01) {
                Reject(
                    out, offset + 1, RejectReason::FixedBytes,
                    QStringLiteral("byte %1 is %2, not 01").arg(offset).arg(Hex(ByteAt(m_buffer, offset))));
                fixedBytesBad = true;
                break;
            }
        }
        if (fixedBytesBad) {
            continue;
        }
        // The length field leaves out four bytes: the start byte, its own two and the final 00.
        const qsizetype total = length + 4;
        if (m_buffer.size() < total) {
            return;
        }
        if (ByteAt(m_buffer, total - 1) != 0x00) {
            Reject(out, total, RejectReason::FinalByte,
                   QStringLiteral("length field %1 puts the final 00 at byte %2, but it is %3")
                       .arg(length)
                       .arg(total - 1)
                       .arg(Hex(ByteAt(m_buffer, total - 1))));
            continue;
        }
        CardFrame frame;
        frame.text = m_buffer.mid(HeaderSize, length - 2);
        frame.raw = m_buffer.left(total);
        out.append(frame);
        m_buffer.remove(0, total);
    }
}

// Needs size bytes in the buffer. raw is copied before the removal, and since one byte goes
// whatever the size, raw of successive items may overlap.
void FrameParser::Reject(QList<Item>& out, qsizetype size, RejectReason reason, const QString& why) {
    CardRejection rejection;
    rejection.raw = m_buffer.left(size);
    rejection.reason = reason;
    rejection.why = why;
    out.append(rejection);
    // The refused start byte may have been noise in front of a real frame: look again behind it.
    m_buffer.remove(0, 1);
}
