// The records a line decides from, tried as a line engineer would: beside a reader that holds a read
// transaction, another writer holding the file's write lock, a second station writing the same file, a
// disk that fills during the run, a kill in the middle, a PostgreSQL server stopped in its tracks and a
// session holding a lock on the tables. Each run's rows are checked against its own report: every row
// the report says was written is there, with the outcome the report gave, and every other is counted.

#include "clifixture.h"
#include "postgresserver.h"
#include "sqliterows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <csignal>
#include <functional>
#include <map>
#include <memory>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace {

const QStringList Three{QStringLiteral("你好"), QStringLiteral("再见"), QStringLiteral("谢谢")};

// What a one-card run said in its JSON lines.
struct Said {
    std::map<int, QString> outcomes; // by the text's number
    int unwritten = -1;              // records_not_written in the summary
    int exitStatus = -1;             // the summary's exit_status
    bool summary = false;
};

Said Read(const QList<QJsonObject>& objects) {
    Said said;
    for (const QJsonObject& object : objects) {
        const QString type = object.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("text")) {
            said.outcomes[object.value(QStringLiteral("number")).toInt()] =
                object.value(QStringLiteral("outcome")).toString();
        } else if (type == QLatin1String("summary")) {
            said.summary = true;
            said.unwritten = object.value(QStringLiteral("records_not_written")).toInt(-1);
            said.exitStatus = object.value(QStringLiteral("exit_status")).toInt(-1);
        }
    }
    return said;
}

using Rows = std::function<QStringList(const QString&)>;

// Each text's row carries the outcome the report gave it; the rows there and the rows counted as not
// written make up every row the run asked for: its run, its card, each text, the card's end, the run's
// end. slack: rows whose commit may have been made after the program stopped waiting for its word.
void CheckAgainstReport(const Rows& rows, const Said& said, int slack = 0) {
    QVERIFY(said.summary);
    QVERIFY(said.unwritten >= 0);
    for (const QString& row : rows(QStringLiteral("SELECT number, outcome FROM texts ORDER BY number"))) {
        const QStringList fields = row.split(u'|');
        QCOMPARE(fields.size(), 2);
        const auto reported = said.outcomes.find(fields.at(0).toInt());
        QVERIFY2(reported != said.outcomes.end(), qPrintable(row));
        QCOMPARE(fields.at(1), reported->second);
    }
    const int there =
        rows(
            QStringLiteral("SELECT (SELECT count(*) FROM runs) + (SELECT count(*) FROM cards) + "
                           "(SELECT count(*) FROM texts) + (SELECT count(*) FROM cards WHERE ended_at IS NOT "
                           "NULL) + (SELECT count(*) FROM runs WHERE ended_at IS NOT NULL)"))
            .value(0)
            .toInt();
    const int asked = 4 + int(said.outcomes.size());
    QVERIFY2(there + said.unwritten >= asked && there + said.unwritten <= asked + slack,
             qPrintable(QStringLiteral("%1 rows there, %2 counted not written, %3 asked for")
                            .arg(there)
                            .arg(said.unwritten)
                            .arg(asked)));
    // Never an orphan.
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM texts WHERE card NOT IN (SELECT id FROM cards)")),
             QStringList{"0"});
}

// A connection of the test's own that holds a transaction on the file until it is let go.
class Holder {
public:
    explicit Holder(const QString& path) {
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        database.setDatabaseName(path);
        m_open = database.open();
    }
    ~Holder() {
        {
            QSqlDatabase database = QSqlDatabase::database(QStringLiteral("holder"), false);
            QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            database.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    // reader: a read transaction with a read done in it; else the write lock.
    bool Hold(bool reader) {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("holder"), false));
        if (!m_open || !query.exec(reader ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
            qWarning("%s", qPrintable(query.lastError().text()));
            return false;
        }
        return !reader || (query.exec(QStringLiteral("SELECT count(*) FROM texts")) && query.next());
    }

private:
    bool m_open = false;
};

// A small file system of the test's own, to be filled.
class TinyDisk {
public:
    TinyDisk() {
        m_mounted = ::geteuid() == 0 &&
                    ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TinyDisk() {
        if (m_mounted) {
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
        }
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
    [[nodiscard]] bool Mounted() const { return m_mounted; }
    [[nodiscard]] QString FilePath(const QString& name) const { return m_dir.filePath(name); }
    // Writes until the disk is full.
    void Fill() {
        QFile filler(m_dir.filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return;
        }
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    void Empty() { QFile::remove(m_dir.filePath(QStringLiteral("filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// The server's processes, to stop and start them where they stand.
QList<pid_t> ServerProcesses(const PostgresServer& server) {
    QFile pidFile(server.SocketFolder() + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) {
        return {};
    }
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
    QList<pid_t> processes{postmaster};
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(postmaster));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty()) {
                processes << pid_t(child.trimmed().toInt());
            }
        }
    }
    return processes;
}

void Signal(const QList<pid_t>& processes, int signal) {
    for (const pid_t process : processes) {
        ::kill(process, signal);
    }
}

// Runs the program until it ends and notes how long after the last text's line its summary came.
struct Timed {
    qint64 summaryAfterLastTextMs = -1;
};

Timed RunTimed(CliProcess& cli, int texts) {
    Timed timed;
    QElapsedTimer clock;
    qint64 lastText = -1;
    clock.start();
    (void)QTest::qWaitFor(
        [&] {
            const QByteArray output = cli.Output();
            if (lastText < 0 && output.count("\"type\":\"text\"") >= texts) {
                lastText = clock.elapsed();
            }
            if (timed.summaryAfterLastTextMs < 0 && lastText >= 0 &&
                output.contains("\"type\":\"summary\"")) {
                timed.summaryAfterLastTextMs = clock.elapsed() - lastText;
            }
            return cli.Finished();
        },
        Patience * 3);
    return timed;
}

} // namespace

class CliRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void besideAnotherProgram_data();
    void besideAnotherProgram();
    void twoStationsOneFile();
    void diskFillsDuringTheRun();
    void killedInTheMiddle();
    void postgresHoldsUp_data();
    void postgresHoldsUp();
    void reportTargetsRefused_data();
    void reportTargetsRefused();
    void jsonLinesStandAlone_data();
    void jsonLinesStandAlone();
};

void CliRecordsTest::besideAnotherProgram_data() {
    QTest::addColumn<bool>("reader");
    QTest::addColumn<int>("status");
    // WAL: the reader never holds the station up; the station never waits for it.
    QTest::newRow("a reader holds a read transaction") << true << 0;
    // A row waits for the lock within a bound, then is counted as not written.
    QTest::newRow("another writer holds the write lock") << false << 4;
}

void CliRecordsTest::besideAnotherProgram() {
    QFETCH(bool, reader);
    QFETCH(int, status);
    FarEnd card(QuickCard());
    QVERIFY(card.IsReady());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.db"));
    {
        // The file as a station left it yesterday.
        CliProcess first;
        QVERIFY(first.Start({"--port", card.Port(), "--record", path, "你好"}));
        QVERIFY(first.WaitFinished());
        QCOMPARE(first.ExitCode(), 0);
    }
    auto holder = std::make_unique<Holder>(path);
    QVERIFY(holder->Hold(reader));
    CliProcess cli;
    QVERIFY(cli.Start(QStringList{"--port", card.Port(), "--json", "--record", path} + Three));
    const Timed timed = RunTimed(cli, 3);
    holder.reset();
    QVERIFY(cli.Finished());
    QCOMPARE(cli.ExitCode(), status);
    QVERIFY2(timed.summaryAfterLastTextMs < 20000, qPrintable(QString::number(timed.summaryAfterLastTextMs)));
    const Said said = Read(cli.JsonLines());
    QCOMPARE(said.outcomes.size(), size_t(3));
    QCOMPARE(said.exitStatus, status);
    QCOMPARE(cli.Errors().count("the records can no longer be written"), reader ? 0 : 1);
    if (reader) {
        QCOMPARE(said.unwritten, 0);
    } else {
        QVERIFY(said.unwritten > 0);
    }
    // Only this run's rows are checked: yesterday's go first, and their cards and texts with them.
    QCOMPARE(SqliteRows(path, QStringLiteral("SELECT count(*) FROM texts"),
                        {QStringLiteral("PRAGMA foreign_keys = ON"),
                         QStringLiteral("DELETE FROM runs WHERE id = 1")}),
             QStringList{reader ? "3" : "0"});
    CheckAgainstReport([&path](const QString& sql) { return SqliteRows(path, sql); }, said);
}

void CliRecordsTest::twoStationsOneFile() {
    FarEnd first(QuickCard());
    FarEnd second(QuickCard());
    QVERIFY(first.IsReady() && second.IsReady());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.db"));
    CliProcess one;
    CliProcess two;
    QVERIFY(one.Start(QStringList{"--port", first.Port(), "--json", "--record", path, "--station", "one"} +
                      Three));
    QVERIFY(two.Start(QStringList{"--port", second.Port(), "--json", "--record", path, "--station", "two"} +
                      Three));
    QVERIFY(one.WaitFinished());
    QVERIFY(two.WaitFinished());
    QVERIFY2(one.ExitCode() == 0, one.Errors().constData());
    QVERIFY2(two.ExitCode() == 0, two.Errors().constData());
    QCOMPARE(Read(one.JsonLines()).unwritten, 0);
    QCOMPARE(Read(two.JsonLines()).unwritten, 0);
    QCOMPARE(
        SqliteRows(path, QStringLiteral("SELECT r.station, count(*), sum(t.outcome = 'spoken') FROM texts t "
                                        "JOIN cards c ON t.card = c.id JOIN runs r ON c.run = r.id "
                                        "WHERE r.ended_at IS NOT NULL AND c.passed = 1 "
                                        "GROUP BY r.station ORDER BY r.station")),
        (QStringList{"one|3|3", "two|3|3"}));
}

// The records and the JUnit report on a disk that fills after the first text: what could not be written
// is counted and said, the file stays sound, and the earlier report stays whole.
void CliRecordsTest::diskFillsDuringTheRun() {
    TinyDisk disk;
    if (!disk.Mounted()) {
        QSKIP("cannot mount a small tmpfs here (needs root and the right to mount)");
    }
    FarEnd card(QuickCard());
    QVERIFY(card.IsReady());
    const QString path = disk.FilePath(QStringLiteral("records.db"));
    const QString junit = disk.FilePath(QStringLiteral("report.xml"));
    {
        QFile earlier(junit);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("<testsuites/>\n");
    }
    bool filled = false;
    card.onFirstFrame = [&] {
        disk.Fill();
        filled = true;
    };
    CliProcess cli;
    QVERIFY(cli.Start(QStringList{"--port", card.Port(), "--json", "--record", path, "--junit", junit} +
                      Three + Three));
    QVERIFY(cli.WaitFinished());
    QVERIFY(filled);
    QCOMPARE(cli.ExitCode(), 4);
    const Said said = Read(cli.JsonLines());
    QCOMPARE(said.outcomes.size(), size_t(6));
    QCOMPARE(said.exitStatus, 4);
    QVERIFY(said.unwritten > 0);
    QCOMPARE(cli.Errors().count("the records can no longer be written"), 1);
    QVERIFY2(cli.Errors().contains("cannot write the JUnit report"), cli.Errors().constData());
    QFile earlier(junit);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("<testsuites/>\n"));

    disk.Empty();
    QCOMPARE(SqliteRows(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    CheckAgainstReport([&path](const QString& sql) { return SqliteRows(path, sql); }, said);
}

// Killed outright: the file is sound and holds every text that ended before the last one reported.
void CliRecordsTest::killedInTheMiddle() {
    FarEnd card(QuickCard());
    QVERIFY(card.IsReady());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.db"));
    CliProcess cli;
    QVERIFY(cli.Start(QStringList{"--port", card.Port(), "--json", "--record", path} + Three + Three));
    QVERIFY(QTest::qWaitFor([&] { return cli.Output().count("\"type\":\"text\"") >= 3; }, Patience));
    ::kill(pid_t(cli.Pid()), SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return cli.Finished(); }, Patience));
    const Said said = Read(cli.JsonLines());
    QVERIFY(said.outcomes.size() >= 3);
    QCOMPARE(SqliteRows(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    QStringList ended;
    for (const auto& [number, outcome] : said.outcomes) {
        ended << QStringLiteral("%1|%2").arg(number).arg(outcome);
    }
    ended.removeLast();
    const QStringList there =
        SqliteRows(path, QStringLiteral("SELECT number, outcome FROM texts ORDER BY number"));
    QCOMPARE(there.mid(0, ended.size()), ended);
}

void CliRecordsTest::postgresHoldsUp_data() {
    QTest::addColumn<bool>("stopped");
    // The server stopped in its tracks: nothing answers, not even to say no.
    QTest::newRow("the server stopped") << true;
    // Another session holds a lock on the texts for longer than the run.
    QTest::newRow("a session holds a lock on the texts") << false;
}

// Neither keeps the program from ending: the cards go on, the summary comes within 20 s of the last
// card's end, the rows not written are counted and said once, and the status is 4.
void CliRecordsTest::postgresHoldsUp() {
    QFETCH(bool, stopped);
    if (!PostgresServer::Available()) {
        QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
    }
    PostgresServer server;
    QVERIFY2(server.Start(), qPrintable(server.Error()));
    FarEnd card(QuickCard());
    FarEnd setUp(QuickCard());
    QVERIFY(card.IsReady() && setUp.IsReady());
    {
        // The tables made, as the line's owner did before the stations started.
        CliProcess first;
        QVERIFY(first.Start({"--port", setUp.Port(), "--record", server.Address(), "你好"}));
        QVERIFY(first.WaitFinished());
        QCOMPARE(first.ExitCode(), 0);
        QCOMPARE(server.Query(QStringLiteral("DELETE FROM runs")), QStringList{"DELETE 1"});
    }
    QProcess locker;
    QList<pid_t> processes;
    if (stopped) {
        card.onFirstFrame = [&] {
            processes = ServerProcesses(server);
            Signal(processes, SIGSTOP);
        };
    } else {
        locker.start(QStringLiteral("psql"),
                     {"-X", "-h", server.SocketFolder(), "-p", QString::number(PostgresServer::Port), "-U",
                      server.User(), "-d", "postgres", "-c",
                      "BEGIN; LOCK TABLE texts IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60)"});
        QVERIFY(QTest::qWaitFor(
            [&] {
                return server.Query(QStringLiteral("SELECT count(*) FROM pg_locks WHERE relation = "
                                                   "'texts'::regclass AND mode = 'AccessExclusiveLock'")) ==
                       QStringList{"1"};
            },
            Patience));
    }
    CliProcess cli;
    QVERIFY(cli.Start(QStringList{"--port", card.Port(), "--json", "--record", server.Address()} + Three));
    const Timed timed = RunTimed(cli, 3);
    qInfo("the summary came %lld ms after the last text", timed.summaryAfterLastTextMs);
    Signal(processes, SIGCONT);
    if (!stopped) {
        // The lock goes with its session, which a sleeping backend would keep past its client's end.
        (void)server.Query(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                          "query LIKE '%pg_sleep%' AND pid <> pg_backend_pid()"));
        locker.waitForFinished(Patience);
    }
    QVERIFY(cli.Finished());
    QCOMPARE(cli.ExitCode(), 4);
    QVERIFY2(timed.summaryAfterLastTextMs >= 0 && timed.summaryAfterLastTextMs < 20000,
             qPrintable(QString::number(timed.summaryAfterLastTextMs)));
    const Said said = Read(cli.JsonLines());
    QCOMPARE(said.outcomes, (std::map<int, QString>{{1, "spoken"}, {2, "spoken"}, {3, "spoken"}}));
    QCOMPARE(cli.Errors().count("the records can no longer be written"), 1);
    // A statement the stopped server took but never answered may still commit once it goes on.
    CheckAgainstReport([&server](const QString& sql) { return server.Query(sql); }, said, stopped ? 1 : 0);
}

void CliRecordsTest::reportTargetsRefused_data() {
    QTest::addColumn<QString>("option"); // --junit, --record or --trace (two cards: FILE.1, FILE.2)
    QTest::addColumn<QString>("kind");   // what is under the name
    QTest::addColumn<QString>("reason");
    for (const char* option : {"--junit", "--record"}) {
        QTest::addRow("%s onto a device", option) << option << "device"
                                                  << "device";
        QTest::addRow("%s onto a FIFO", option) << option << "fifo"
                                                << "FIFO";
        QTest::addRow("%s onto a folder", option) << option << "folder"
                                                  << "folder";
        QTest::addRow("%s through another user's link in a sticky folder", option) << option << "planted link"
                                                                                   << "not followed";
    }
    QTest::newRow("--junit onto a socket") << "--junit"
                                           << "socket"
                                           << "socket";
    QTest::newRow("--trace FILE.N onto a FIFO") << "--trace"
                                                << "fifo"
                                                << "FIFO";
}

// Refused at the start with status 2, before anything is sent; whatever is under the name stays as it was.
void CliRecordsTest::reportTargetsRefused() {
    QFETCH(QString, option);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (::geteuid() != 0) {
        QSKIP("making device nodes and handing links to another user take root");
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/report");
    const QString path = option == QLatin1String("--trace") ? name + QStringLiteral(".1") : name;
    const QByteArray native = QFile::encodeName(path);
    const QString planted = dir.filePath(QStringLiteral("theirs"));
    if (kind == QLatin1String("device")) {
        // The test's own node with the full device's numbers: never the machine's /dev/full.
        QCOMPARE(::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 7)), 0);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, native.constData(), sizeof(address.sun_path));
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    } else {
        // Another user's link in a folder everyone may write, as in /tmp, pointing at a file of theirs.
        QFile theirs(planted);
        QVERIFY(theirs.open(QIODevice::WriteOnly));
        theirs.write("theirs\n");
        theirs.close();
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        QCOMPARE(::symlink(QFile::encodeName(planted).constData(), native.constData()), 0);
        QCOMPARE(::lchown(native.constData(), 65534, gid_t(-1)), 0);
    }
    struct stat before = {};
    QCOMPARE(::lstat(native.constData(), &before), 0);

    FarEnd first(QuickCard());
    FarEnd second(QuickCard());
    QVERIFY(first.IsReady() && second.IsReady());
    QStringList arguments{"--port", first.Port(), option, name};
    if (option == QLatin1String("--trace")) {
        arguments << "--port" << second.Port();
    }
    CliProcess cli;
    QVERIFY(cli.Start(arguments + Three));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 2);
    QVERIFY2(cli.Errors().contains(reason.toUtf8()), cli.Errors().constData());
    QCOMPARE(first.Frames().size(), 0);
    struct stat after = {};
    QCOMPARE(::lstat(native.constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    if (kind == QLatin1String("planted link")) {
        QFile theirs(planted);
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), QByteArray("theirs\n"));
    }
}

void CliRecordsTest::jsonLinesStandAlone_data() {
    QTest::addColumn<int>("cards");
    QTest::newRow("one card") << 1;
    QTest::newRow("two cards") << 2;
}

// Each object read alone says where and on which card it was, and when; the summary and the total say
// the form they follow; the plain summary names the card's serial.
void CliRecordsTest::jsonLinesStandAlone() {
    QFETCH(int, cards);
    FarEnd first(QuickCard());
    FarEnd second(QuickCard());
    QVERIFY(first.IsReady() && second.IsReady());
    QStringList arguments{"--port", first.Port(), "--station",
                          "line-7", "--card-id",  first.Port() + "=SN-0007"};
    if (cards == 2) {
        arguments << "--port" << second.Port();
    }
    CliProcess cli;
    QVERIFY(cli.Start(arguments + QStringList{"--json", "你好", "再见"}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 0);
    const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
    int texts = 0;
    int totals = 0;
    for (const QJsonObject& object : cli.JsonLines()) {
        const QString type = object.value(QStringLiteral("type")).toString();
        const QString port = object.value(QStringLiteral("port")).toString();
        QCOMPARE(object.value(QStringLiteral("station")).toString(), QStringLiteral("line-7"));
        if (type == QLatin1String("total")) {
            ++totals;
            QVERIFY(!object.contains(QStringLiteral("card_id")));
        } else {
            QCOMPARE(object.value(QStringLiteral("card_id")), port == first.Port()
                                                                  ? QJsonValue(QStringLiteral("SN-0007"))
                                                                  : QJsonValue(QJsonValue::Null));
        }
        if (type == QLatin1String("text")) {
            ++texts;
            QVERIFY2(iso.match(object.value(QStringLiteral("ended_at")).toString()).hasMatch(),
                     qPrintable(object.value(QStringLiteral("ended_at")).toString()));
        } else {
            QCOMPARE(object.value(QStringLiteral("format_version")).toInt(), 2);
            QCOMPARE(object.value(QStringLiteral("version")).toString(),
                     QStringLiteral(SPEECHCARD_VERSION_TEXT));
            for (const char* time : {"started_at", "ended_at"}) {
                QVERIFY2(iso.match(object.value(QLatin1String(time)).toString()).hasMatch(), time);
            }
        }
    }
    QCOMPARE(texts, 2 * cards);
    QCOMPARE(totals, cards == 2 ? 1 : 0);

    CliProcess plain;
    QVERIFY(plain.Start(arguments + QStringList{"你好"}));
    QVERIFY(plain.WaitFinished());
    QVERIFY2(plain.Output().contains(", card SN-0007, speechcard-cli"), plain.Output().constData());
}

QTEST_GUILESS_MAIN(CliRecordsTest)
#include "tst_clirecords.moc"
