#pragma once

// What listening makes of a text the card said "O" for: heard speaking, heard silent, or not heard at all
// because the audio source delivered too little while the card spoke. The last judges neither the card
// nor its speaker: a sound server that is late or stalled is the station's fault, never the card's.

#include "textresult.h"

#include <QString>

#include <optional>

namespace Hearing {

// A window counts as heard when the source delivered at least this share of its time.
inline constexpr qint64 HeardShareDenominator = 2;

// Spoken, Silent or Unheard; Spoken without listening.
[[nodiscard]] Outcome Judge(const std::optional<Heard>& heard);
// Why a text ended unheard: what the source delivered, or why it stopped.
[[nodiscard]] QString UnheardReason(const Heard& heard);

} // namespace Hearing
