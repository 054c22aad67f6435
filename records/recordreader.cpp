/*
 * Reads the records from SQLite or PostgreSQL through a read-only session and turns the rows into
 * the plain values of recordfigures.h. Open comes first: it checks the target and the schema
 * version, and only then do Probe, Overview and Card agree to work. The connection lives in Qt's
 * registry under m_connectionName, and each method looks it up there. Overview and Card take their
 * SQL from ReaderQueries, read inside a transaction and roll it back. After Open, a failure gives
 * false or nothing and leaves its reason in m_lastError.
 */
#include "recordreader.h"

#include "readerqueries.h"
#include "recordschema.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Puts a message of several lines on one, and never returns an empty reason.
QString ErrorText(const QSqlError& error) {
    const QString text = error.text().simplified();
    return text.isEmpty() ? QStringLiteral("the database gave no reason") : text;
}

// Which file a path names now: a records file replaced under the same name is another one. Where there
// are no inodes, only whether it is there at all.
quint64 InodeOf(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status {};
    // 0 stands for "not there", which Probe relies on. stat follows links, so a link pointed at
    // another file counts as a replacement too.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
#else
    return QFileInfo::exists(path) ? 1 : 0;
#endif
}

std::optional<QString> OptionalText(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

std::optional<qint64> OptionalInt(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

std::optional<double> OptionalReal(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// PostgreSQL hands back a date-time, SQLite the UTC text it keeps.
QDateTime TimeOf(const QVariant& value) {
    // Either way the result is in the board's local time. The Z at the end of SQLite's text is
    // what makes it parse as UTC; a NULL ends up as an invalid date-time.
    if (value.metaType().id() == QMetaType::QDateTime) {
        return value.toDateTime().toLocalTime();
    }
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toLocalTime();
}

// The prefix keeps a station with an empty name ("=") apart from no station at all (""), and makes
// the latter sort ahead of every name.
QString StationKey(const std::optional<QString>& station) {
    return station ? u'=' + *station : QString();
}

} // namespace

RecordReader::RecordReader(QString connectionName) : m_connectionName(std::move(connectionName)) {}

RecordReader::~RecordReader() {
    Close();
}

// May be called at any time, also when nothing is open.
void RecordReader::Close() {
    m_open = false;
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // This handle must be gone before removeDatabase, which is why it has a block of its
            // own: Qt warns of a connection still in use otherwise. The false keeps the lookup
            // from opening the connection.
            QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// Returns false so that a bool method can end with it; methods that return an optional ignore the
// result and return nothing themselves.
bool RecordReader::Fail(const QString& error) {
    m_lastError = error;
    return false;
}

// Drops the previous connection first, so it also serves to reconnect. Reasons for failure go to
// error, not to m_lastError. After a failure the connection may stay registered, but m_open is
// false and the next Close removes it.
bool RecordReader::Open(const RecordTarget& target, QString* error) {
    Close();
    m_target = target;
    const bool postgres = IsPostgres();
    const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = postgres ? QStringLiteral("Qt's PostgreSQL driver (QPSQL, Debian's libqt6sql6-psql) is not "
                                           "installed")
                          : QStringLiteral("Qt's SQLite driver (QSQLITE, Debian's libqt6sql6-sqlite) is not "
                                           "installed");
        return false;
    }
    if (!postgres && !QFileInfo(target.path).isFile()) {
        // Read-only SQLite would refuse it too, in fewer words; a missing file is never made.
        *error = QFileInfo::exists(target.path) ? QStringLiteral("it is not a file")
                                                : QStringLiteral("no such file");
        return false;
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(driver, m_connectionName);
    if (postgres) {
        database.setHostName(target.host);
        // Port 0 means none was given; the client library then uses its default.
        if (target.port != 0) {
            database.setPort(target.port);
        }
        database.setUserName(target.user);
        database.setDatabaseName(target.database);
        // The password as for the command line: PGPASSWORD or ~/.pgpass, read by the client library.
        database.setConnectOptions(QStringLiteral(
            "connect_timeout=5;application_name=speechcard-board;keepalives=1;keepalives_idle=10;"
            "keepalives_interval=5;keepalives_count=3;tcp_user_timeout=15000"));
    } else {
        database.setDatabaseName(target.path);
        // Noted before the file is opened: if it is replaced in between, Probe reports the change.
        // Noted afterwards, the new file's number would hide that the connection reads the old
        // one.
        m_inode = InodeOf(target.path);
        // SQLITE_OPEN_READONLY: the file is never written, and never made when it is missing.
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!database.open()) {
        *error = ErrorText(database.lastError());
        return false;
    }
    QSqlQuery query(database);
    // REPEATABLE READ gives all statements of one transaction the same snapshot, which Overview
    // needs for figures that agree with each other. The timeout is in milliseconds, so 10 s for
    // each statement.
    if (postgres) {
        // Every transaction of this session read-only; a query that runs away is stopped by the server.
        for (const QString& statement :
             {QStringLiteral("SET client_min_messages TO error"),
              QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ, "
                             "READ ONLY"),
              QStringLiteral("SET statement_timeout = 10000")}) {
            if (!query.exec(statement)) {
                *error = ErrorText(query.lastError());
                return false;
            }
        }
    }
    // SQLite opens lazily, so a file that is no database or cannot be read first shows here. max()
    // gives a row even for an empty table, with NULL in it, which the version check below handles.
    if (!query.exec(QStringLiteral("SELECT max(version) FROM schema_version")) || !query.next()) {
        const QString reason = ErrorText(query.lastError());
        const QString folder = QFileInfo(target.path).absolutePath();
        // All three conditions are needed for this advice. If the folder is writable, the cause is
        // another one and the database's own words are passed on.
        if (!postgres && reason.contains(QLatin1String("readonly")) && !QFileInfo(folder).isWritable()) {
            *error = QStringLiteral("SQLite cannot read it here: the file is in WAL mode, and even a reader "
                                    "needs its -wal and -shm files beside it, which this user may not make "
                                    "in %1 (let the user write there, or keep the file in a folder "
                                    "it may write)")
                         .arg(folder);
        } else if (reason.contains(QLatin1String("schema_version"))) {
            *error = QStringLiteral("it holds no records (no schema_version table)");
        } else {
            *error = reason;
        }
        return false;
    }
    // An older version is refused as well as a later one, since a read-only session cannot bring
    // the tables up to date. A database of version 1 has to be opened by RecordStore first.
    if (query.value(0).isNull() || query.value(0).toInt() != RecordSchema::Version) {
        *error = QStringLiteral("its tables follow schema version %1; this program reads version %2")
                     .arg(query.value(0).isNull() ? QStringLiteral("none") : query.value(0).toString())
                     .arg(RecordSchema::Version);
        return false;
    }
    // Set only after every check has passed; Probe, Overview and Card refuse to work until then.
    m_open = true;
    return true;
}

// The driver belongs to the connection, so the pointer must not be kept beyond Close or another
// Open.
QSqlDriver* RecordReader::Driver() const {
    return QSqlDatabase::database(m_connectionName, false).driver();
}

// The subscription belongs to this connection and ends with it, so it has to be made again after
// each Open.
bool RecordReader::Listen() {
    QSqlDriver* driver = Driver();
    if (driver == nullptr || !driver->subscribeToNotification(QString::fromLatin1(Channel))) {
        return Fail(driver != nullptr ? ErrorText(driver->lastError())
                                      : QStringLiteral("the records are not open"));
    }
    return true;
}

// For SQLite, data_version changes when another connection has committed to the file; a number
// only compares with earlier ones from the same connection. For PostgreSQL the result is 0 each
// time and only shows that the server still answers. Nothing is returned when the records can no
// longer be read as opened.
std::optional<qint64> RecordReader::Probe() {
    if (!m_open) {
        Fail(QStringLiteral("the records are not open"));
        return std::nullopt;
    }
    // An open connection keeps reading the old file after it was deleted or replaced, and
    // data_version would not show it. The missing file is tested first, because its 0 would
    // otherwise be reported as a replacement.
    if (!IsPostgres()) {
        const quint64 inode = InodeOf(m_target.path);
        if (inode == 0) {
            Fail(QStringLiteral("the file is gone"));
            return std::nullopt;
        }
        if (inode != m_inode) {
            Fail(QStringLiteral("the file was replaced"));
            return std::nullopt;
        }
    }
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(IsPostgres() ? QStringLiteral("SELECT 1") : QStringLiteral("PRAGMA data_version")) ||
        !query.next()) {
        Fail(ErrorText(query.lastError()));
        return std::nullopt;
    }
    return IsPostgres() ? 0 : query.value(0).toLongLong();
}

// Copies the rows of all statements out first, ends the transaction, and only then builds the
// figures. If a statement cannot be prepared or run, nothing is returned rather than figures with
// a part left out.
std::optional<RecordOverview> RecordReader::Overview(const RecordPeriod& period) {
    QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
    // One transaction around all six statements, so that they count the same rows while stations
    // go on writing.
    if (!m_open || !database.transaction()) {
        Fail(m_open ? ErrorText(database.lastError()) : QStringLiteral("the records are not open"));
        return std::nullopt;
    }
    const QList<ReaderQueries::Statement> statements = ReaderQueries::Overview(IsPostgres(), period);
    QList<QList<QVariantList>> results;
    for (const ReaderQueries::Statement& statement : statements) {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        bool ok = query.prepare(statement.sql);
        for (const QVariant& value : statement.values) {
            query.addBindValue(value);
        }
        // Values are bound even after a failed prepare; ok then keeps the statement from running,
        // and lastError still holds the reason.
        ok = ok && query.exec();
        if (!ok) {
            Fail(ErrorText(query.lastError()));
            database.rollback();
            return std::nullopt;
        }
        QList<QVariantList> rows;
        // Taken from the statement rather than from a row, so that it also holds for an empty
        // result.
        const int columns = query.record().count();
        while (query.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int column = 0; column < columns; ++column) {
                row << query.value(column);
            }
            rows << row;
        }
        results << rows;
    }
    // Read-only: nothing to keep; ending it lets the writer's checkpoint past this snapshot.
    database.rollback();

    RecordOverview overview;
    QMap<QString, StationFigures> stations; // by name; runs without a station sort first
    // Makes the entry at first use, so a station that only some of the statements return still
    // appears, with defaults for the rest. One whose only test is still going on can have texts
    // but 0 cards, and then has no yields.
    const auto station = [&stations](const QVariant& name) -> StationFigures& {
        StationFigures& figures = stations[StationKey(OptionalText(name))];
        figures.station = OptionalText(name);
        return figures;
    };
    for (const QVariantList& row : results.at(0)) {
        StationFigures& figures = station(row.at(0));
        figures.cards = row.at(1).toInt();
        figures.firstPassed = row.at(2).toInt();
        figures.finalPassed = row.at(3).toInt();
    }
    for (const QVariantList& row : results.at(1)) {
        StationFigures& figures = station(row.at(0));
        figures.texts = row.at(1).toLongLong();
        figures.spoken = row.at(2).toLongLong();
        // When no counted run listened, silent stays unset, which is different from a count of 0.
        if (row.at(4).toInt() == 1) {
            figures.silent = row.at(3).toLongLong();
        }
    }
    // A station where no text had an o_ms gives no row here, so its median stays unset.
    for (const QVariantList& row : results.at(2)) {
        station(row.at(0)).medianOMs = OptionalReal(row.at(1));
    }
    overview.stations = stations.values();
    for (const QVariantList& row : results.at(3)) {
        overview.causes.append({row.at(0).toString(), row.at(1).toString(), row.at(2).toLongLong()});
    }
    // Must be the very offset the statement added, so that taking it off gives the true instant:
    // hour 2 at offset 3600 is 7200 - 3600 = 3600, which is 01:00 UTC and 02:00 local at UTC+1.
    const int offset = ReaderQueries::BoundsOf(period).offsetSeconds;
    for (const QVariantList& row : results.at(4)) {
        const QDateTime hour =
            QDateTime::fromSecsSinceEpoch(row.at(0).toLongLong() * 3600 - offset).toLocalTime();
        overview.hours.append({hour, row.at(1).toInt(), row.at(2).toInt()});
    }
    for (const QVariantList& row : results.at(5)) {
        FailedTest failed;
        failed.cardRow = row.at(0).toLongLong();
        failed.serial = row.at(1).toString();
        failed.station = OptionalText(row.at(2));
        failed.port = row.at(3).toString();
        failed.when = TimeOf(row.at(4));
        // Column 6 is NULL when the card has no failed text; column 5, why it stopped, then takes
        // its place, and the reason stays empty.
        failed.outcome = row.at(6).isNull() ? row.at(5).toString() : row.at(6).toString();
        failed.reason = row.at(7).toString();
        overview.failures.append(failed);
    }
    return overview;
}

// An unknown serial gives an empty list; nothing at all means the query failed.
std::optional<QList<CardTest>> RecordReader::Card(const QString& serial) {
    QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
    if (!m_open || !database.transaction()) {
        Fail(m_open ? ErrorText(database.lastError()) : QStringLiteral("the records are not open"));
        return std::nullopt;
    }
    const ReaderQueries::Statement statement = ReaderQueries::Card(serial);
    QSqlQuery query(database);
    query.setForwardOnly(true);
    bool ok = query.prepare(statement.sql);
    for (const QVariant& value : statement.values) {
        query.addBindValue(value);
    }
    if (!ok || !query.exec()) {
        Fail(ErrorText(query.lastError()));
        database.rollback();
        return std::nullopt;
    }
    QList<CardTest> tests;
    while (query.next()) {
        const qint64 cardRow = query.value(0).toLongLong();
        // The rows come sorted so that those of one test follow each other, hence a new id starts
        // a new test. Card rows 7, 7, 9 make two tests, the first with two texts. Unsorted rows
        // would split a test into several.
        if (tests.isEmpty() || tests.constLast().cardRow != cardRow) {
            CardTest test;
            test.cardRow = cardRow;
            test.when = TimeOf(query.value(1));
            test.station = OptionalText(query.value(2));
            test.port = query.value(3).toString();
            test.programVersion = query.value(4).toString();
            // Left unset while NULL, so that a test still going on is not shown as failed.
            if (!query.value(5).isNull()) {
                test.passed = query.value(5).toInt() == 1;
            }
            test.stopped = query.value(6).toString();
            tests.append(test);
        }
        // Column 7 is the text's id, NULL only where the LEFT JOIN found no text. Without this
        // check such a test would get one blank text.
        if (query.value(7).isNull()) {
            continue; // a test without texts
        }
        CardText text;
        text.number = query.value(8).toInt();
        text.round = query.value(9).toInt();
        text.text = query.value(10).toString();
        text.outcome = query.value(11).toString();
        text.reason = query.value(12).toString();
        text.replies = query.value(13).toString();
        text.oMs = OptionalInt(query.value(14));
        text.voicedMs = OptionalInt(query.value(15));
        text.peakDbfs = OptionalReal(query.value(16));
        text.rmsDbfs = OptionalReal(query.value(17));
        // There is a last test by now: this row has either started one or belongs to it.
        tests.last().texts.append(text);
    }
    // Left open, the transaction would make the next call's BEGIN fail on SQLite.
    database.rollback();
    return tests;
}
