#pragma once

#include "textresult.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The run's report: one line per text as it ends, then the summary; as plain lines for people or one
// JSON object a line for programs. The field names are listed in the program's --help.
namespace Report {

// The form of the JSON objects, in the summary and the total: it grows when a field changes meaning or
// goes, not when one is added.
inline constexpr int JsonFormatVersion = 2;

// Local time to the millisecond with its offset from UTC ("2026-12-21T09:15:02.250+08:00"); null when
// the time is not valid.
[[nodiscard]] QJsonValue IsoTime(const QDateTime& time);

// "3 spoken: reply after 103 ms, "O" after 412 ms, 4 bytes: 你好". The number is ROUND.INDEX when the
// list is sent more than once.
[[nodiscard]] QString TextLine(const TextResult& result, bool rounds);
[[nodiscard]] QJsonObject TextJson(const TextResult& result);
[[nodiscard]] QString SummaryLine(const RunSummary& summary);
// What the summary and the total say of the texts: "2 spoken, 0 refused, 1 timeout, 0 line-lost,
// 0 not-sent", the interrupted and silent ones when there are any, then the median and p99 of send to
// "O" when any text was spoken.
[[nodiscard]] QString OutcomeCounts(const RunSummary& summary);
[[nodiscard]] QJsonObject SummaryJson(const RunSummary& summary, int exitStatus);
// For --check: "check: 3 texts, 2 ok, 1 refused" ("1 text" for one).
[[nodiscard]] QString CheckSummaryLine(const RunSummary& summary);
// "PORT: ", the port escaped as a text is, for the lines of a run of many cards.
[[nodiscard]] QString PortPrefix(const QString& port);
// The text's line, after port's prefix when port is not empty, cut to fit columns: only the text is cut,
// never the outcome or its reason, which stay whole even when they alone are wider.
[[nodiscard]] QString FitTextLine(const QString& port, const TextResult& result, bool rounds, int columns);
// head whole, then tail cut to fit what is left of columns, ending " …(+N)" with the count of tail's
// characters cut (wide characters take two columns); as they are when they fit or columns is 0.
[[nodiscard]] QString FitColumns(const QString& head, const QString& tail, int columns);
// What ended the run before any text: {"type":"error","kind":…,"reason":…,"exit_status":…}.
[[nodiscard]] QJsonObject ErrorJson(const QString& kind, const QString& reason, int exitStatus);
// One compact JSON object and a line break.
[[nodiscard]] QByteArray JsonLine(const QJsonObject& object);

} // namespace Report
