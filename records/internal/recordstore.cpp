#include "recordstore.h"

#include "recordschema.h"
#include "reportfile.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// An absent value becomes a null that still carries its type, so the column gets NULL and not a 0
// that would read as a measurement.
QVariant Optional(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

QVariant OptionalReal(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

// Turns "not given" into NULL, so that queries can ask for it with IS NULL instead of comparing
// with an empty text.
QVariant NullIfEmpty(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

QVariant OptionalTime(const std::optional<QDateTime>& time) {
    return time ? QVariant(RecordStore::TimeText(*time)) : QVariant(QMetaType(QMetaType::QString));
}

// simplified() folds line breaks and runs of spaces, so a driver's message of several lines
// becomes one. The fallback keeps a failure from being reported with no words at all.
QString ErrorText(const QSqlError& error) {
    const QString text = error.text().simplified();
    return text.isEmpty() ? QStringLiteral("the database gave no reason") : text;
}

} // namespace

// Only keeps the name. It must be unique among the process's connections, since addDatabase
// replaces an earlier one of the same name.
RecordStore::RecordStore(QString connectionName) : m_connectionName(std::move(connectionName)) {}

RecordStore::~RecordStore() {
    // Not registered when Open was never called or stopped at the missing driver.
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // The handle must be gone before removeDatabase, which expects no QSqlDatabase to be
            // using the connection; hence the inner block. The false keeps the lookup from opening
            // a closed connection.
            QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QString RecordStore::TimeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

bool RecordStore::Open(const RecordTarget& target, QString* error) {
    m_postgres = target.kind == RecordTarget::Kind::Postgres;
    const QString driver = m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = m_postgres
                     ? QStringLiteral("Qt's PostgreSQL driver (QPSQL, Debian's libqt6sql6-psql) is not "
                                      "installed")
                     : QStringLiteral("Qt's SQLite driver (QSQLITE, Debian's libqt6sql6-sqlite) is not "
                                      "installed");
        return false;
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(driver, m_connectionName);
    if (m_postgres) {
        database.setHostName(target.host);
        if (target.port != 0) {
            database.setPort(target.port);
        }
        database.setUserName(target.user);
        database.setDatabaseName(target.database);
        // No password is ever set here: the client library takes PGPASSWORD or ~/.pgpass. A server that
        // does not answer is given up on rather than waited for: at the start within 10 s, and over a
        // network that went quiet within about half a minute, so that the run's end is not held up.
        database.setConnectOptions(QStringLiteral(
            "connect_timeout=10;application_name=speechcard-cli;keepalives=1;keepalives_idle=10;"
            "keepalives_interval=5;keepalives_count=3;tcp_user_timeout=30000"));
    } else {
        // SQLite opens the name itself and follows any link: it is given where a link that may be
        // followed leads, and nothing that is no regular file.
        const ReportFile::Target file = ReportFile::Look(target.path);
        if (file.refusal) {
            *error = *file.refusal;
            return false;
        }
        database.setDatabaseName(file.path);
        // Stations may share one file: a writer waits its turn for the write lock, within a bound.
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(PatienceMs));
    }
    if (!database.open()) {
        *error = ErrorText(database.lastError());
        return false;
    }
    QSqlQuery session(database);
    if (m_postgres) {
        // The server's notices ("already exists, skipping", its shutdown warning) would otherwise reach
        // standard error through the client library; what matters comes back as errors. A statement that
        // waits on a lock another session holds, or runs long, is ended by the server itself.
        for (const QString& setting : {QStringLiteral("SET client_min_messages TO error"),
                                       QStringLiteral("SET statement_timeout = %1").arg(PatienceMs),
                                       QStringLiteral("SET lock_timeout = %1").arg(PatienceMs)}) {
            if (!session.exec(setting)) {
                *error = ErrorText(session.lastError());
                return false;
            }
        }
    } else if (!session.exec(QStringLiteral("PRAGMA schema_version"))) {
        // The open is lazy: a file that is no database only shows at the first read.
        *error = ErrorText(session.lastError());
        return false;
    }
    session.finish();
    // The server's words may run over several lines ("LINE 1: …" and a caret under it): said on one.
    if (!RecordSchema::Ensure(database, error)) {
        *error = error->simplified();
        return false;
    }
    return true;
}

std::optional<qint64> RecordStore::Write(const QString& statement, const QVariantList& values, bool insert) {
    QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
    const auto fail = [this, &database](const QString& reason) -> std::optional<qint64> {
        m_lastError = reason;
        QSqlQuery rollback(database);
        (void)rollback.exec(QStringLiteral("ROLLBACK"));
        return std::nullopt;
    };
    QSqlQuery begin(database);
    // SQLite: the write lock is asked for at the start, where the busy wait applies, rather than at the
    // first write inside a transaction that already reads.
    if (!begin.exec(m_postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
        m_lastError = ErrorText(begin.lastError());
        return std::nullopt;
    }
    qint64 id = 0;
    {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!query.prepare(insert ? statement + QStringLiteral(" RETURNING id") : statement)) {
            return fail(ErrorText(query.lastError()));
        }
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            return fail(ErrorText(query.lastError()));
        }
        if (insert) {
            if (!query.next()) {
                return fail(ErrorText(query.lastError()));
            }
            id = query.value(0).toLongLong();
        } else if (query.numRowsAffected() != 1) {
            return fail(QStringLiteral("the row to finish is not in the records (%1 rows matched)")
                            .arg(query.numRowsAffected()));
        }
        // Stepped to its end, so that nothing of it is left for the commit.
        while (query.next()) {
        }
        if (query.lastError().isValid()) {
            return fail(ErrorText(query.lastError()));
        }
    }
    if (m_postgres && (m_run || insert)) {
        // Delivered at the commit, and only if it commits: a reader wakes to rows that are there.
        QSqlQuery notify(database);
        notify.prepare(QStringLiteral("SELECT pg_notify('speechcard_records', ?)"));
        notify.addBindValue(QString::number(m_run ? *m_run : id));
        if (!notify.exec()) {
            return fail(ErrorText(notify.lastError()));
        }
    }
    QSqlQuery commit(database);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        return fail(ErrorText(commit.lastError()));
    }
    return id;
}

std::optional<qint64> RecordStore::AddRun(const RunRow& run) {
    const QVariant none(QMetaType(QMetaType::QString));
    const QVariant noReal(QMetaType(QMetaType::Double));
    const QVariant noNumber(QMetaType(QMetaType::LongLong));
    const auto& listening = run.listening;
    const auto id = Write(
        QStringLiteral(
            "INSERT INTO runs (station, host, program_version, started_at, utc_offset_min, options, "
            "listen_source, listen_threshold_dbfs, listen_min_voiced_ms) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {NullIfEmpty(run.station), NullIfEmpty(run.host), run.programVersion, TimeText(run.startedAt),
         run.startedAt.offsetFromUtc() / 60, run.options, listening ? QVariant(listening->source) : none,
         listening ? QVariant(listening->thresholdDbfs) : noReal,
         listening ? QVariant(listening->minVoicedMs) : noNumber},
        true);
    if (id) {
        m_run = id;
    }
    return id;
}

std::optional<qint64> RecordStore::AddCard(qint64 run, const CardRow& card) {
    return Write(QStringLiteral("INSERT INTO cards (run, port, card_id, started_at) VALUES (?, ?, ?, ?)"),
                 {run, card.port, NullIfEmpty(card.cardId), OptionalTime(card.startedAt)}, true);
}

std::optional<qint64> RecordStore::AddText(qint64 card, const TextRow& text) {
    return Write(QStringLiteral("INSERT INTO texts (card, number, round, text, bytes, outcome, reason, "
                                "sent_at, ended_at, replies, o_ms, voiced_ms, peak_dbfs, rms_dbfs) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {card, text.number, text.round, text.text, Optional(text.bytes), text.outcome,
                  NullIfEmpty(text.reason), OptionalTime(text.sentAt), OptionalTime(text.endedAt),
                  text.replies, Optional(text.oMs), Optional(text.voicedMs), OptionalReal(text.peakDbfs),
                  OptionalReal(text.rmsDbfs)},
                 true);
}

bool RecordStore::FinishCard(qint64 card, const CardSummaryRow& summary) {
    return Write(QStringLiteral(
                     "UPDATE cards SET ended_at = ?, passed = ?, texts = ?, spoken = ?, stopped = ?, "
                     "summary = ? WHERE id = ?"),
                 {OptionalTime(summary.endedAt),
                  summary.passed ? QVariant(*summary.passed ? 1 : 0) : QVariant(QMetaType::fromType<int>()),
                  summary.texts, summary.spoken, summary.stopped, summary.summary, card},
                 false)
        .has_value();
}

bool RecordStore::FinishRun(qint64 run, const QDateTime& endedAt) {
    return Write(QStringLiteral("UPDATE runs SET ended_at = ? WHERE id = ?"), {TimeText(endedAt), run}, false)
        .has_value();
}
