#pragma once

#include "recordfigures.h"
#include "recordtarget.h"

#include <QString>

#include <optional>

class QSqlDriver;

// Reads the records the command line writes, never writing: SQLite opened read-only (a missing file is an
// error, never made), PostgreSQL in read-only transactions, so a role that may only SELECT is enough.
// One connection, used from the thread that opened it (Qt SQL's rule).
class RecordReader {
public:
    // What the command line notifies after each commit on PostgreSQL; the payload is the run's id.
    static constexpr const char* Channel = "speechcard_records";

    explicit RecordReader(QString connectionName);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Connects and checks that the tables are the records' and follow the version this program reads;
    // false with error set otherwise.
    [[nodiscard]] bool Open(const RecordTarget& target, QString* error);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_open; }
    [[nodiscard]] bool IsPostgres() const { return m_target.kind == RecordTarget::Kind::Postgres; }

    // Each in one read transaction, so that its figures agree with each other; none with LastError set.
    [[nodiscard]] std::optional<RecordOverview> Overview(const RecordPeriod& period);
    [[nodiscard]] std::optional<QList<CardTest>> Card(const QString& serial);

    // Whether the records can still be read, and something that moves when another connection commits
    // (SQLite's data_version; on PostgreSQL a constant: commits come as notifications). None with
    // LastError set when they cannot be read any more, or when the file was replaced or removed.
    [[nodiscard]] std::optional<qint64> Probe();
    // PostgreSQL: listens on Channel; the driver's notification signal then says when rows were committed.
    [[nodiscard]] bool Listen();
    [[nodiscard]] QSqlDriver* Driver() const;

    [[nodiscard]] QString LastError() const { return m_lastError; }

private:
    bool Fail(const QString& error);

    const QString m_connectionName;
    RecordTarget m_target;
    bool m_open = false;
    quint64 m_inode = 0; // SQLite: the file that was opened
    QString m_lastError;
};
