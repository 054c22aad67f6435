#pragma once

#include "recordrows.h"
#include "recordtarget.h"

#include <QObject>
#include <QString>
#include <QThread>

class RecordWorker;

// The records written on a thread of their own, so that a slow or stalled database never delays a card's
// tick. Cards are named by their place in the run (0, 1, …). The first write that fails ends all writing:
// Failed comes once, on the owner's thread, and every row from then on is counted as not written.
class RecordWriter : public QObject {
    Q_OBJECT
public:
    explicit RecordWriter(QObject* parent = nullptr);
    ~RecordWriter() override;

    // Connects, makes the tables if missing and writes the run's row; waits for all of it. False with
    // error set when the records cannot be reached or are not ours.
    [[nodiscard]] bool Open(const RecordTarget& target, const RunRow& run, QString* error);
    // Each is queued and returns at once.
    void AddCard(int card, const CardRow& row);
    void AddText(int card, const TextRow& row);
    void FinishCard(int card, const CardSummaryRow& row);
    struct Tally {
        int unwritten = 0; // rows that could not be written
        QString failure;   // the database's words for the first failure; empty when none
    };
    // Writes the run's end and closes the connection once everything queued before is written; waits for
    // it. A failure met last is signalled (Failed) before it returns.
    [[nodiscard]] Tally Close(const QDateTime& endedAt);

signals:
    void Failed(const QString& reason);

private:
    QThread m_thread;
    RecordWorker* m_worker = nullptr; // lives on m_thread; deleted there
    bool m_open = false;
    QString m_reason;  // why Open failed
    QString m_failure; // the first failure while writing
};
