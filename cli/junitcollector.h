#pragma once

#include "junitreport.h"
#include "textresult.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The JUnit report of a run: one suite per card, named by its port (and its card id), one case per text.
class JUnitCollector {
public:
    // host is the station's name, or this machine's when empty.
    JUnitCollector(const QStringList& ports, const QHash<QString, QString>& cardIds, const QString& host,
                   const QDateTime& startedAt);

    void Text(int card, const TextResult& result);
    void CardFinished(int card, const RunSummary& summary);
    // Writes the report to path; false, with error set, when it cannot.
    [[nodiscard]] bool Write(const QString& path, QString* error) const;

private:
    const QStringList m_ports;
    QList<JUnit::Suite> m_suites;
};
