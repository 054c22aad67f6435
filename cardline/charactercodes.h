#pragma once

#include <QString>

// A character's code points as refusals name them, "U+1F600" ("U+0041 U+030A" for a cluster), since
// some characters show as nothing. A lone surrogate is named as itself, not as U+FFFD: that is what the
// text holds and what was refused.
[[nodiscard]] QString CharacterCodes(const QString& character);
