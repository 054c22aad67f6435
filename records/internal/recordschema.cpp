/*
 * Creates the tables runs, cards and texts with their indexes, and decides whether an existing
 * database may be written into. Ensure picks the SQL dialect from the connection's driver, runs
 * the list from Statements, then reads the stored version: a fresh database gets Version, a
 * different number is refused. All of it is one transaction, so tables and version row appear
 * together or not at all.
 */
#include "recordschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Times are ISO 8601 text with the offset in SQLite (sortable, and what its date functions read) and
// timestamptz in PostgreSQL.
QStringList Statements(bool postgres) {
    // SQLite fills in an id by itself where the column is spelled INTEGER PRIMARY KEY, which makes
    // it the rowid; BIGSERIAL draws it from a sequence. Inserts that name no id rely on this.
    const QString key =
        postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    const QString reference = postgres ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    const QString time = postgres ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT");
    // PostgreSQL's REAL has four bytes; DOUBLE PRECISION matches the eight of SQLite's REAL.
    const QString real = postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    // The order counts: a table must exist before another one REFERENCES it or an index is put on
    // it.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS runs ("
                       "id %1, station TEXT, program_version TEXT NOT NULL, started_at %2 NOT NULL, "
                       "ended_at %2, options TEXT)")
            .arg(key, time),
        QStringLiteral("CREATE TABLE IF NOT EXISTS cards ("
                       "id %1, run %2 NOT NULL REFERENCES runs(id), port TEXT NOT NULL, card_id TEXT, "
                       "passed INTEGER, texts INTEGER, spoken INTEGER, stopped TEXT, summary TEXT)")
            .arg(key, reference),
        QStringLiteral("CREATE TABLE IF NOT EXISTS texts ("
                       "id %1, card %2 NOT NULL REFERENCES cards(id), number INTEGER NOT NULL, "
                       "round INTEGER NOT NULL, text TEXT NOT NULL, bytes INTEGER, outcome TEXT NOT NULL, "
                       "reason TEXT, sent_at %3, replies TEXT, o_ms INTEGER, voiced_ms INTEGER, "
                       "peak_dbfs %4, rms_dbfs %4)")
            .arg(key, reference, time, real),
        QStringLiteral("CREATE INDEX IF NOT EXISTS cards_run ON cards(run)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS texts_card ON texts(card)"),
    };
}

bool Fail(QSqlDatabase& database, const QString& what, QString* error) {
    *error = what;
    database.rollback();
    return false;
}

} // namespace

namespace RecordSchema {

bool Ensure(QSqlDatabase& database, QString* error) {
    const bool postgres = database.driverName() == QLatin1String("QPSQL");
    // Without a transaction there is nothing to roll back, so this path does not go through Fail.
    if (!database.transaction()) {
        *error = database.lastError().text();
        return false;
    }
    QSqlQuery query(database);
    // Stations sharing one server may start together: one of them makes the tables, the others wait.
    if (postgres && !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(2026122001)"))) {
        return Fail(database, query.lastError().text(), error);
    }
    for (const QString& statement : Statements(postgres)) {
        if (!query.exec(statement)) {
            return Fail(database, query.lastError().text(), error);
        }
    }
    // max() over an empty table still yields one row, holding NULL, so a fresh database passes
    // here and is recognised by isNull() below.
    if (!query.exec(QStringLiteral("SELECT max(version) FROM schema_version")) || !query.next()) {
        return Fail(database, query.lastError().text(), error);
    }
    const QVariant found = query.value(0);
    if (found.isNull()) {
        query.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        query.addBindValue(Version);
        if (!query.exec()) {
            return Fail(database, query.lastError().text(), error);
        }
    } else if (found.toInt() != Version) {
        // Older and newer versions are refused alike; the rollback also takes back tables created
        // just above.
        return Fail(database,
                    QStringLiteral("its tables follow schema version %1, this program writes version %2")
                        .arg(found.toInt())
                        .arg(Version),
                    error);
    }
    // The commit also releases the advisory lock, so a waiting station goes on to find the tables
    // and version row in place.
    if (!database.commit()) {
        return Fail(database, database.lastError().text(), error);
    }
    return true;
}

} // namespace RecordSchema
