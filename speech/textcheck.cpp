#include "textcheck.h"

#include "frame.h"
#include "textbytes.h"

#include <algorithm>

CheckedText CheckText(const QString& text) {
    CheckedText checked;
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
