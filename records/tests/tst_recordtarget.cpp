// --record's target as a user writes it: a file, or a PostgreSQL address that never carries a password.

#include "recordtarget.h"

#include <QTest>

class RecordTargetTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void RecordTargetTest::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("pathOrDatabase");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error"); // a word the error must hold; empty when it parses

    QTest::newRow("sqlite file") << "results.db" << false << "results.db"
                                 << ""
                                 << "" << 0 << "";
    QTest::newRow("sqlite path with a colon") << "/srv/line:2/results.db" << false << "/srv/line:2/results.db"
                                              << ""
                                              << "" << 0 << "";
    QTest::newRow("user, host, database") << "postgresql://tester@db.line/results" << true << "results"
                                          << "tester"
                                          << "db.line" << 0 << "";
    QTest::newRow("short scheme and a port") << "postgres://tester@10.0.0.5:6543/results" << true << "results"
                                             << "tester"
                                             << "10.0.0.5" << 6543 << "";
    QTest::newRow("socket folder as host")
        << "postgresql://tester@%2Frun%2Fpostgresql/results" << true << "results"
        << "tester"
        << "/run/postgresql" << 0 << "";
    QTest::newRow("no user, no host") << "postgresql:///results" << true << "results"
                                      << ""
                                      << "" << 0 << "";
    QTest::newRow("bracketed IPv6 with port") << "postgresql://tester@[::1]:5433/results" << true << "results"
                                              << "tester"
                                              << "::1" << 5433 << "";
    // Decoded, the user name would show as "we:ird@r@host": a password and a second host to the reader.
    QTest::newRow("user name with an encoded colon and at")
        << "postgresql://we%3Aird%40r@db.line/results" << true << "results"
        << "we:ird@r"
        << "db.line" << 0 << "";
    QTest::newRow("password refused") << "postgresql://tester:secret@db.line/results" << true << ""
                                      << ""
                                      << "" << 0 << "password";
    QTest::newRow("empty password refused") << "postgresql://tester:@db.line/results" << true << ""
                                            << ""
                                            << "" << 0 << "password";
    QTest::newRow("parameters refused") << "postgresql://tester@db.line/results?password=secret" << true << ""
                                        << ""
                                        << "" << 0 << "parameters";
    QTest::newRow("no database") << "postgresql://tester@db.line" << true << ""
                                 << ""
                                 << "" << 0 << "database";
    QTest::newRow("empty database") << "postgresql://tester@db.line/" << true << ""
                                    << ""
                                    << "" << 0 << "database";
    QTest::newRow("port not a number") << "postgresql://tester@db.line:abc/results" << true << ""
                                       << ""
                                       << "" << 0 << "port";
    QTest::newRow("port out of range") << "postgresql://tester@db.line:70000/results" << true << ""
                                       << ""
                                       << "" << 0 << "port";
    QTest::newRow("nothing") << "" << false << ""
                             << ""
                             << "" << 0 << "record";
}

void RecordTargetTest::parse() {
    QFETCH(QString, text);
    QFETCH(bool, postgres);
    QFETCH(QString, pathOrDatabase);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, error);

    const RecordTargetParse parse = ParseRecordTarget(text);
    if (!error.isEmpty()) {
        QVERIFY(!parse.target);
        QVERIFY2(parse.error.contains(error), qPrintable(parse.error));
        // The refusal never repeats what was refused.
        QVERIFY(!parse.error.contains(QLatin1String("secret")));
        return;
    }
    QVERIFY2(parse.target, qPrintable(parse.error));
    const RecordTarget& target = *parse.target;
    QCOMPARE(target.kind == RecordTarget::Kind::Postgres, postgres);
    QCOMPARE(postgres ? target.database : target.path, pathOrDatabase);
    QCOMPARE(target.user, user);
    QCOMPARE(target.host, host);
    QCOMPARE(target.port, port);
    // What messages show reads back as the same target.
    const RecordTargetParse again = ParseRecordTarget(target.Display());
    QVERIFY(again.target);
    QCOMPARE(again.target->host, host);
    QCOMPARE(again.target->port, port);
    if (postgres) {
        QCOMPARE(target.Display(), text);
    }
}

QTEST_GUILESS_MAIN(RecordTargetTest)
#include "tst_recordtarget.moc"
