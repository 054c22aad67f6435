#include "textcheck.h"

#include "frame.h"
#include "textbytes.h"

#include <algorithm>

CheckedText CheckText(const QString& text) {
    CheckedText checked;
    // GBK keeps U+0000 as the byte 00, which inside a frame ends the text early; the card would speak
    // a part and read the rest as garbage.
    if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0) {
        TextRefusal refusal;
        refusal.kind = TextRefusal::Kind::HoldsNul;
        refusal.nulAt = nul;
        checked.refusal = refusal;
        return checked;
    }
    TextBytes encoded = EncodeTextBytes(text);
    if (!encoded.Ok()) {
        TextRefusal refusal;
        refusal.kind = TextRefusal::Kind::Unencodable;
        refusal.characters =
            encoded.unencodable.first(std::min(encoded.unencodable.size(), TextRefusal::NamedCharactersMax));
        refusal.moreCharacters = encoded.unencodable.size() - refusal.characters.size();
        checked.refusal = refusal;
        return checked;
    }
    if (encoded.bytes.size() > Frame::MaxTextBytes) {
        TextRefusal refusal;
        refusal.kind = TextRefusal::Kind::TooLong;
        refusal.bytes = encoded.bytes.size();
        refusal.maxBytes = Frame::MaxTextBytes;
        checked.refusal = refusal;
        return checked;
    }
    checked.bytes = std::move(encoded.bytes);
    return checked;
}
