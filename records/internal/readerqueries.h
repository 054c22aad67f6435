#pragma once

#include "recordfigures.h"

#include <QString>
#include <QVariantList>

// The statements behind the board's figures, with the values they are bound to, for SQLite or PostgreSQL.
// The benchmark runs the same text through each database's own client.
namespace ReaderQueries {

struct Statement {
    QString sql; // ? for each value, in order
    QVariantList values;
};

// The period's start and end as the records keep times: UTC text, fixed width (…T00:00:00.000Z).
struct Bounds {
    QString from;
    QString to;
    int offsetSeconds = 0; // the board's offset from UTC at the period's start, for local hours
};
[[nodiscard]] Bounds BoundsOf(const RecordPeriod& period);

// In this order: station yields, station texts, station medians, causes, hours, failures.
[[nodiscard]] QList<Statement> Overview(bool postgres, const RecordPeriod& period);
[[nodiscard]] Statement Card(const QString& serial);

// The statement with its values written in as SQL literals, for a database's own client.
[[nodiscard]] QString Inlined(const Statement& statement);

} // namespace ReaderQueries
