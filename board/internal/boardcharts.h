#pragma once

#include "boardwording.h"
#include "recordfigures.h"

#include <QString>

// The overview's charts as SVG, drawn here from the same figures as the tables beside them: they come
// with the page, need no script (the page's policy allows none inline) and nothing fetched from
// elsewhere.
namespace BoardCharts {

inline constexpr int HoursShown = 48; // the latest hours with tests

// Bars of the share of tests that passed, one per local hour with tests.
[[nodiscard]] QString HourlyYield(const QList<HourYield>& hours, const Words& words);
// Why texts failed, most first: a bar per cause and the running share of all failed texts.
[[nodiscard]] QString Causes(const QList<FailureCause>& causes, const Words& words);

} // namespace BoardCharts
