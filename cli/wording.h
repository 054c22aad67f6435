#pragma once

// The command line's own words for its report: outcomes, stops, replies, signals. English: the program
// runs in scripts, build logs and terminals where the rest of its output is English too. The words for
// the kinds the core and the port report (refusals, open and send failures) are the card line's, shared
// with the trace.

#include "audioerror.h"
#include "textresult.h"

#include <QByteArray>
#include <QString>

namespace Wording {

// The outcome's name in the report: spoken, refused, timeout, line-lost, not-sent, interrupted,
// silent, unheard, ok.
[[nodiscard]] QString OutcomeName(Outcome outcome);
// The stop reason's name in the summary: finished, timeout, line-lost, no-o, reopen-failed, signal.
[[nodiscard]] QString StopName(StopReason reason);
// A reply's bytes as text: printable ASCII as it is, backslash as \\, every other byte as \xNN.
[[nodiscard]] QString ReplyText(const QByteArray& bytes);
// Why the audio source could not be opened, or stopped.
[[nodiscard]] QString AudioFailureReason(const AudioError& error);
// "voiced 1840 ms, peak -12.3 dBFS, RMS -25.0 dBFS".
[[nodiscard]] QString Levels(const SoundLevels& levels);
// "SIGINT", "SIGTERM", ...
[[nodiscard]] QString SignalName(int signalNumber);
// A count with its noun agreeing: "1 byte", "3 bytes", "0 texts".
[[nodiscard]] QString Counted(qint64 count, const QString& one, const QString& many);
// One sentence on why the text did not end spoken; empty for spoken and ok.
[[nodiscard]] QString Reason(const TextResult& result);

} // namespace Wording
