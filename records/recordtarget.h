#pragma once

#include <QString>

#include <optional>

// Where the records go, as --record names it: a SQLite file, or a PostgreSQL database given as
// postgresql://[user@]host[:port]/dbname. The host may be a socket folder written with %2F for each slash
// (postgresql://user@%2Frun%2Fpostgresql/line); without a host the client library's own default holds
// (PGHOST, then its socket folder). A password never comes from the target: the client library reads
// PGPASSWORD or ~/.pgpass itself.
struct RecordTarget {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString path; // Sqlite: the file
    QString user; // Postgres: empty for the client library's default
    QString host; // a name, an address or a socket folder; empty for the default
    int port = 0; // 0 for the default
    QString database;
    QString given; // as it was written

    // For messages: the target as given, which never holds a password. As given, not decoded: a user
    // name holding %3A or %40 decoded would read as a password or a second host in the address.
    [[nodiscard]] QString Display() const;
};

struct RecordTargetParse {
    std::optional<RecordTarget> target;
    QString error; // what is wrong, one line
};

[[nodiscard]] RecordTargetParse ParseRecordTarget(const QString& text);
