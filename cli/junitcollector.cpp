#include "junitcollector.h"

#include "stationreport.h"

#include <QSysInfo>

JUnitCollector::JUnitCollector(const QStringList& ports, const QHash<QString, QString>& cardIds,
                               const QString& host, const QDateTime& startedAt)
    : m_ports(ports) {
    for (const QString& port : ports) {
        JUnit::Suite suite;
        suite.name = port;
        const QString id = cardIds.value(port);
        if (!id.isEmpty()) {
            suite.name += QStringLiteral(" (%1)").arg(id);
        }
        suite.timestamp = startedAt;
        suite.hostname = host.isEmpty() ? QSysInfo::machineHostName() : host;
        m_suites << suite;
    }
}

void JUnitCollector::Text(int card, const TextResult& result) {
    m_suites[card].cases << StationReport::CaseOf(result, m_ports.at(card));
}

void JUnitCollector::CardFinished(int card, const RunSummary& summary) {
    m_suites[card].seconds = double(summary.elapsedMs) / 1000.0;
}

bool JUnitCollector::Write(const QString& path, QString* error) const {
    return JUnit::Write(path, QStringLiteral("speechcard-cli"), m_suites, error);
}
