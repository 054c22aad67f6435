#pragma once

#include "recordfigures.h"

#include <QString>

// The overview for standard output, from the same figures as the page: a table for people, or CSV with a
// header (the API's names, yields as fractions) for scripts.
namespace BoardPrint {

[[nodiscard]] QString Table(const RecordPeriod& period, const RecordOverview& overview);
[[nodiscard]] QString Csv(const RecordOverview& overview);

} // namespace BoardPrint
