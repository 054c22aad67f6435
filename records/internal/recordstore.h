#pragma once

#include "recordrows.h"
#include "recordtarget.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

// One connection to the records, used from the thread that opened it (Qt SQL's rule). Every row is its
// own transaction, its commit checked: a row is reported written only once the database said so, and a
// run that dies loses only what had not ended yet. No wait on the database is longer than a bound: past
// it the row fails.
class RecordStore {
public:
    // How long one statement may wait: for another station's write lock (SQLite), or on the server
    // (PostgreSQL, its statement and lock timeouts).
    static constexpr int PatienceMs = 5000;

    explicit RecordStore(QString connectionName);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Connects and makes what is missing; false with error set when the records cannot be reached or are
    // not ours.
    [[nodiscard]] bool Open(const RecordTarget& target, QString* error);
    // Each gives the new row's id, or nothing with LastError set.
    [[nodiscard]] std::optional<qint64> AddRun(const RunRow& run);
    [[nodiscard]] std::optional<qint64> AddCard(qint64 run, const CardRow& card);
    [[nodiscard]] std::optional<qint64> AddText(qint64 card, const TextRow& text);
    // False when the row is not there to finish, too.
    [[nodiscard]] bool FinishCard(qint64 card, const CardSummaryRow& summary);
    [[nodiscard]] bool FinishRun(qint64 run, const QDateTime& endedAt);
    [[nodiscard]] QString LastError() const { return m_lastError; }

    // "2026-12-21T01:15:02.250Z": UTC, always this width, so that text order is time order.
    [[nodiscard]] static QString TimeText(const QDateTime& time);

private:
    // The statement in a transaction of its own, with (PostgreSQL) the readers told at its commit.
    [[nodiscard]] std::optional<qint64> Write(const QString& statement, const QVariantList& values,
                                              bool insert);

    const QString m_connectionName;
    bool m_postgres = false;
    std::optional<qint64> m_run; // told to PostgreSQL's listeners with each commit
    QString m_lastError;
};
