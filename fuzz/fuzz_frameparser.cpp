// The emulator's frame parser on any bytes. The first input byte chooses how the rest is cut into reads;
// with its top bit set, the line also goes quiet (DropPartial) after some reads.
// What must hold: every frame is well-formed and re-encodes to the bytes it came from, frames come in the
// order of the line, every rejection starts at a start byte, and without quiet spells the items do not
// depend on how the bytes were cut.

#include "frameparser.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_frameparser: %s\n", what);
    std::abort();
}

void CheckItems(const QList<FrameParser::Item>& items, QByteArrayView line) {
    qsizetype frameEnd = 0;
    for (const FrameParser::Item& item : items) {
        if (const auto* frame = std::get_if<CardFrame>(&item)) {
            if (frame->text.isEmpty() || frame->text.size() > FrameParser::MaxTextSize) {
                Fail("a frame's text size is out of range");
            }
            if (frame->raw != FrameParser::BuildFrame(frame->text)) {
                Fail("a frame does not re-encode to its bytes");
            }
            const qsizetype at = line.indexOf(frame->raw, frameEnd);
            if (at < 0) {
                Fail("a frame is not where the line had it, after the one before");
            }
            frameEnd = at + frame->raw.size();
        } else {
            const auto& rejection = std::get<CardRejection>(item);
            if (rejection.raw.isEmpty() || quint8(rejection.raw.at(0)) != FrameParser::StartByte ||
                rejection.raw.size() > FrameParser::MaxFrameSize || rejection.why.isEmpty()) {
                Fail("a rejection does not start at a start byte or has no reason");
            }
            if (!line.contains(rejection.raw)) {
                Fail("a rejection holds bytes the line never had");
            }
        }
    }
}

bool SameItems(const QList<FrameParser::Item>& a, const QList<FrameParser::Item>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto* frameA = std::get_if<CardFrame>(&a.at(i));
        const auto* frameB = std::get_if<CardFrame>(&b.at(i));
        if ((frameA == nullptr) != (frameB == nullptr)) {
            return false;
        }
        if (frameA != nullptr
                ? frameA->raw != frameB->raw
                : std::get<CardRejection>(a.at(i)).raw != std::get<CardRejection>(b.at(i)).raw ||
                      std::get<CardRejection>(a.at(i)).reason != std::get<CardRejection>(b.at(i)).reason) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const quint8 cut = data[0];
    const QByteArrayView line(data + 1, qsizetype(size - 1));
    const bool quietSpells = cut & 0x80;

    FrameParser whole;
    QList<FrameParser::Item> wholeItems = whole.Feed(line);

    FrameParser pieces;
    QList<FrameParser::Item> pieceItems;
    qsizetype reads = 0;
    for (qsizetype at = 0; at < line.size(); ++reads) {
        // Read sizes from 1 to 16 bytes, varying with the read's number.
        const qsizetype n = std::min(line.size() - at, qsizetype(1 + (cut + reads * 7) % 16));
        pieceItems += pieces.Feed(line.sliced(at, n));
        at += n;
        if (quietSpells && reads % (1 + (cut & 0x0F)) == 0) {
            pieceItems += pieces.DropPartial();
        }
    }
    CheckItems(wholeItems, line);
    CheckItems(pieceItems, line);
    if (!quietSpells) {
        if (!SameItems(wholeItems, pieceItems) || whole.HasPartial() != pieces.HasPartial() ||
            whole.SkippedBytes() != pieces.SkippedBytes()) {
            Fail("the items depend on how the bytes were cut into reads");
        }
    }
    // At the end the line goes quiet: what is left is dropped and scanned again, and still holds.
    wholeItems = whole.DropPartial();
    CheckItems(wholeItems, line);
    if (whole.HasPartial() && whole.DropPartial().isEmpty()) {
        Fail("a partial frame could not be dropped");
    }
    return 0;
}
