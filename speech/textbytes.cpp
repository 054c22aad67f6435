#include "textbytes.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr auto CodePage936 = "GBK";

// Fresh converters for every call: the ICU-backed ones do not come back clean from resetState().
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
    // Slow path, only for refused texts: find the characters to name.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = CharacterLength(text, i);
        const QString character = text.mid(i, length);
        if (!RoundTrips(character, nullptr) && !result.unencodable.contains(character)) {
            result.unencodable.append(character);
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
