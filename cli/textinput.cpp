#include "textinput.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 ChunkBytes = 64 * 1024;

// How many bytes at the end of bytes begin a UTF-8 sequence that goes on past them; 0 when the last
// sequence is whole. For a line cut to its kept part, which is valid as far as it goes.
qsizetype OpenSequence(QByteArrayView bytes) {
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const auto byte = quint8(bytes.at(bytes.size() - back));
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: its lead is further back
        }
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

QString NotUtf8Error(const QString& source, int line) {
    return QStringLiteral(
               "%1, line %2: not UTF-8 (a GBK file converts with iconv -f GBK -t UTF-8 FILE > NEW)")
        .arg(source)
        .arg(line);
}

TextReader::TextReader(QIODevice& device, QString source) : m_device(device), m_source(std::move(source)) {}

bool TextReader::Fill() {
    if (m_position < m_buffer.size()) {
        return true;
    }
    m_buffer.resize(ChunkBytes);
    const qint64 got = m_device.read(m_buffer.data(), ChunkBytes);
    if (got < 0) {
        m_error = QStringLiteral("cannot read %1: %2").arg(m_source, m_device.errorString());
        m_buffer.clear();
        m_position = 0;
        return false;
    }
    m_buffer.resize(got);
    m_position = 0;
    if (m_atStart && m_buffer.startsWith("\xEF\xBB\xBF")) {
        m_position = 3;
    }
    // A mark split over two reads is too rare on a file to be worth the bytes; a pipe gives it whole.
    m_atStart = m_atStart && got == 0;
    return got > 0 || m_position < m_buffer.size();
}

void TextReader::Fail() {
    m_error = NotUtf8Error(m_source, m_lineNumber);
    m_ended = true;
}

bool TextReader::Check(QByteArrayView bytes) {
    // Well-formed UTF-8 as the Unicode standard's table of byte sequences has it: no overlong forms, no
    // surrogates, nothing past U+10FFFF. By hand, so that no byte read costs memory.
    for (const char c : bytes) {
        const auto byte = quint8(c);
        if (m_utf8Need > 0) {
            if (byte < m_utf8Low || byte > m_utf8High) {
                return false;
            }
            m_utf8Low = 0x80;
            m_utf8High = 0xBF;
            --m_utf8Need;
            continue;
        }
        m_utf8Low = 0x80;
        m_utf8High = 0xBF;
        if (byte < 0x80) {
            continue;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            m_utf8Need = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            m_utf8Need = 2;
            m_utf8Low = byte == 0xE0 ? 0xA0 : 0x80;
            m_utf8High = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            m_utf8Need = 3;
            m_utf8Low = byte == 0xF0 ? 0x90 : 0x80;
            m_utf8High = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
    }
    return true;
}

void TextReader::Take(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    // One byte more than kept shows the line is too long.
    const auto room = qsizetype(std::max<qint64>(0, LineBytesKept + 1 - m_lineBytes));
    m_line += bytes.first(std::min(bytes.size(), room));
    m_lineBytes += bytes.size();
    if (!Check(bytes)) {
        Fail();
    }
}

InputText TextReader::Cut() {
    // The kept part, less the one byte that showed the line too long and the sequence the cut went
    // through; the line's own memory goes now, the rest is only counted and checked.
    QByteArray line = std::exchange(m_line, QByteArray());
    line.truncate(LineBytesKept);
    line.chop(OpenSequence(line));
    m_cut = true;
    InputText text;
    text.line = m_lineNumber;
    text.text = QString::fromUtf8(line).left(CutTextCharacters);
    text.cutAfterBytes = LineBytesKept;
    return text;
}

std::optional<InputText> TextReader::EndLine() {
    // A sequence the line's end cut off is no UTF-8 either.
    const bool whole = m_utf8Need == 0;
    m_utf8Need = 0;
    const QByteArray line = std::exchange(m_line, QByteArray());
    const qint64 lineBytes = std::exchange(m_lineBytes, 0);
    const bool cut = std::exchange(m_cut, false);
    if (!whole) {
        Fail();
        return std::nullopt;
    }
    const int lineNumber = m_lineNumber++;
    if (lineBytes == 0 || cut) {
        return std::nullopt; // empty, or reported when it was cut
    }
    return InputText{QString::fromUtf8(line), lineNumber, std::nullopt};
}

std::optional<InputText> TextReader::Next() {
    while (!m_ended) {
        if (!Fill()) {
            m_ended = true;
            if (!m_error.isEmpty()) {
                return std::nullopt;
            }
            // The input ended in the middle of a line: that line counts like any other.
            auto text = EndLine();
            return m_error.isEmpty() ? text : std::nullopt;
        }
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_position);
        if (m_afterCr) {
            m_afterCr = false;
            if (rest.front() == '\n') {
                ++m_position;
                continue;
            }
        }
        qsizetype end = 0;
        while (end < rest.size() && rest.at(end) != '\n' && rest.at(end) != '\r') {
            ++end;
        }
        Take(rest.first(end));
        if (m_ended) {
            return std::nullopt;
        }
        if (!m_cut && m_lineBytes > LineBytesKept) {
            // Reported now, not at the line's end, which may never come (/dev/zero).
            m_position += end;
            return Cut();
        }
        if (end == rest.size()) {
            m_position = m_buffer.size();
            continue;
        }
        m_afterCr = rest.at(end) == '\r';
        m_position += end + 1;
        auto text = EndLine();
        if (!m_error.isEmpty()) {
            return std::nullopt;
        }
        if (text) {
            return text;
        }
    }
    return std::nullopt;
}
