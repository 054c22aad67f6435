#pragma once

// Whether the process may open enough files for the run, found before anything is opened: past the
// limit a card's thread cannot make its wake-up and the process ends without a report or a summary,
// its ports' locks left behind.

#include <QString>

#include <optional>

namespace OpenFileBudget {

struct Run {
    int cards = 0;
    bool trace = false;   // a file and a writing thread per card
    bool listen = false;  // a sound stream and its thread per card
    bool records = false; // a database and its thread
};

// The descriptors such a run holds at most, with room to spare: what one card holds was counted on a
// running station (3 alone, 11 with a trace and listening), and is taken here with a margin.
[[nodiscard]] qint64 Needed(const Run& run);
// Why a limit of limit open files cannot hold the run; nothing when it can, or when there is no limit.
[[nodiscard]] std::optional<QString> Refusal(const Run& run, std::optional<qint64> limit);

} // namespace OpenFileBudget
