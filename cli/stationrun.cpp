/*
 * Drives several card runs side by side and merges their signals into one stream tagged with the
 * card's index. Open comes first, and its list goes to Start, which starts or abandons each card.
 * Ended texts and cards come back through the two handlers, which apply fail-fast and count the
 * cards until the last one ends.
 */
#include "stationrun.h"

#include "linewording.h"
#include "wording.h"

StationRun::StationRun(const QList<RunSettings>& cards, const QList<RunText>& texts, bool failFast,
                       const IClock& clock, QObject* parent)
    : QObject(parent), m_failFast(failFast) {
    for (const RunSettings& settings : cards) {
        // Taken before the push_back, so it equals the run's place in m_runs: 0 for the first
        // card.
        const int card = int(m_runs.size());
        auto run = std::make_unique<CardRun>(settings, texts, clock);
        connect(run.get(), &CardRun::TextEnded, this,
                [this, card](const TextResult& result) { OnTextEnded(card, result); });
        connect(run.get(), &CardRun::Finished, this,
                [this, card](const RunSummary& summary) { OnCardFinished(card, summary); });
        m_runs.push_back(std::move(run));
    }
}

QList<std::optional<ECommsError>> StationRun::Open() {
    QList<std::optional<ECommsError>> openings;
    m_openedAt.clear();
    for (const auto& run : m_runs) {
        openings << run->Open();
        // Appended for failed openings too, so that index n stays card n.
        m_openedAt << QDateTime::currentDateTime();
    }
    return openings;
}

void StationRun::Start(const QList<std::optional<ECommsError>>& openings) {
    // A failure reported during this loop can halt cards further on, so it ends once all have
    // finished.
    for (int card = 0; card < Cards() && !IsFinished(); ++card) {
        const auto& opening = openings.value(card);
        if (opening) {
            Card(card).Abandon(LineWording::OpenFailureReason(*opening));
        } else {
            Card(card).Start();
        }
    }
}

void StationRun::Interrupt(int signalNumber) {
    for (const auto& run : m_runs) {
        run->Interrupt(signalNumber);
    }
}

void StationRun::OnTextEnded(int card, const TextResult& result) {
    // Emitted before any halt, so listeners get the failed text ahead of the texts it stops.
    emit TextEnded(card, result);
    if (!m_failFast || m_halting || !IsFailure(result.outcome)) {
        return;
    }
    // Each card halted here reports its own texts at once; none of those starts another halt.
    m_halting = true;
    const QString note = QStringLiteral("stopped by --fail-fast after text %1 on %2 ended %3")
                             .arg(result.number)
                             .arg(Card(card).Port(), Wording::OutcomeName(result.outcome));
    // With three cards and a failure on card 1, the order is 0, 2, then 1.
    for (int other = 0; other < Cards(); ++other) {
        if (other != card) {
            Card(other).Halt(note);
        }
    }
    Card(card).Halt(note);
}

void StationRun::OnCardFinished(int card, const RunSummary& summary) {
    // Counted before the signal, so IsFinished already holds when listeners hear of the last card.
    ++m_finished;
    emit CardFinished(card, summary);
    if (IsFinished()) {
        emit Finished();
    }
}
