#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Texts go to the card as code page 936 (GBK) bytes, whatever the system's locale.

// True when this Qt can convert to and from GBK. Without it no text can be sent correctly.
[[nodiscard]] bool TextBytesAvailable();

struct TextBytes {
    QByteArray bytes;        // the text in GBK; empty when unencodable is not
    QStringList unencodable; // each character GBK cannot represent, once, in order of first appearance
    [[nodiscard]] bool Ok() const { return unencodable.isEmpty(); }
};

// A character counts as representable only when its bytes decode back to it: the encoder may
// substitute or drop what it cannot map without always saying so. Linear in the text, refused or not.
[[nodiscard]] TextBytes EncodeTextBytes(const QString& text);
