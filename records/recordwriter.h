#pragma once

#include "recordrows.h"
#include "recordtarget.h"

#include <QObject>
#include <QString>

class QEventLoop;
class QThread;
class RecordWorker;

// The records written on a thread of their own, so that a slow or stalled database never delays a card's
// tick. Cards are named by their place in the run (0, 1, …). The first write that fails ends all writing:
// Failed comes once, on the owner's thread, and every row from then on is counted as not written. A row
// counts as written only once its commit was confirmed.
//
// The owner never waits on the database without a bound: Open and Close give up after their patience,
// and a database that does not answer at all (a server stopped in its tracks) leaves the writer's thread
// behind, blocked, for the process's end to take.
class RecordWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int OpenPatienceMs = 30000;
    // What the run's end waits for the rows still on their way; with the store's own bound on each
    // statement this holds the summary within a few seconds of the last card's end.
    static constexpr int ClosePatienceMs = 10000;

    explicit RecordWriter(QObject* parent = nullptr);
    ~RecordWriter() override;

    // Connects, makes what is missing in the tables, and queues the run's row; waits for the first two.
    // False with error set when the records cannot be reached or are not ours.
    [[nodiscard]] bool Open(const RecordTarget& target, const RunRow& run, QString* error);
    // Each is queued and returns at once.
    void AddCard(int card, const CardRow& row);
    void AddText(int card, const TextRow& row);
    void FinishCard(int card, const CardSummaryRow& row);
    struct Tally {
        int unwritten = 0;      // rows asked for whose commit was not confirmed
        QString failure;        // the database's words for the first failure; empty when none
        bool abandoned = false; // the writer's thread did not answer within the patience and is left behind
    };
    // Writes the run's end and closes the connection once everything queued before is written; waits for
    // it, within patienceMs. A failure met last is signalled (Failed) before it returns.
    [[nodiscard]] Tally Close(const QDateTime& endedAt, int patienceMs = ClosePatienceMs);

signals:
    void Failed(const QString& reason);

private:
    // Queues work on the writer's thread and waits, within patienceMs, for its answer; false when none came.
    template <typename Work> bool Ask(Work work, int patienceMs, bool* answer);

    QThread* m_thread = nullptr;      // left running, never deleted, when abandoned
    RecordWorker* m_worker = nullptr; // lives on m_thread; deleted there
    bool m_open = false;
    bool m_abandoned = false;
    int m_asked = 0;   // rows asked for
    int m_written = 0; // rows whose commit was confirmed
    quint64 m_question = 0;
    bool m_answer = false;
    bool m_answered = false;
    QEventLoop* m_waiting = nullptr;
    QString m_reason;  // why Open failed
    QString m_failure; // the first failure while writing
};
