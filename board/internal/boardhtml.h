#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What every page and chart writes its values with. Everything from the records is outside input
// (texts, replies and serials come from scanners and cards): it goes through Escaped, always inside
// double-quoted attributes or element text.
namespace BoardHtml {

// &, <, >, " and ' as references; control characters, which a page cannot show, as \xNN.
[[nodiscard]] QString Escaped(const QString& text);
// 0.6667 -> "66.7%"; "–" for none.
[[nodiscard]] QString Percent(std::optional<double> fraction);
// "2027-01-04 09:15:02", the board's local time.
[[nodiscard]] QString Time(const QDateTime& time);
// A number with no decimals, "–" for none.
[[nodiscard]] QString Whole(std::optional<double> value);

} // namespace BoardHtml
