/*
 * Words the events of a serial line as text and hands them to a TraceWriter. Whether a writer
 * exists is the on/off switch: the start methods install one only after it has opened, and the
 * event methods ask IsOn before they build any text. Bytes go through Hex or HexAndText, then Line
 * adds the stamp and the line end and passes the whole line on as UTF-8.
 */
#include "linetrace.h"

#include "tracewriter.h"

// Both are defined here because the header only declares TraceWriter, and unique_ptr needs the
// complete type to delete it.
LineTrace::LineTrace() = default;
LineTrace::~LineTrace() = default;

bool LineTrace::Start(const QString& path, QString* error) {
    auto writer = std::make_unique<TraceWriter>();
    // Opened as a local first: on failure m_writer keeps its old value, so a trace that was off
    // stays off.
    if (!writer->Open(path, error)) {
        return false;
    }
    m_writer = std::move(writer);
    return true;
}

bool LineTrace::HasEnded() const {
    // A trace never started has not ended. After a failure m_writer stays set, so IsOn remains
    // true and later events still reach Write.
    return m_writer != nullptr && m_writer->IsEnded();
}

bool LineTrace::StartOnDescriptor(int fd, const QString& name, QString* error) {
    auto writer = std::make_unique<TraceWriter>();
    if (!writer->OpenDescriptor(fd, name, error)) {
        return false;
    }
    m_writer = std::move(writer);
    return true;
}

void LineTrace::PortOpened(const QString& name, const QString& device, const QString& settings) {
    if (!IsOn()) {
        return;
    }
    // "com1" on "/dev/ttyS0" gives "com1 (/dev/ttyS0)"; a device opened by its own name appears
    // once.
    const QString port = name == device ? device : QStringLiteral("%1 (%2)").arg(name, device);
    Line(QStringLiteral("port opened %1, %2").arg(port, settings));
}

void LineTrace::OpenFailed(const QString& name, const QString& reason) {
    if (IsOn()) {
        // One arg call fills both places in a single pass, so a "%2" inside name is not taken for
        // the reason's place.
        Line(QStringLiteral("port open failed %1: %2").arg(name, reason));
    }
}

void LineTrace::PortClosed(const QString& device) {
    if (IsOn()) {
        Line(QStringLiteral("port closed %1").arg(device));
    }
}

void LineTrace::LineLost(const QString& device, const QString& message) {
    if (IsOn()) {
        Line(QStringLiteral("line lost %1: %2").arg(device, message));
    }
}

void LineTrace::DeviceBack(const QString& device, const QString& name) {
    if (IsOn()) {
        Line(device == name ? QStringLiteral("device back %1, opening it again").arg(name)
                            : QStringLiteral("device back %1 as %2, opening it again").arg(device, name));
    }
}

void LineTrace::FrameSent(QByteArrayView frame) {
    if (IsOn()) {
        Line(QStringLiteral("sent %1").arg(Hex(frame)));
    }
}

void LineTrace::FrameNotSent(QByteArrayView frame, const QString& reason) {
    if (IsOn()) {
        Line(QStringLiteral("not sent %1: %2").arg(Hex(frame), reason));
    }
}

void LineTrace::TextsNotSent(int waiting) {
    if (IsOn()) {
        Line(QStringLiteral("ending with %1 texts waiting in the queue, not sent").arg(waiting));
    }
}

void LineTrace::OutputDiscarded(qint64 bytes) {
    if (IsOn()) {
        Line(bytes == 1
                 ? QStringLiteral("discarded on close: 1 byte had not left for the line")
                 : QStringLiteral("discarded on close: %1 bytes had not left for the line").arg(bytes));
    }
}

void LineTrace::Received(QByteArrayView bytes) {
    if (IsOn()) {
        Line(QStringLiteral("received %1").arg(HexAndText(bytes)));
    }
}

void LineTrace::TextRefused(const QString& reason) {
    if (IsOn()) {
        Line(QStringLiteral("text refused: %1").arg(reason));
    }
}

QString LineTrace::Stamp(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString LineTrace::Hex(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper());
}

QString LineTrace::HexAndText(QByteArrayView bytes) {
    QString text;
    for (const char c : bytes) {
        // char may be signed: 0xBB would then be negative and be widened to a long hex number
        // below.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            text += QStringLiteral("\\\"");
            break;
        case '\\':
            text += QStringLiteral("\\\\");
            break;
        case '\r':
            text += QStringLiteral("\\r");
            break;
        case '\n':
            text += QStringLiteral("\\n");
            break;
        case '\t':
            text += QStringLiteral("\\t");
            break;
        default:
            // Blank (0x20) is the first byte shown as it is and "~" (0x7E) the last; DEL is
            // escaped.
            if (byte >= 0x20 && byte < 0x7F) {
                text += QLatin1Char(char(byte));
            } else {
                // Padded to two digits, so a zero byte gives \x00. Only the digits are turned to
                // upper case; the x stays small.
                text += QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, u'0').toUpper();
            }
            break;
        }
    }
    return QStringLiteral("%1 \"%2\"").arg(Hex(bytes), text);
}

// Needs a writer: callers check IsOn first. The time is taken here, as the event is reported, and
// the line goes to Write in one piece.
void LineTrace::Line(const QString& text) {
    m_writer->Write(
        (Stamp(QDateTime::currentDateTime()) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8());
}
