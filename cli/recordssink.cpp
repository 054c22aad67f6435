/*
 * Hands a run's rows to the record writer and turns the writer's failures into a single message.
 * Open must succeed before rows are passed on, and Close comes after the last one. Abandoned has
 * its answer only once Close has run.
 */
#include "recordssink.h"

#include "console.h"

#include <utility>

bool RecordsSink::Open(const RecordTarget& target, const RunRow& run, const QList<CardRow>& cards,
                       QString* error) {
    m_target = target.Display();
    if (!m_writer.Open(target, run, error)) {
        return false;
    }
    for (int card = 0; card < cards.size(); ++card) {
        m_writer.AddCard(card, cards.at(card));
    }
    QObject::connect(&m_writer, &RecordWriter::Failed, &m_writer,
                     [this](const QString& reason) { SayFailure(reason); });
    return true;
}

void RecordsSink::Text(int card, const TextRow& row) {
    TextRow ended = row;
    // Without an end time the row gets the time of this call, which must therefore be made as the
    // text ends.
    if (!ended.endedAt) {
        ended.endedAt = QDateTime::currentDateTime();
    }
    m_writer.AddText(card, ended);
}

void RecordsSink::CardFinished(int card, const CardSummaryRow& row) {
    m_writer.FinishCard(card, row);
}

int RecordsSink::Close(const QDateTime& endedAt) {
    const RecordWriter::Tally tally = m_writer.Close(endedAt);
    m_abandoned = tally.abandoned;
    if (!tally.failure.isEmpty()) {
        SayFailure(tally.failure);
    }
    return tally.unwritten;
}

void RecordsSink::SayFailure(const QString& reason) {
    // exchange returns the old value while setting the flag, so a second failure stops here.
    if (std::exchange(m_failureSaid, true)) {
        return;
    }
    m_console.Error(
        QStringLiteral("the records can no longer be written to %1 (%2); the cards go on, and the "
                       "rows not written are counted")
            .arg(m_target, reason));
}
