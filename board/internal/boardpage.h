#pragma once

#include "boardwording.h"
#include "recordservice.h"

#include <QByteArray>
#include <QString>

// The board's HTML pages, whole: the page's script swaps in the fresh <main id="board"> of the same
// page when the records move, so the server draws everything and the script only fetches.
namespace BoardPage {

[[nodiscard]] QByteArray Overview(const Words& words, const RecordPeriod& period,
                                  const OverviewAnswer& answer);
[[nodiscard]] QByteArray Card(const Words& words, const QString& serial, const CardAnswer& answer);
// A refusal or an error: its heading and the reason, with the status's own words.
[[nodiscard]] QByteArray Problem(const Words& words, const QString& heading, const QString& reason);

} // namespace BoardPage
