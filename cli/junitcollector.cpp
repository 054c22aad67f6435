/*
 * Gathers one test suite per port during a run and writes them all to one JUnit file. The
 * constructor fills in what is known at the start, Text appends a case for each result, and
 * CardFinished sets the suite's time. A card is its position in the constructor's ports, so
 * m_ports and m_suites must keep the same order. Write passes on what has been gathered so far, so
 * it belongs after the last card has finished.
 */
#include "junitcollector.h"

#include "portnames.h"
#include "stationreport.h"

#include <QCoreApplication>
#include <QSysInfo>

JUnitCollector::JUnitCollector(const QStringList& ports, const QHash<QString, QString>& cardIds,
                               const QString& station, const QDateTime& startedAt,
                               const std::optional<ListenSettings>& listening)
    : m_ports(ports) {
    for (const QString& port : ports) {
        JUnit::Suite suite;
        suite.name = port;
        // A port without an ID gives an empty string, which leaves out both the suffix and
        // card_serial; port A with ID 17 is named "A (17)".
        const QString id = cardIds.value(port);
        if (!id.isEmpty()) {
            suite.name += QStringLiteral(" (%1)").arg(id);
        }
        suite.package = QStringLiteral("speechcard-cli");
        suite.timestamp = startedAt;
        // The host name falls back to the machine's, but the station property below appears only
        // when a station was given.
        suite.hostname = station.isEmpty() ? QSysInfo::machineHostName() : station;
        if (!station.isEmpty()) {
            suite.properties << JUnit::Property{QStringLiteral("station"), station};
        }
        if (!id.isEmpty()) {
            suite.properties << JUnit::Property{QStringLiteral("card_serial"), id};
        }
        suite.properties << JUnit::Property{QStringLiteral("port"), port}
                         << JUnit::Property{QStringLiteral("device"), PortDeviceName(port)}
                         << JUnit::Property{QStringLiteral("version"),
                                            QCoreApplication::applicationVersion()};
        // Without listening these properties are absent, so a reader can tell such a run from one
        // on the default source.
        if (listening) {
            suite.properties << JUnit::Property{QStringLiteral("listen_source"),
                                                listening->source.isEmpty() ? QStringLiteral("default")
                                                                            : listening->source}
                             << JUnit::Property{QStringLiteral("listen_threshold_dbfs"),
                                                QString::number(listening->thresholdDbfs)}
                             << JUnit::Property{QStringLiteral("listen_min_voiced_ms"),
                                                QString::number(listening->minVoicedMs)};
        }
        m_suites << suite;
    }
}

void JUnitCollector::Text(int card, const TextResult& result) {
    m_suites[card].cases << StationReport::CaseOf(result, m_ports.at(card));
}

void JUnitCollector::CardFinished(int card, const RunSummary& summary) {
    // Divided as a double to keep the part below a second: 1500 ms becomes 1.5.
    m_suites[card].seconds = double(summary.elapsedMs) / 1000.0;
}

bool JUnitCollector::Write(const QString& path, QString* error) const {
    return JUnit::Write(path, QStringLiteral("speechcard-cli"), m_suites, error);
}
