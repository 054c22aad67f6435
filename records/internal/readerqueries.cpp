/*
 * Builds the SQL text and the bound values for the board's queries and runs none of it itself. A
 * period becomes two UTC instants in BoundsOf, ScopeOf turns these into a condition with its
 * values, and Overview sets that condition into each of its statements, so that all of them count
 * the same runs. Text and values travel together in a Statement and must stay in step, because
 * values are matched to the question marks by order alone. Callers read the result columns by
 * position, so a changed SELECT list needs the same change in RecordReader.
 */
#include "readerqueries.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// Has to give the same form as RecordStore::TimeText: SQLite compares these bounds with the stored
// times as plain text, so another width or a missing Z would put rows on the wrong side.
QString UtcText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// The tests of the period: a test belongs to the day its run began (runs_started_at finds them).
struct Scope {
    QString where;
    QVariantList values;
};

Scope ScopeOf(bool postgres, const RecordPeriod& period) {
    const ReaderQueries::Bounds bounds = ReaderQueries::BoundsOf(period);
    const QString time = postgres ? QStringLiteral("CAST(? AS TIMESTAMPTZ)") : QStringLiteral("?");
    // The one arg() call fills both %1 marks. The end is exclusive, so a run starting exactly at
    // midnight counts for one day only. The condition names the alias r, which every statement
    // using it must give to runs.
    Scope scope{QStringLiteral("r.started_at >= %1 AND r.started_at < %1").arg(time),
                {bounds.from, bounds.to}};
    // Without a station there is no condition at all, so runs whose station is NULL are counted as
    // well.
    if (period.station) {
        scope.where += QStringLiteral(" AND r.station = ?");
        scope.values << *period.station;
    }
    return scope;
}

// Doubling the quote keeps the text one literal: it's becomes 'it''s'. Numbers stay bare, so that
// the offset can still be added to in the hours statement.
QString Literal(const QVariant& value) {
    if (value.isNull()) {
        return QStringLiteral("NULL");
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toString();
    default: {
        QString text = value.toString();
        text.replace(u'\'', QStringLiteral("''"));
        return u'\'' + text + u'\'';
    }
    }
}

} // namespace

namespace ReaderQueries {

// Both days are included, so the end is the midnight after the last one. With from and to both
// 2026-12-21 at UTC+1, the bounds are 2026-12-20T23:00:00.000Z and 2026-12-21T23:00:00.000Z, and
// the offset is 3600. Each midnight is converted on its own, which keeps a day of 23 or 25 hours
// right.
Bounds BoundsOf(const RecordPeriod& period) {
    const QDateTime from(period.from, QTime(0, 0), QTimeZone::systemTimeZone());
    const QDateTime to(period.to.addDays(1), QTime(0, 0), QTimeZone::systemTimeZone());
    return {UtcText(from), UtcText(to), from.offsetFromUtc()};
}

QList<Statement> Overview(bool postgres, const RecordPeriod& period) {
    const Scope scope = ScopeOf(postgres, period);
    const QString tests = QStringLiteral("FROM runs r JOIN cards c ON c.run = r.id WHERE ") + scope.where;
    const QString texts =
        QStringLiteral("FROM runs r JOIN cards c ON c.run = r.id JOIN texts t ON t.card = c.id WHERE ") +
        scope.where;
    // Whole seconds of the card's own start, or of the run's where the card has none. The period
    // looks at the run's start, so a card tested after midnight in a run begun before it is still
    // counted, under its own hour.
    const QString epoch = postgres ? QStringLiteral("CAST(extract(epoch FROM COALESCE(c.started_at, "
                                                    "r.started_at)) AS BIGINT)")
                                   : QStringLiteral("CAST(strftime('%s', COALESCE(c.started_at, "
                                                    "r.started_at)) AS INTEGER)");
    // In the first statement, a serial that fails at 09:00 and passes at 10:00 is one card, with 0
    // first passes and 1 final pass. For a NULL serial the CASE adds the row's id to the
    // partition, so two such tests are two cards. Equal times are settled by id.
    QList<Statement> statements;
    // A card is its serial; one without counts per test (its own row). Its first and last test at the
    // station in the period decide the two yields; tests still going on are left out.
    statements.append(
        {QStringLiteral(
             "WITH tested AS (SELECT r.station AS station, c.id AS id, c.card_id AS serial, "
             "c.passed AS passed, COALESCE(c.started_at, r.started_at) AS at %1 AND c.passed IS NOT NULL), "
             "ranked AS (SELECT station, passed, "
             "ROW_NUMBER() OVER (PARTITION BY station, serial, CASE WHEN serial IS NULL THEN id END "
             "ORDER BY at, id) AS first_rank, "
             "ROW_NUMBER() OVER (PARTITION BY station, serial, CASE WHEN serial IS NULL THEN id END "
             "ORDER BY at DESC, id DESC) AS last_rank FROM tested) "
             "SELECT station, SUM(CASE WHEN first_rank = 1 THEN 1 ELSE 0 END), "
             "SUM(CASE WHEN first_rank = 1 AND passed = 1 THEN 1 ELSE 0 END), "
             "SUM(CASE WHEN last_rank = 1 AND passed = 1 THEN 1 ELSE 0 END) FROM ranked GROUP BY station")
             .arg(tests),
         scope.values});
    // The last column is 1 when a counted run had a listening threshold; it tells "none silent"
    // from "nobody listened".
    statements.append(
        {QStringLiteral("SELECT r.station, COUNT(*), SUM(CASE WHEN t.outcome = 'spoken' THEN 1 ELSE 0 END), "
                        "SUM(CASE WHEN t.outcome = 'silent' THEN 1 ELSE 0 END), "
                        "MAX(CASE WHEN r.listen_threshold_dbfs IS NOT NULL THEN 1 ELSE 0 END) %1 "
                        "GROUP BY r.station")
             .arg(texts),
         scope.values});
    // Integer division picks the middle rows: of 4 values, 5 / 2 and 6 / 2 give rows 2 and 3,
    // which are averaged; of 5, both give row 3.
    statements.append(
        {QStringLiteral(
             "WITH timed AS (SELECT r.station AS station, t.o_ms AS o_ms, "
             "ROW_NUMBER() OVER (PARTITION BY r.station ORDER BY t.o_ms) AS n, "
             "COUNT(*) OVER (PARTITION BY r.station) AS total %1 AND t.o_ms IS NOT NULL) "
             "SELECT station, AVG(o_ms) FROM timed WHERE n = (total + 1) / 2 OR n = (total + 2) / 2 "
             "GROUP BY station")
             .arg(texts),
         scope.values});
    statements.append({QStringLiteral("SELECT t.outcome, COALESCE(t.reason, ''), COUNT(*) %1 "
                                      "AND t.outcome <> 'spoken' GROUP BY t.outcome, COALESCE(t.reason, '') "
                                      "ORDER BY 3 DESC, 1, 2 LIMIT %2")
                           .arg(texts)
                           .arg(RecordOverview::CausesShown),
                       scope.values});
    // The offset's question mark stands in the SELECT list, ahead of those in the WHERE, so its
    // value must come first. At offset 3600, second 5400 gives 9000 / 3600 = 2, the local hour
    // from 02:00.
    statements.append({QStringLiteral("SELECT (%1 + ?) / 3600, COUNT(*), "
                                      "SUM(CASE WHEN c.passed = 1 THEN 1 ELSE 0 END) %2 "
                                      "AND c.passed IS NOT NULL GROUP BY 1 ORDER BY 1")
                           .arg(epoch, tests),
                       QVariantList{BoundsOf(period).offsetSeconds} + scope.values});
    // The first failed text says why; a card that failed before any text (its port would not open)
    // says why its run stopped.
    statements.append(
        {QStringLiteral(
             "SELECT c.id, c.card_id, r.station, c.port, COALESCE(c.started_at, r.started_at) AS at, "
             "c.stopped, "
             "(SELECT t.outcome FROM texts t WHERE t.card = c.id AND t.outcome <> 'spoken' "
             "ORDER BY t.id LIMIT 1), "
             "(SELECT t.reason FROM texts t WHERE t.card = c.id AND t.outcome <> 'spoken' "
             "ORDER BY t.id LIMIT 1) %1 AND c.passed = 0 ORDER BY at DESC, c.id DESC LIMIT %2")
             .arg(tests)
             .arg(RecordOverview::FailuresShown),
         scope.values});
    return statements;
}

Statement Card(const QString& serial) {
    return {
        QStringLiteral("SELECT c.id, COALESCE(c.started_at, r.started_at) AS at, r.station, c.port, "
                       "r.program_version, c.passed, c.stopped, t.id, t.number, t.round, t.text, t.outcome, "
                       "t.reason, t.replies, t.o_ms, t.voiced_ms, t.peak_dbfs, t.rms_dbfs "
                       "FROM cards c JOIN runs r ON c.run = r.id LEFT JOIN texts t ON t.card = c.id "
                       "WHERE c.card_id = ? ORDER BY at, c.id, t.id"),
        {serial}};
}

// Goes through the text once, so a question mark inside a value already written in is not taken
// for a placeholder. One inside a quoted string of the statement itself would be, so the
// statements must not contain any.
QString Inlined(const Statement& statement) {
    QString sql;
    qsizetype next = 0;
    for (const QChar c : statement.sql) {
        if (c == u'?' && next < statement.values.size()) {
            sql += Literal(statement.values.at(next++));
        } else {
            sql += c;
        }
    }
    return sql;
}

} // namespace ReaderQueries
