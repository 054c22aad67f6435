#pragma once

// The English words for what the core and the port report as kinds and figures: the trace of both front
// ends and the command line's report take them from here, so the two cannot drift apart. English: they
// end up in scripts, build logs and terminals where the rest of the output is English too.

#include "commserror.h"
#include "refusals.h"

#include <QString>

class TComm;

namespace LineWording {

// Why the port could not be opened, with the device and the system's message.
[[nodiscard]] QString OpenFailureReason(const ECommsError& error);
// The line as the port is set: "9600 baud, 8N1, XON/XOFF both ways, DTR on, RTS on".
[[nodiscard]] QString LineSettings(const TComm& comm);
// Why a text was not queued.
[[nodiscard]] QString TextRefused(const TextRefusal& refusal);
// Why a frame did not reach the card.
[[nodiscard]] QString SendFailureReason(const SendFailure& failure);

} // namespace LineWording
