#pragma once

#include "recordrows.h"
#include "recordtarget.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

// One connection to the records, used from the thread that opened it (Qt SQL's rule). Every row is its
// own statement and so its own commit: a run that dies loses only what had not ended yet.
class RecordStore {
public:
    explicit RecordStore(QString connectionName);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Connects and makes the tables if they are missing; false with error set when the records cannot be
    // reached or are not ours.
    [[nodiscard]] bool Open(const RecordTarget& target, QString* error);
    // Each gives the new row's id, or nothing with LastError set.
    [[nodiscard]] std::optional<qint64> AddRun(const RunRow& run);
    [[nodiscard]] std::optional<qint64> AddCard(qint64 run, const CardRow& card);
    [[nodiscard]] std::optional<qint64> AddText(qint64 card, const TextRow& text);
    [[nodiscard]] bool FinishCard(qint64 card, const CardSummaryRow& summary);
    [[nodiscard]] bool FinishRun(qint64 run, const QDateTime& endedAt);
    [[nodiscard]] QString LastError() const { return m_lastError; }

    // "2026-12-21T09:15:02.250+08:00": the offset always written out, never "Z".
    [[nodiscard]] static QString TimeText(const QDateTime& time);

private:
    [[nodiscard]] std::optional<qint64> Insert(const QString& statement, const QVariantList& values);
    [[nodiscard]] bool Update(const QString& statement, const QVariantList& values);

    const QString m_connectionName;
    QString m_lastError;
};
