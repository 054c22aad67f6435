#pragma once

#include "recordrows.h"
#include "recordtarget.h"
#include "recordwriter.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Console;

// --record: the run's rows as the cards go. A failure during the run is said once on standard error; the
// cards go on, and the rows not written are counted.
class RecordsSink {
public:
    explicit RecordsSink(Console& console) : m_console(console) {}

    // Opens the target and notes the run and its cards (ports and card ids, in the run's order); false,
    // with the reason in error, when the records cannot be reached.
    [[nodiscard]] bool Open(const RecordTarget& target, const RunRow& run, const QList<CardRow>& cards,
                            QString* error);
    void Text(int card, const TextRow& row);
    void CardFinished(int card, const CardSummaryRow& row);
    // After every card: how many rows could not be written.
    [[nodiscard]] int Close(const QDateTime& endedAt);
    // Whether the records' thread was left behind, blocked on a database that stopped answering: the
    // process must then end without tearing its connection down.
    [[nodiscard]] bool Abandoned() const { return m_abandoned; }

private:
    void SayFailure(const QString& reason);

    Console& m_console;
    RecordWriter m_writer;
    QString m_target; // as messages show it
    bool m_failureSaid = false;
    bool m_abandoned = false;
};
