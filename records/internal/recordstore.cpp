#include "recordstore.h"

#include "recordschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdlib>

namespace {

QVariant Optional(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

QVariant OptionalReal(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

QVariant NullIfEmpty(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

QString ErrorText(const QSqlError& error) {
    const QString text = error.text().simplified();
    return text.isEmpty() ? QStringLiteral("the database gave no reason") : text;
}

} // namespace

RecordStore::RecordStore(QString connectionName) : m_connectionName(std::move(connectionName)) {}

RecordStore::~RecordStore() {
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QString RecordStore::TimeText(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar(u'0'))
               .arg(minutes % 60, 2, 10, QChar(u'0'));
}

bool RecordStore::Open(const RecordTarget& target, QString* error) {
    const bool postgres = target.kind == RecordTarget::Kind::Postgres;
    const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = postgres ? QStringLiteral("Qt's PostgreSQL driver (QPSQL, Debian's libqt6sql6-psql) is not "
                                           "installed")
                          : QStringLiteral("Qt's SQLite driver (QSQLITE, Debian's libqt6sql6-sqlite) is not "
                                           "installed");
        return false;
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(driver, m_connectionName);
    if (postgres) {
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
        database.setDatabaseName(target.path);
        // Stations may share one file: a writer waits its turn rather than failing at once.
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!database.open()) {
        *error = ErrorText(database.lastError());
        return false;
    }
    if (postgres) {
        // The server's notices ("already exists, skipping", its shutdown warning) would otherwise reach
        // standard error through the client library; what matters comes back as errors.
        QSqlQuery quiet(database);
        if (!quiet.exec(QStringLiteral("SET client_min_messages TO error"))) {
            *error = ErrorText(quiet.lastError());
            return false;
        }
    } else {
        // The open is lazy: a file that is no database only shows at the first read.
        QSqlQuery probe(database);
        if (!probe.exec(QStringLiteral("PRAGMA schema_version"))) {
            *error = ErrorText(probe.lastError());
            return false;
        }
    }
    // The server's words may run over several lines ("LINE 1: …" and a caret under it): said on one.
    if (!RecordSchema::Ensure(database, error)) {
        *error = error->simplified();
        return false;
    }
    return true;
}

std::optional<qint64> RecordStore::Insert(const QString& statement, const QVariantList& values) {
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.prepare(statement + QStringLiteral(" RETURNING id"))) {
        m_lastError = ErrorText(query.lastError());
        return std::nullopt;
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec() || !query.next()) {
        m_lastError = ErrorText(query.lastError());
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

bool RecordStore::Update(const QString& statement, const QVariantList& values) {
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.prepare(statement)) {
        m_lastError = ErrorText(query.lastError());
        return false;
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        m_lastError = ErrorText(query.lastError());
        return false;
    }
    return true;
}

std::optional<qint64> RecordStore::AddRun(const RunRow& run) {
    return Insert(QStringLiteral("INSERT INTO runs (station, program_version, started_at, options) "
                                 "VALUES (?, ?, ?, ?)"),
                  {NullIfEmpty(run.station), run.programVersion, TimeText(run.startedAt), run.options});
}

std::optional<qint64> RecordStore::AddCard(qint64 run, const CardRow& card) {
    return Insert(QStringLiteral("INSERT INTO cards (run, port, card_id) VALUES (?, ?, ?)"),
                  {run, card.port, NullIfEmpty(card.cardId)});
}

std::optional<qint64> RecordStore::AddText(qint64 card, const TextRow& text) {
    return Insert(QStringLiteral("INSERT INTO texts (card, number, round, text, bytes, outcome, reason, "
                                 "sent_at, replies, o_ms, voiced_ms, peak_dbfs, rms_dbfs) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {card, text.number, text.round, text.text, Optional(text.bytes), text.outcome,
                   NullIfEmpty(text.reason),
                   text.sentAt ? QVariant(TimeText(*text.sentAt)) : QVariant(QMetaType(QMetaType::QString)),
                   text.replies, Optional(text.oMs), Optional(text.voicedMs), OptionalReal(text.peakDbfs),
                   OptionalReal(text.rmsDbfs)});
}

bool RecordStore::FinishCard(qint64 card, const CardSummaryRow& summary) {
    return Update(
        QStringLiteral("UPDATE cards SET passed = ?, texts = ?, spoken = ?, stopped = ?, summary = ? "
                       "WHERE id = ?"),
        {summary.passed ? QVariant(*summary.passed ? 1 : 0) : QVariant(QMetaType::fromType<int>()),
         summary.texts, summary.spoken, summary.stopped, summary.summary, card});
}

bool RecordStore::FinishRun(qint64 run, const QDateTime& endedAt) {
    return Update(QStringLiteral("UPDATE runs SET ended_at = ? WHERE id = ?"), {TimeText(endedAt), run});
}
