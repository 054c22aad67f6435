#pragma once

#include "refusals.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The line on standard error for each close that threw frame bytes away: when, how many bytes of which
// text, and what becomes of it. failure is the speech output's answer; without one the bytes were no
// text's frame.
[[nodiscard]] QString DiscardLine(const QDateTime& at, qint64 bytes,
                                  const std::optional<SendFailure>& failure);

// Writes DiscardLine to standard error. Every report of a cut frame passes here, so this is where its
// line in any further record (a trace, say) belongs.
void ReportDiscard(const QDateTime& at, qint64 bytes, const std::optional<SendFailure>& failure);
