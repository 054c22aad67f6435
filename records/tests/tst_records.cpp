// The records as a line reads them back: rows of runs, cards and texts in SQLite and in a real PostgreSQL
// server this test starts, the tables made once, a database that cannot be reached refused at the start,
// and one that goes away in the middle said once, with what was lost counted.

#include "postgresserver.h"
#include "recordschema.h"
#include "recordstore.h"
#include "recordwriter.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

namespace {

RunRow Run() {
    RunRow run;
    run.station = QStringLiteral("station-3");
    run.programVersion = QStringLiteral("0.1");
    // A fixed time east of UTC: the offset must survive the round trip, whatever this machine's zone.
    run.startedAt = QDateTime(QDate(2026, 12, 21), QTime(9, 15, 2, 250), Qt::OffsetFromUTC, 8 * 3600);
    run.options = QStringLiteral(R"({"ports":["/dev/ttyUSB0"]})");
    return run;
}

TextRow Text(int number, const QString& outcome) {
    TextRow row;
    row.number = number;
    row.text = QStringLiteral("你好%1").arg(number);
    row.bytes = 5;
    row.outcome = outcome;
    row.reason = outcome == QLatin1String("spoken") ? QString() : QStringLiteral("no \"O\" within 2000 ms");
    row.sentAt = Run().startedAt.addSecs(number);
    row.replies = QStringLiteral(R"([{"after_ms":100,"hex":"41","text":"A"}])");
    if (outcome == QLatin1String("spoken")) {
        row.oMs = 400 + number;
    }
    return row;
}

// Rows as "a|b|c" from a query on a connection of the test's own, after the statements before it.
QStringList SqliteRows(const QString& path, const QString& sql, const QStringList& before = {}) {
    QStringList rows;
    {
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        database.setDatabaseName(path);
        if (!database.open()) {
            return {QStringLiteral("cannot open")};
        }
        QSqlQuery query(database);
        for (const QString& statement : before) {
            if (!query.exec(statement)) {
                return {QStringLiteral("failed: ") + statement};
            }
        }
        if (!query.exec(sql)) {
            return {QStringLiteral("query failed: ") + query.lastError().text()};
        }
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i) {
                fields << query.value(i).toString();
            }
            rows << fields.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return rows;
}

// The version-1 records file the 0.1 programs made: three runs from stations in three zones.
QString VersionOneCopy(const QString& path) {
    QFile::remove(path);
    if (!QFile::copy(QFINDTESTDATA("fixtures/records-v1.db"), path)) {
        return {};
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool StartPostgres(PostgresServer& server) {
    if (!server.Start()) {
        qWarning("%s", qPrintable(server.Error()));
        return false;
    }
    return true;
}

RecordTarget Sqlite(const QString& path) {
    RecordTarget target;
    target.path = path;
    return target;
}

// Writes one card of three texts through the writer, as the program does.
RecordWriter::Tally WriteOneCard(const RecordTarget& target, bool passed = false) {
    RecordWriter writer;
    QString error;
    if (!writer.Open(target, Run(), &error)) {
        qWarning("open: %s", qPrintable(error));
        return {-1, error};
    }
    writer.AddCard(0, {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("SN-0042"), Run().startedAt});
    writer.AddText(0, Text(1, QStringLiteral("spoken")));
    writer.AddText(0, Text(2, QStringLiteral("timeout")));
    writer.AddText(0, Text(3, QStringLiteral("spoken")));
    CardSummaryRow summary;
    summary.passed = passed;
    summary.texts = 3;
    summary.spoken = passed ? 3 : 2;
    summary.stopped = QStringLiteral("finished");
    summary.summary = QStringLiteral(R"({"spoken":2})");
    writer.FinishCard(0, summary);
    return writer.Close(Run().startedAt.addSecs(10));
}

} // namespace

class RecordsTest : public QObject {
    Q_OBJECT
private slots:
    void sqliteRowsReadBack();
    void tablesMadeOnce();
    void unreachableAtStart_data();
    void unreachableAtStart();
    void postgresRowsReadBack();
    void postgresGoesAwayInTheMiddle();
    void versionOneTakenUp_data();
    void versionOneTakenUp();
    void notOursRefusedUntouched_data();
    void notOursRefusedUntouched();
    void stationRoleRecords();
    void indexesUsed_data();
    void indexesUsed();
    void rowThatIsNotThere_data();
    void rowThatIsNotThere();
    void documentedQueries_data();
    void documentedQueries();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PostgresServer> m_server; // for the index rows, started at the first
};

void RecordsTest::sqliteRowsReadBack() {
    const QString path = m_dir.filePath(QStringLiteral("readback.db"));
    const RecordWriter::Tally tally = WriteOneCard(Sqlite(path));
    QCOMPARE(tally.unwritten, 0);
    QCOMPARE(tally.failure, QString());
    QCOMPARE(
        SqliteRows(path, QStringLiteral("SELECT station, program_version, started_at, ended_at FROM runs")),
        QStringList{"station-3|0.1|2026-12-21T01:15:02.250Z|2026-12-21T01:15:12.250Z"});
    QCOMPARE(SqliteRows(path, QStringLiteral("SELECT utc_offset_min FROM runs")), QStringList{"480"});
    QCOMPARE(
        SqliteRows(path, QStringLiteral("SELECT c.port, c.card_id, c.passed, c.texts, c.spoken, c.stopped "
                                        "FROM cards c JOIN runs r ON c.run = r.id")),
        QStringList{"/dev/ttyUSB0|SN-0042|0|3|2|finished"});
    QCOMPARE(
        SqliteRows(path, QStringLiteral("SELECT number, text, bytes, outcome, reason, sent_at, o_ms FROM "
                                        "texts ORDER BY number")),
        (QStringList{"1|你好1|5|spoken||2026-12-21T01:15:03.250Z|401",
                     "2|你好2|5|timeout|no \"O\" within 2000 ms|2026-12-21T01:15:04.250Z|",
                     "3|你好3|5|spoken||2026-12-21T01:15:05.250Z|403"}));
}

void RecordsTest::tablesMadeOnce() {
    const QString path = m_dir.filePath(QStringLiteral("twice.db"));
    QCOMPARE(WriteOneCard(Sqlite(path)).unwritten, 0);
    QCOMPARE(WriteOneCard(Sqlite(path)).unwritten, 0);
    QCOMPARE(SqliteRows(path, QStringLiteral("SELECT version FROM schema_version")), QStringList{"2"});
    QCOMPARE(SqliteRows(path, QStringLiteral("SELECT count(*) FROM runs")), QStringList{"2"});
    QCOMPARE(SqliteRows(path, QStringLiteral("SELECT count(*) FROM texts")), QStringList{"6"});
}

void RecordsTest::unreachableAtStart_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content"); // written to the SQLite file first, when not null
    QTest::addColumn<QString>("reason");     // a word the reason must hold

    QTest::newRow("sqlite in a missing folder")
        << m_dir.filePath(QStringLiteral("missing/records.db")) << QByteArray() << "open";
    QTest::newRow("sqlite file that is no database")
        << m_dir.filePath(QStringLiteral("notes.txt")) << QByteArray(4096, 'x') << "database";
    QTest::newRow("postgres with no server on the socket")
        << QStringLiteral("postgresql://nobody@") + QString::fromUtf8(QUrl::toPercentEncoding(m_dir.path())) +
               QStringLiteral("/postgres")
        << QByteArray() << "connect";
}

void RecordsTest::unreachableAtStart() {
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    if (!content.isNull()) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const RecordTargetParse parse = ParseRecordTarget(target);
    QVERIFY(parse.target);
    RecordWriter writer;
    QString error;
    QVERIFY(!writer.Open(*parse.target, Run(), &error));
    QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    // Nothing was open: closing writes nothing and counts nothing lost.
    QCOMPARE(writer.Close(QDateTime::currentDateTime()).unwritten, 0);
}

void RecordsTest::postgresRowsReadBack() {
    if (!PostgresServer::Available()) {
        QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
    }
    PostgresServer server;
    if (!server.Start()) {
        QFAIL(qPrintable(server.Error()));
    }
    const RecordTargetParse parse = ParseRecordTarget(server.Address());
    QVERIFY2(parse.target, qPrintable(parse.error));
    QCOMPARE(WriteOneCard(*parse.target).unwritten, 0);
    QCOMPARE(WriteOneCard(*parse.target).unwritten, 0);
    QCOMPARE(server.Query(QStringLiteral("SELECT version FROM schema_version")), QStringList{"2"});
    // timestamptz keeps the instant: read back in UTC it is the +08:00 time less eight hours.
    QCOMPARE(
        server.Query(QStringLiteral("SELECT station, started_at AT TIME ZONE 'UTC', ended_at - started_at "
                                    "FROM runs ORDER BY id LIMIT 1")),
        QStringList{"station-3|2026-12-21 01:15:02.25|00:00:10"});
    QCOMPARE(
        server.Query(QStringLiteral("SELECT c.card_id, t.number, t.outcome, t.o_ms FROM texts t JOIN cards c "
                                    "ON t.card = c.id WHERE c.run = (SELECT min(id) FROM runs) ORDER BY "
                                    "t.number")),
        (QStringList{"SN-0042|1|spoken|401", "SN-0042|2|timeout|", "SN-0042|3|spoken|403"}));
}

void RecordsTest::postgresGoesAwayInTheMiddle() {
    if (!PostgresServer::Available()) {
        QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
    }
    PostgresServer server;
    if (!server.Start()) {
        QFAIL(qPrintable(server.Error()));
    }
    const RecordTargetParse parse = ParseRecordTarget(server.Address());
    QVERIFY(parse.target);
    RecordWriter writer;
    QSignalSpy failed(&writer, &RecordWriter::Failed);
    QString error;
    QVERIFY2(writer.Open(*parse.target, Run(), &error), qPrintable(error));
    writer.AddCard(0, {QStringLiteral("/dev/ttyUSB0"), QString(), std::nullopt});
    writer.AddCard(1, {QStringLiteral("/dev/ttyUSB1"), QString(), std::nullopt});
    writer.AddText(0, Text(1, QStringLiteral("spoken")));
    writer.AddText(1, Text(1, QStringLiteral("spoken")));
    // The rows so far are committed before the server goes: they must be there afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(server.Query(QStringLiteral("SELECT count(*) FROM texts")), QStringList{"2"},
                              30000);
    QVERIFY2(server.Stop(), qPrintable(server.Error()));

    for (int number = 2; number <= 4; ++number) {
        writer.AddText(0, Text(number, QStringLiteral("spoken")));
        writer.AddText(1, Text(number, QStringLiteral("spoken")));
    }
    writer.FinishCard(0, {});
    writer.FinishCard(1, {});
    QVERIFY(failed.wait(30000));
    const RecordWriter::Tally tally = writer.Close(QDateTime::currentDateTime());
    // Six texts, two card summaries and the run's end.
    QCOMPARE(tally.unwritten, 9);
    QVERIFY(!tally.failure.isEmpty());
    QTest::qWait(200);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), tally.failure);

    QVERIFY2(server.Resume(), qPrintable(server.Error()));
    QCOMPARE(server.Query(QStringLiteral("SELECT count(*) FROM texts")), QStringList{"2"});
    QCOMPARE(server.Query(QStringLiteral("SELECT count(*) FROM runs WHERE ended_at IS NULL")),
             QStringList{"1"});
}

void RecordsTest::versionOneTakenUp_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

// The 0.1 programs' records, taken up at the first run of this version: every old row kept, times that
// sort across zones, the references cascading, and the new run beside the old ones.
void RecordsTest::versionOneTakenUp() {
    QFETCH(bool, postgres);
    PostgresServer server;
    RecordTarget target;
    std::function<QStringList(const QString&)> rows;
    if (postgres) {
        if (!PostgresServer::Available()) {
            QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
        }
        QVERIFY(StartPostgres(server));
        QFile dump(QFINDTESTDATA("fixtures/records-v1-postgres.sql"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QStringList loaded = server.Query(QString::fromUtf8(dump.readAll()));
        QVERIFY2(!loaded.value(0).startsWith(QLatin1String("psql failed")), qPrintable(loaded.join(u'\n')));
        target = *ParseRecordTarget(server.Address()).target;
        rows = [&server](const QString& sql) { return server.Query(sql); };
    } else {
        const QString path = VersionOneCopy(m_dir.filePath(QStringLiteral("v1.db")));
        QVERIFY(!path.isEmpty());
        target = Sqlite(path);
        rows = [path](const QString& sql) { return SqliteRows(path, sql); };
    }
    const QString utc = postgres ? QStringLiteral("to_char(%1 AT TIME ZONE 'UTC', "
                                                  "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                                 : QStringLiteral("%1");
    QCOMPARE(WriteOneCard(target).unwritten, 0);
    QCOMPARE(rows(QStringLiteral("SELECT version FROM schema_version")), QStringList{"2"});
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM texts")), QStringList{"10"});
    // By when they ran, whatever the zone: line-2 started at 07:08-06:00, a second after line-1 at
    // 21:08+08:00.
    const QStringList runs =
        rows(QStringLiteral("SELECT id, coalesce(station, '-'), utc_offset_min FROM runs "
                            "ORDER BY started_at"));
    QCOMPARE(runs, (QStringList{"4|station-3|480", "1|line-1|480", "2|line-2|-360", "3|-|0"}));
    // A version-1 card's start and end come from its summary.
    const QStringList card =
        rows(QStringLiteral("SELECT %1, %2 FROM cards WHERE id = 3")
                 .arg(utc.arg(QStringLiteral("started_at")), utc.arg(QStringLiteral("ended_at"))));
    QCOMPARE(card.size(), 1);
    QVERIFY2(card.at(0).contains(QLatin1String("T13:08:")) && card.at(0).count(u'Z') == 2,
             qPrintable(card.at(0)));
    QCOMPARE(rows(QStringLiteral("SELECT number, outcome FROM texts WHERE card = 3 ORDER BY number")),
             (QStringList{"1|spoken", "2|line-lost", "3|not-sent"}));

    // Deleting a run takes its cards and texts with it.
    if (postgres) {
        QCOMPARE(server.Query(QStringLiteral("DELETE FROM runs WHERE id = 3")), QStringList{"DELETE 1"});
        QCOMPARE(server.Query(QStringLiteral("SELECT count(*) FROM texts")), QStringList{"7"});
        QCOMPARE(server.Query(QStringLiteral("SELECT count(*) FROM cards")), QStringList{"3"});
    } else {
        QCOMPARE(SqliteRows(target.path, QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});
        QCOMPARE(SqliteRows(target.path, QStringLiteral("PRAGMA foreign_key_check")), QStringList());
        QCOMPARE(SqliteRows(target.path, QStringLiteral("SELECT count(*) FROM texts"),
                            {QStringLiteral("PRAGMA foreign_keys = ON"),
                             QStringLiteral("DELETE FROM runs WHERE id = 3")}),
                 QStringList{"7"});
        QCOMPARE(SqliteRows(target.path, QStringLiteral("SELECT count(*) FROM cards")), QStringList{"3"});
    }
    // Taken up once: the next run finds version 2 and changes nothing in the tables.
    QCOMPARE(WriteOneCard(target).unwritten, 0);
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM runs")), QStringList{"4"});
}

void RecordsTest::notOursRefusedUntouched_data() {
    QTest::addColumn<QStringList>("made"); // statements that make the file
    QTest::addColumn<QString>("reason");   // what the refusal must say
    QTest::newRow("another program's tables")
        << QStringList{"CREATE TABLE orders (id INTEGER PRIMARY KEY, item TEXT)",
                       "INSERT INTO orders (item) VALUES ('bolts')"}
        << "another program (orders)";
    QTest::newRow("our names without a version")
        << QStringList{"CREATE TABLE runs (id INTEGER PRIMARY KEY, note TEXT)"} << "no schema_version";
    QTest::newRow("a later version") << QStringList{"CREATE TABLE schema_version (version INTEGER NOT NULL)",
                                                    "INSERT INTO schema_version VALUES (3)"}
                                     << "schema version 3";
}

// Refused before anything in it changes: the file's bytes, its journal mode and its tables are as they were.
void RecordsTest::notOursRefusedUntouched() {
    QFETCH(QStringList, made);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(QStringLiteral("theirs-%1.db").arg(QTest::currentDataTag()));
    QCOMPARE(SqliteRows(path, QStringLiteral("PRAGMA journal_mode"), made), QStringList{"delete"});
    const QByteArray before = Content(path);
    RecordWriter writer;
    QString error;
    QVERIFY(!writer.Open(Sqlite(path), Run(), &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(Content(path), before);
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
}

// A role that may only read and write rows records into tables the owner made: nothing it does at the
// start needs more.
void RecordsTest::stationRoleRecords() {
    if (!PostgresServer::Available()) {
        QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
    }
    PostgresServer server;
    QVERIFY(StartPostgres(server));
    QCOMPARE(WriteOneCard(*ParseRecordTarget(server.Address()).target).unwritten, 0);
    const QStringList granted = server.Query(
        QStringLiteral("CREATE ROLE station LOGIN; "
                       "GRANT SELECT, INSERT, UPDATE ON runs, cards, texts, schema_version TO station"));
    QVERIFY2(!granted.value(0).startsWith(QLatin1String("psql failed")), qPrintable(granted.join(u'\n')));
    RecordTarget station = *ParseRecordTarget(server.Address()).target;
    station.user = QStringLiteral("station");
    const RecordWriter::Tally tally = WriteOneCard(station);
    QCOMPARE(tally.failure, QString());
    QCOMPARE(tally.unwritten, 0);
    QCOMPARE(server.Query(QStringLiteral("SELECT count(*) FROM texts")), QStringList{"6"});
}

void RecordsTest::indexesUsed_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("index");
    QTest::newRow("runs by time")
        << "SELECT id FROM runs WHERE started_at >= '2026-12-21' ORDER BY started_at"
        << "runs_started_at";
    QTest::newRow("runs by station and time")
        << "SELECT id FROM runs WHERE station = 'station-3' AND started_at >= '2026-12-21'"
        << "runs_station_started_at";
    QTest::newRow("cards by serial") << "SELECT id FROM cards WHERE card_id = 'SN-0042'"
                                     << "cards_card_id";
    QTest::newRow("cards of a run") << "SELECT id FROM cards WHERE run = 1"
                                    << "cards_run";
    QTest::newRow("texts of a card") << "SELECT id FROM texts WHERE card = 1"
                                     << "texts_card";
    QTest::newRow("texts by outcome") << "SELECT id FROM texts WHERE outcome = 'timeout'"
                                      << "texts_outcome";
}

void RecordsTest::indexesUsed() {
    QFETCH(QString, query);
    QFETCH(QString, index);
    const QString path = m_dir.filePath(QStringLiteral("indexed.db"));
    if (!QFile::exists(path)) {
        QCOMPARE(WriteOneCard(Sqlite(path)).unwritten, 0);
    }
    const QString plan = SqliteRows(path, QStringLiteral("EXPLAIN QUERY PLAN ") + query).join(u'\n');
    QVERIFY2(plan.contains(QStringLiteral("INDEX ") + index), qPrintable(plan));

    if (!PostgresServer::Available()) {
        QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
    }
    if (!m_server) {
        m_server = std::make_unique<PostgresServer>();
        QVERIFY(StartPostgres(*m_server));
        QCOMPARE(WriteOneCard(*ParseRecordTarget(m_server->Address()).target).unwritten, 0);
    }
    // A handful of rows is read faster whole; with that way shut, the planner shows what it would use.
    const QString postgresPlan =
        m_server->Query(QStringLiteral("SET enable_seqscan = off; EXPLAIN ") + query).join(u'\n');
    QVERIFY2(postgresPlan.contains(QRegularExpression(QStringLiteral("(using|on) %1 ").arg(index))),
             qPrintable(postgresPlan));
}

void RecordsTest::rowThatIsNotThere_data() {
    QTest::addColumn<QString>("write");
    QTest::newRow("a text of a card that is not there") << "text";
    QTest::newRow("the end of a card that is not there") << "finish";
}

// Never an orphan, never an end written to nothing: the store says so instead.
void RecordsTest::rowThatIsNotThere() {
    QFETCH(QString, write);
    const QString path = m_dir.filePath(QStringLiteral("missing-%1.db").arg(write));
    RecordStore store(QStringLiteral("missing"));
    QString error;
    QVERIFY2(store.Open(Sqlite(path), &error), qPrintable(error));
    const auto run = store.AddRun(Run());
    QVERIFY(run);
    const auto card = store.AddCard(*run, {QStringLiteral("/dev/ttyUSB0"), QString(), std::nullopt});
    QVERIFY(card);
    QCOMPARE(
        SqliteRows(path, QStringLiteral("SELECT count(*) FROM cards"), {QStringLiteral("DELETE FROM cards")}),
        QStringList{"0"});
    if (write == QLatin1String("text")) {
        QVERIFY(!store.AddText(*card, Text(1, QStringLiteral("spoken"))));
        QVERIFY2(store.LastError().contains(QLatin1String("FOREIGN KEY")), qPrintable(store.LastError()));
    } else {
        QVERIFY(!store.FinishCard(*card, {}));
        QVERIFY2(store.LastError().contains(QLatin1String("not in the records")),
                 qPrintable(store.LastError()));
    }
    QCOMPARE(SqliteRows(path, QStringLiteral("SELECT count(*) FROM texts")), QStringList{"0"});
}

struct Block {
    QString sql;
    QString before; // the paragraph before it
};

QList<Block> SqlBlocks(const QString& markdown) {
    QList<Block> blocks;
    const QStringList lines = markdown.split(u'\n');
    QString paragraph;
    bool gap = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == QLatin1String("```sql")) {
            Block block{{}, paragraph};
            while (++i < lines.size() && lines.at(i) != QLatin1String("```")) {
                block.sql += lines.at(i) + u'\n';
            }
            blocks << block;
            paragraph.clear();
        } else if (lines.at(i).isEmpty()) {
            gap = true;
        } else {
            if (std::exchange(gap, false)) {
                paragraph.clear();
            }
            paragraph += lines.at(i) + u' ';
        }
    }
    return blocks;
}

// Numbers as numbers, so that SQLite's 100.0 and PostgreSQL's 100.0 read alike.
QStringList Normal(QStringList rows) {
    for (QString& row : rows) {
        QStringList fields = row.split(u'|');
        for (QString& field : fields) {
            bool number = false;
            const double value = field.toDouble(&number);
            if (number) {
                field = QString::number(value);
            }
        }
        row = fields.join(u'|');
    }
    rows.sort();
    return rows;
}

void RecordsTest::documentedQueries_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

// Every query the documents give runs on the databases they name, on the version-1 records taken up and
// a card tested twice; the yields count that card once.
void RecordsTest::documentedQueries() {
    QFETCH(bool, postgres);
    PostgresServer server;
    RecordTarget target;
    std::function<QStringList(const QString&)> rows;
    if (postgres) {
        if (!PostgresServer::Available()) {
            QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
        }
        QVERIFY(StartPostgres(server));
        QFile dump(QFINDTESTDATA("fixtures/records-v1-postgres.sql"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        (void)server.Query(QString::fromUtf8(dump.readAll()));
        target = *ParseRecordTarget(server.Address()).target;
        rows = [&server](const QString& sql) { return server.Query(sql); };
    } else {
        const QString path = VersionOneCopy(m_dir.filePath(QStringLiteral("documented.db")));
        target = Sqlite(path);
        rows = [path](const QString& sql) { return SqliteRows(path, sql); };
    }
    QCOMPARE(WriteOneCard(target, false).unwritten, 0);
    QCOMPARE(WriteOneCard(target, true).unwritten, 0);

    QFile records(QFINDTESTDATA("../../docs/records.md"));
    QVERIFY(records.open(QIODevice::ReadOnly));
    const QString database = postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
    const QString other = postgres ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
    int run = 0;
    QList<QStringList> yields;
    for (const Block& block : SqlBlocks(QString::fromUtf8(records.readAll()))) {
        const bool both = block.before.contains(QLatin1String("both databases"));
        if (!both && (block.before.contains(other) || !block.before.contains(database))) {
            if (!block.sql.startsWith(QLatin1String("CREATE ROLE")) || !postgres) {
                continue;
            }
        }
        const QStringList result = rows(block.sql);
        QVERIFY2(result.isEmpty() || !result.at(0).contains(QLatin1String("failed")),
                 qPrintable(block.sql + result.join(u'\n')));
        if (block.sql.contains(QLatin1String("first_pass_yield"))) {
            yields << Normal(result);
        }
        ++run;
    }
    QVERIFY(run >= 4);
    // station|day|cards|first-pass yield|final yield; the days the stations' own.
    QCOMPARE(yields, (QList<QStringList>{{"line-1|2027-01-04|1|100|100", "line-2|2027-01-04|1|100|100",
                                          "station-3|2026-12-21|1|0|100", "|2027-01-04|1|0|0"}}));

    // The README's query, in both.
    QFile readme(QFINDTESTDATA("../../README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QLatin1String("-c \"\n"));
    QVERIFY(start > 0);
    const QString query = text.mid(start + 4, text.indexOf(u'"', start + 4) - start - 4);
    QCOMPARE(Normal(rows(query)).size(), 4);
}

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
