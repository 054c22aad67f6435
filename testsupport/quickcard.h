#pragma once

// The card most tests talk to, for the window's tests and the command line's alike (their folders link the
// emulator's library).

#include "cardoptions.h"

// A card that speaks 1 ms a byte, so no sooner than the emulator's least speaking time (150 ms) for any
// text up to 150 bytes: its "O" comes soon after its "A", and always well inside the hold after a send.
inline CardOptions QuickCard() {
    CardOptions options;
    options.msPerByte = 1;
    return options;
}
