/*
 * Judges a text from the sound measured while it was spoken, and words the reason when that sound
 * is too little to judge by.
 */
#include "hearing.h"

namespace Hearing {

Outcome Judge(const std::optional<Heard>& heard) {
    if (!heard) {
        return Outcome::Spoken;
    }
    const SoundLevels& levels = heard->levels;
    // Enough voice is enough, however much of the window came: the card was heard speaking.
    if (levels.voicedMs >= heard->minVoicedMs) {
        return Outcome::Spoken;
    }
    // Multiplied, not divided, so nothing is rounded: of a 1001 ms window, 500 ms is unheard (1000
    // < 1001), 501 ms can be silent.
    if (!heard->failure.isEmpty() || levels.heardMs * HeardShareDenominator < levels.windowMs) {
        return Outcome::Unheard;
    }
    return Outcome::Silent;
}

QString UnheardReason(const Heard& heard) {
    // A failure is named ahead of a shortfall, even when both hold.
    if (!heard.failure.isEmpty()) {
        return QStringLiteral("the audio source stopped (%1): not heard, so the card is not judged")
            .arg(heard.failure);
    }
    return QStringLiteral("the audio source delivered %1 ms of sound in the %2 ms the card spoke: not heard, "
                          "so the card is not judged")
        .arg(heard.levels.heardMs)
        .arg(heard.levels.windowMs);
}

} // namespace Hearing
