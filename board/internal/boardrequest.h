#pragma once

#include "recordfigures.h"

#include <QDate>
#include <QString>
#include <QUrlQuery>

#include <optional>

// What a request asks for, checked: every value comes from whoever can reach the board.
namespace BoardRequest {

inline constexpr int MaxDays = 366;       // a longer period is refused: its queries would run long
inline constexpr int MaxNameLength = 200; // stations and serials

struct PeriodParse {
    std::optional<RecordPeriod> period;
    QString error; // why it was refused, one line
};

// A date as the board takes it: YYYY-MM-DD, a real day.
[[nodiscard]] std::optional<QDate> DateOf(const QString& text);

// from, to and station, each at most once; nothing else. Without from and to: today.
[[nodiscard]] PeriodParse PeriodOf(const QUrlQuery& query, const QDate& today);
// The same check for values from the command line (empty: not given).
[[nodiscard]] PeriodParse PeriodOf(const QString& from, const QString& to, const QString& station,
                                   const QDate& today);

// A card's serial from the rest of its path, still percent-encoded; none with error set.
[[nodiscard]] std::optional<QString> SerialOf(const QString& encoded, QString* error);
// The path part that names the serial, every byte that could mean something else encoded.
[[nodiscard]] QString EncodedSerial(const QString& serial);

} // namespace BoardRequest
