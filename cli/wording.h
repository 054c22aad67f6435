#pragma once

// The command line's own words for what the core and the port report as kinds and figures. English:
// the program runs in scripts, build logs and terminals where the rest of its output is English too.

#include "audioerror.h"
#include "commserror.h"
#include "refusals.h"
#include "textresult.h"

class TComm;

#include <QByteArray>
#include <QString>

namespace Wording {

// Why the port could not be opened, with the device and the system's message; the same facts as the
// window's open-failure box gives.
[[nodiscard]] QString OpenFailureReason(const ECommsError& error);
// The line as the port was set: "9600 baud, 8N1, XON/XOFF, DTR on, RTS on".
[[nodiscard]] QString LineSettings(const TComm& comm);
// Why a text was not queued.
[[nodiscard]] QString TextRefused(const TextRefusal& refusal);
// Why a frame did not reach the card.
[[nodiscard]] QString SendFailureReason(const SendFailure& failure);
// The outcome's name in the report: spoken, refused, timeout, line-lost, not-sent, interrupted,
// silent, ok.
[[nodiscard]] QString OutcomeName(Outcome outcome);
// The stop reason's name in the summary: finished, timeout, line-lost, no-o, reopen-failed, signal.
[[nodiscard]] QString StopName(StopReason reason);
// A reply's bytes as text: printable ASCII as it is, backslash as \\, every other byte as \xNN.
[[nodiscard]] QString ReplyText(const QByteArray& bytes);
// Why the audio source could not be opened, or stopped.
[[nodiscard]] QString AudioFailureReason(const EAudioError& error);
// "voiced 1840 ms, peak -12.3 dBFS, RMS -25.0 dBFS".
[[nodiscard]] QString Levels(const SoundLevels& levels);
// "SIGINT", "SIGTERM", ...
[[nodiscard]] QString SignalName(int signalNumber);
// One sentence on why the text did not end spoken; empty for spoken and ok.
[[nodiscard]] QString Reason(const TextResult& result);

} // namespace Wording
