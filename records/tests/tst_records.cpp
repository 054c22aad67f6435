// The records as a line reads them back: rows of runs, cards and texts in SQLite and in a real PostgreSQL
// server this test starts, the tables made once, a database that cannot be reached refused at the start,
// and one that goes away in the middle said once, with what was lost counted.

#include "postgresserver.h"
#include "recordschema.h"
#include "recordstore.h"
#include "recordwriter.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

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

// Rows as "a|b|c" from a query on a connection of the test's own.
QStringList SqliteRows(const QString& path, const QString& sql) {
    QStringList rows;
    {
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        database.setDatabaseName(path);
        if (!database.open()) {
            return {QStringLiteral("cannot open")};
        }
        QSqlQuery query(database);
        if (!query.exec(sql)) {
            return {QStringLiteral("query failed")};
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

RecordTarget Sqlite(const QString& path) {
    RecordTarget target;
    target.path = path;
    return target;
}

// Writes one card of three texts through the writer, as the program does.
RecordWriter::Tally WriteOneCard(const RecordTarget& target) {
    RecordWriter writer;
    QString error;
    if (!writer.Open(target, Run(), &error)) {
        qWarning("open: %s", qPrintable(error));
        return {-1, error};
    }
    writer.AddCard(0, {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("SN-0042")});
    writer.AddText(0, Text(1, QStringLiteral("spoken")));
    writer.AddText(0, Text(2, QStringLiteral("timeout")));
    writer.AddText(0, Text(3, QStringLiteral("spoken")));
    CardSummaryRow summary;
    summary.texts = 3;
    summary.spoken = 2;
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

private:
    QTemporaryDir m_dir;
};

void RecordsTest::sqliteRowsReadBack() {
    const QString path = m_dir.filePath(QStringLiteral("readback.db"));
    const RecordWriter::Tally tally = WriteOneCard(Sqlite(path));
    QCOMPARE(tally.unwritten, 0);
    QCOMPARE(tally.failure, QString());
    QCOMPARE(
        SqliteRows(path, QStringLiteral("SELECT station, program_version, started_at, ended_at FROM runs")),
        QStringList{"station-3|0.1|2026-12-21T09:15:02.250+08:00|2026-12-21T09:15:12.250+08:00"});
    QCOMPARE(
        SqliteRows(path, QStringLiteral("SELECT c.port, c.card_id, c.passed, c.texts, c.spoken, c.stopped "
                                        "FROM cards c JOIN runs r ON c.run = r.id")),
        QStringList{"/dev/ttyUSB0|SN-0042|0|3|2|finished"});
    QCOMPARE(
        SqliteRows(path, QStringLiteral("SELECT number, text, bytes, outcome, reason, sent_at, o_ms FROM "
                                        "texts ORDER BY number")),
        (QStringList{"1|你好1|5|spoken||2026-12-21T09:15:03.250+08:00|401",
                     "2|你好2|5|timeout|no \"O\" within 2000 ms|2026-12-21T09:15:04.250+08:00|",
                     "3|你好3|5|spoken||2026-12-21T09:15:05.250+08:00|403"}));
}

void RecordsTest::tablesMadeOnce() {
    const QString path = m_dir.filePath(QStringLiteral("twice.db"));
    QCOMPARE(WriteOneCard(Sqlite(path)).unwritten, 0);
    QCOMPARE(WriteOneCard(Sqlite(path)).unwritten, 0);
    QCOMPARE(SqliteRows(path, QStringLiteral("SELECT version FROM schema_version")), QStringList{"1"});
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
    QCOMPARE(server.Query(QStringLiteral("SELECT version FROM schema_version")), QStringList{"1"});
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
    writer.AddCard(0, {QStringLiteral("/dev/ttyUSB0"), QString()});
    writer.AddCard(1, {QStringLiteral("/dev/ttyUSB1"), QString()});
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
    // Six texts and two card summaries; the run's end is not tried once writing has ended.
    QCOMPARE(tally.unwritten, 8);
    QVERIFY(!tally.failure.isEmpty());
    QTest::qWait(200);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), tally.failure);

    QVERIFY2(server.Resume(), qPrintable(server.Error()));
    QCOMPARE(server.Query(QStringLiteral("SELECT count(*) FROM texts")), QStringList{"2"});
    QCOMPARE(server.Query(QStringLiteral("SELECT count(*) FROM runs WHERE ended_at IS NULL")),
             QStringList{"1"});
}

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
