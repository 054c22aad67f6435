#pragma once

#include "stationreport.h"
#include "textresult.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

class Console;

// The report as the run goes: a line (or JSON object) for each text as it ends, each card's summary,
// and with many cards the total. Many cards name each line by its port.
class ReportPrinter {
public:
    // ports are the cards' ports in the run's order; rounds says whether each text's number carries its
    // round. Every JSON object names the station and its card's serial (null when not given), so that
    // each line stands alone. console must outlive this.
    ReportPrinter(Console& console, const QStringList& ports, bool json, bool rounds,
                  const QString& station = {}, const QHash<QString, QString>& cardIds = {});

    void Text(int card, const TextResult& result);
    // The card's summary (and why a lost line could not be opened again, on standard error);
    // recordsNotWritten with --record, for the one card of a run.
    // exitStatus: the status the program ends with, for the one card of a run; else the card's own.
    void CardSummary(int card, const RunSummary& summary, std::optional<int> recordsNotWritten = {},
                     std::optional<int> exitStatus = {});
    // After every card: the total over all of them.
    void Total(const StationReport::Total& total, int exitStatus);

    // The card's summary as its JSON object and its records keep it.
    [[nodiscard]] static QJsonObject SummaryJson(const RunSummary& summary, const QString& port);

private:
    [[nodiscard]] QString Prefix(int card) const;
    [[nodiscard]] QJsonObject Named(QJsonObject object, int card) const;

    Console& m_console;
    const QStringList m_ports;
    const QJsonValue m_station;
    const QHash<QString, QString> m_cardIds;
    const bool m_json;
    const bool m_rounds;
    const bool m_many;
    const int m_columns;
};
