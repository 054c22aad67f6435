#pragma once

#include <QSqlDatabase>
#include <QString>

// The records' tables, made on first use. schema_version holds the one version they follow; a database
// made by a later version of the program is refused rather than written into.
namespace RecordSchema {

inline constexpr int Version = 1;

// Creates what is missing, in one transaction; false with error set when it cannot, or when the tables
// follow another version.
[[nodiscard]] bool Ensure(QSqlDatabase& database, QString* error);

} // namespace RecordSchema
