#pragma once

#include "recordservice.h"

#include <QJsonObject>

// The figures as the API gives them: yields as fractions 0-1, times in ISO 8601 with their offset.
namespace BoardJson {

[[nodiscard]] QJsonObject Station(const StationFigures& station);
[[nodiscard]] QJsonObject Overview(const RecordPeriod& period, const OverviewAnswer& answer);
[[nodiscard]] QJsonObject Card(const QString& serial, const CardAnswer& answer);
[[nodiscard]] QJsonObject Problem(int status, const QString& reason);

} // namespace BoardJson
