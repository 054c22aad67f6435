#pragma once

#include "cardrun.h"
#include "junitreport.h"
#include "textresult.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The JUnit report of a run: one suite per card, named by its port (and its card id), one case per text.
class JUnitCollector {
public:
    // station is the station's name (the suites' host name then), or empty for this machine's. Each
    // suite's properties say what it ran on and with: the station, the card's serial, its port and device,
    // the program's version and the listening settings.
    JUnitCollector(const QStringList& ports, const QHash<QString, QString>& cardIds, const QString& station,
                   const QDateTime& startedAt, const std::optional<ListenSettings>& listening = std::nullopt);

    void Text(int card, const TextResult& result);
    void CardFinished(int card, const RunSummary& summary);
    // Writes the report to path; false, with error set, when it cannot.
    [[nodiscard]] bool Write(const QString& path, QString* error) const;

private:
    const QStringList m_ports;
    QList<JUnit::Suite> m_suites;
};
