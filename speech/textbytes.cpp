#include "textbytes.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr auto CodePage936 = "GBK";

// The whole text with fresh converters: what is sent is exactly what this checked.
[[nodiscard]] bool RoundTrips(QStringView text, QByteArray* bytes) {
    QStringEncoder encoder(CodePage936);
    QByteArray encoded = encoder.encode(text);
    if (encoder.hasError()) {
        return false;
    }
    QStringDecoder decoder(CodePage936);
    const QString back = decoder.decode(encoded);
    if (decoder.hasError() || back != text) {
        return false;
    }
    if (bytes != nullptr) {
        *bytes = std::move(encoded);
    }
    return true;
}

// Judges one character at a time with one converter pair for the whole text.
// The ICU-backed converters keep their error flag through resetState() (it resets only ICU's own
// state), so once one character has failed the flag says nothing about the next: each character is
// judged by its round trip alone, which catches substitutes and silent drops as the flag would and more.
// A lone surrogate never reaches the encoder: it would wait there for its other half and spoil the next
// character. No GBK bytes decode to one, so it is refused as it stands.
class CharacterJudge {
public:
    [[nodiscard]] bool Representable(QStringView character) {
        if (character.size() == 1 && character.front().isSurrogate()) {
            return false;
        }
        m_bytes.resize(m_encoder.requiredSpace(character.size()));
        const char* const bytesEnd = m_encoder.appendToBuffer(m_bytes.data(), character);
        const QByteArrayView bytes(m_bytes.constData(), bytesEnd - m_bytes.constData());
        m_back.resize(m_decoder.requiredSpace(bytes.size()));
        const QChar* const backEnd = m_decoder.appendToBuffer(m_back.data(), bytes);
        const bool same = QStringView(m_back.constData(), backEnd - m_back.constData()) == character;
        if (!same) {
            // Clears any input a failed character left waiting in them (not the error flag).
            m_encoder.resetState();
            m_decoder.resetState();
        }
        return same;
    }

private:
    QStringEncoder m_encoder{CodePage936};
    QStringDecoder m_decoder{CodePage936};
    QByteArray m_bytes; // reused for every character
    QString m_back;
};

// Length of the character at index: a surrogate pair is one character.
[[nodiscard]] qsizetype CharacterLength(const QString& text, qsizetype index) {
    const bool pair =
        text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate();
    return pair ? 2 : 1;
}

} // namespace

bool TextBytesAvailable() {
    const QStringEncoder encoder(CodePage936);
    const QStringDecoder decoder(CodePage936);
    return encoder.isValid() && decoder.isValid();
}

TextBytes EncodeTextBytes(const QString& text) {
    TextBytes result;
    if (RoundTrips(text, &result.bytes)) {
        return result;
    }
    // Only for refused texts: find the characters to name, in one pass, each distinct one judged once.
    CharacterJudge judge;
    QSet<char32_t> judged;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = CharacterLength(text, i);
        const char32_t point =
            length == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : char32_t(text.at(i).unicode());
        if (!judged.contains(point)) {
            const QStringView character = QStringView(text).sliced(i, length);
            const bool representable = judge.Representable(character);
            judged.insert(point);
            if (!representable) {
                result.unencodable.append(character.toString());
            }
        }
        i += length;
    }
    if (result.unencodable.isEmpty()) {
        // Each character alone maps but the whole does not: never send what would not decode back.
        result.unencodable.append(text);
    }
    result.bytes.clear();
    return result;
}
