#pragma once

#include "cardrun.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Many cards in one run, all on this thread's event loop: each card its own CardRun (its own line, core,
// tick, hold and gate), so each is paced exactly as the window paces one card, and the same texts go to
// every card. One card's fault stops only that card, unless fail-fast: then the first text that fails
// stops them all.
class StationRun : public QObject {
    Q_OBJECT
public:
    // clock times every card's texts and paces its sends; it must outlive this.
    StationRun(const QList<RunSettings>& cards, const QList<RunText>& texts, bool failFast,
               const IClock& clock, QObject* parent = nullptr);

    [[nodiscard]] int Cards() const { return int(m_runs.size()); }
    [[nodiscard]] CardRun& Card(int card) { return *m_runs.at(size_t(card)); }
    // Opens every card's port: for each card, why it could not be opened, or nothing.
    [[nodiscard]] QList<std::optional<ECommsError>> Open();
    // The wall-clock time the card's port was opened (or tried), from which its texts' sent_ms count.
    [[nodiscard]] QDateTime OpenedAt(int card) const { return m_openedAt.value(card); }
    // Starts every card; a card whose port could not be opened ends at once with reason.
    void Start(const QList<std::optional<ECommsError>>& openings);
    // SIGINT or SIGTERM: every card stops sending, as one card does.
    void Interrupt(int signalNumber);
    [[nodiscard]] bool IsFinished() const { return m_finished == Cards(); }

signals:
    void TextEnded(int card, const TextResult& result);
    void CardFinished(int card, const RunSummary& summary);
    void Finished();

private:
    void OnTextEnded(int card, const TextResult& result);
    void OnCardFinished(int card, const RunSummary& summary);

    std::vector<std::unique_ptr<CardRun>> m_runs;
    QList<QDateTime> m_openedAt;
    const bool m_failFast;
    bool m_halting = false;
    int m_finished = 0;
};
