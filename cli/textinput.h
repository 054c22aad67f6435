#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <optional>

// One text of the input: a line that was not empty.
struct InputText {
    QString text;
    int line = 0; // from 1, as an editor counts them
    // A line too long for any frame is kept only up to LineBytesKept bytes: text holds its first
    // characters, and this says the line went on past that many bytes.
    std::optional<qint64> cutAfterBytes;
};

// Reads UTF-8 texts, one a line, as they come. A line ends at LF, CR LF or a lone CR (files from old
// Macs); empty lines are skipped, a leading byte order mark dropped. Bytes that are no UTF-8, a sequence
// cut off at the end of a line or of the input included, end the reading with an error naming source
// and the line.
//
// Memory stays bounded whatever the input: a line is kept up to LineBytesKept bytes, which is more than
// any text a frame can carry takes in UTF-8. A longer line is handed out, cut, as soon as it runs past
// that; the rest of it is read and checked, not kept.
class TextReader {
public:
    // Every character GBK represents takes at most one and a half times as many bytes in UTF-8 as in
    // GBK, so a longer line cannot fit into a frame, whatever it holds.
    static constexpr qint64 LineBytesKept = 98293;
    // Characters of a cut line kept for the report.
    static constexpr qsizetype CutTextCharacters = 100;

    TextReader(QIODevice& device, QString source);

    // The next text; nothing at the end of the input, or after an error (then Error() says why).
    [[nodiscard]] std::optional<InputText> Next();
    [[nodiscard]] const QString& Error() const { return m_error; }

private:
    [[nodiscard]] bool Fill();
    [[nodiscard]] std::optional<InputText> EndLine();
    [[nodiscard]] InputText Cut();
    void Take(QByteArrayView bytes);
    // Whether bytes, after those of the line before them, are UTF-8 so far.
    [[nodiscard]] bool Check(QByteArrayView bytes);
    void Fail();

    QIODevice& m_device;
    const QString m_source;
    QByteArray m_buffer;
    qsizetype m_position = 0;
    bool m_atStart = true;
    bool m_afterCr = false; // the last line ended with CR: an LF right after it belongs to that end
    bool m_ended = false;
    int m_lineNumber = 1;
    QByteArray m_line;      // the current line, up to LineBytesKept bytes
    qint64 m_lineBytes = 0; // all of it
    bool m_cut = false;     // the current line was too long and has been reported
    // Where the line's bytes so far leave a UTF-8 sequence: continuation bytes still due, and the range
    // the next one must fall in.
    int m_utf8Need = 0;
    quint8 m_utf8Low = 0x80;
    quint8 m_utf8High = 0xBF;
    QString m_error;
};

// The error for bytes that are no UTF-8 on a line of source.
[[nodiscard]] QString NotUtf8Error(const QString& source, int line);
