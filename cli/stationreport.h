#pragma once

// What the report, the records and the JUnit file say about a run of many cards: each text and each card
// named by its port, and a total over all cards.

#include "junitreport.h"
#include "recordrows.h"
#include "textresult.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace StationReport {

// The sum over all cards.
struct Total {
    int cards = 0;
    int passed = 0;    // cards with every text spoken
    int notOpened = 0; // cards whose port could not be opened
    RunSummary texts;  // every card's texts counted together
    qint64 elapsedMs = 0;
    std::optional<int> recordsNotWritten; // with --record
    QDateTime startedAt;
    QDateTime endedAt;
    QString version; // the program's
    void Add(const RunSummary& card);
};

// The exit status of one card's run: 0, 1, 3 (its port never opened), or 128 and the signal.
[[nodiscard]] int CardStatus(const RunSummary& summary);
// The worse of two exit statuses: a signal, then 3, 4, 1 and 0.
[[nodiscard]] int Worse(int a, int b);

[[nodiscard]] QJsonObject WithPort(QJsonObject object, const QString& port);
[[nodiscard]] QString TotalLine(const Total& total);
[[nodiscard]] QJsonObject TotalJson(const Total& total, int exitStatus);

// The text as a JUnit test case of the card's suite.
[[nodiscard]] JUnit::Case CaseOf(const TextResult& result, const QString& port);
// The text's row; start is when the card's port was opened, from which sentMs counts.
[[nodiscard]] TextRow RowOf(const TextResult& result, const QDateTime& start);
[[nodiscard]] CardSummaryRow SummaryRowOf(const RunSummary& summary, const QJsonObject& summaryJson);

} // namespace StationReport
