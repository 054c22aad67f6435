#pragma once

#include <QSqlDatabase>
#include <QString>

// The records' tables. schema_version holds the one version they follow: a database of version 1 is
// brought to this version in one transaction at its first use, one made by a later version of the program
// is refused rather than written into, and one that holds tables of another program is refused before
// anything in it changes.
//
// Times: timestamptz in PostgreSQL; in SQLite text in UTC of one width ("2026-12-21T01:15:02.250Z"), so
// that the text's order is the time's order whichever zone each station is in. The station's own offset
// at the start is kept beside it in runs.utc_offset_min.
namespace RecordSchema {

inline constexpr int Version = 2;
// How long the start may keep meeting another station's locks on a SQLite file.
inline constexpr int PatienceMs = 5000;

// Makes what is missing, and only what is missing, so that a role that may only read and write rows
// records into tables an owner made. False with error set when it cannot, or when the tables are not
// ours or follow another version.
[[nodiscard]] bool Ensure(QSqlDatabase& database, QString* error);

} // namespace RecordSchema
