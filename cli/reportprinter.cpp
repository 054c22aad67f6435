/*
 * Writes the run's results to the console as they come, as plain lines or, with m_json, as one
 * object a line. Report and StationReport build the content; this code adds whom it belongs to:
 * the port prefix when there are several cards, or the port, station and card id in JSON. card is
 * an index into m_ports and must lie within it.
 */
#include "reportprinter.h"

#include "console.h"
#include "report.h"
#include "wording.h"

#include <QDateTime>

// The width is read once, here, so a terminal resized later keeps the old one. 0 for JSON means no
// cutting.
ReportPrinter::ReportPrinter(Console& console, const QStringList& ports, bool json, bool rounds,
                             const QString& station, const QHash<QString, QString>& cardIds)
    : m_console(console), m_ports(ports),
      m_station(station.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(station)), m_cardIds(cardIds),
      m_json(json), m_rounds(rounds), m_many(ports.size() > 1), m_columns(json ? 0 : console.Columns()) {}

// insert replaces a key already there, so the summary's own card_id gives way to the id known for
// the port. A negative card, used for the total, gets no card_id.
QJsonObject ReportPrinter::Named(QJsonObject object, int card) const {
    object.insert(QStringLiteral("station"), m_station);
    if (card >= 0) {
        const QString id = m_cardIds.value(m_ports.at(card));
        object.insert(QStringLiteral("card_id"),
                      id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id));
    }
    return object;
}

QString ReportPrinter::Prefix(int card) const {
    return m_many ? Report::PortPrefix(m_ports.at(card)) : QString();
}

void ReportPrinter::Text(int card, const TextResult& result) {
    if (m_json) {
        QJsonObject object = Named(StationReport::WithPort(Report::TextJson(result), m_ports.at(card)), card);
        // Said as it ends: the line is written the moment the text's outcome is known.
        object.insert(QStringLiteral("ended_at"), Report::IsoTime(QDateTime::currentDateTime()));
        m_console.Out(Report::JsonLine(object));
        return;
    }
    // With one card the port is left empty, and FitTextLine then adds no prefix.
    m_console.OutLine(
        Report::FitTextLine(m_many ? m_ports.at(card) : QString(), result, m_rounds, m_columns));
}

// The exit status here is the card's own; CardSummary may put the program's in its place.
QJsonObject ReportPrinter::SummaryJson(const RunSummary& summary, const QString& port) {
    return StationReport::WithPort(Report::SummaryJson(summary, StationReport::CardStatus(summary)), port);
}

void ReportPrinter::CardSummary(int card, const RunSummary& summary, std::optional<int> recordsNotWritten,
                                std::optional<int> exitStatus) {
    // A line lost during a text is said in that text's line; one lost between texts only here.
    if (summary.stopped == StopReason::LineLost && summary.lineLost == 0 && !summary.stopMessage.isEmpty()) {
        m_console.Error(Prefix(card) + summary.stopMessage);
    }
    if (summary.stopped == StopReason::ReopenFailed) {
        m_console.Error(QStringLiteral("%1the line was lost and the port could not be opened again: %2")
                            .arg(Prefix(card), summary.stopMessage));
    }
    if (m_json) {
        QJsonObject object = Named(SummaryJson(summary, m_ports.at(card)), card);
        if (exitStatus) {
            object.insert(QStringLiteral("exit_status"), *exitStatus);
        }
        // A count of 0 is still given in JSON, where it tells that no record was lost; the plain
        // line speaks only of a count above 0.
        if (recordsNotWritten) {
            object.insert(QStringLiteral("records_not_written"), *recordsNotWritten);
        }
        m_console.Out(Report::JsonLine(object));
        return;
    }
    QString line = Report::SummaryLine(summary);
    if (recordsNotWritten && *recordsNotWritten > 0) {
        line += QStringLiteral("; %1 not written")
                    .arg(Wording::Counted(*recordsNotWritten, QStringLiteral("record"),
                                          QStringLiteral("records")));
    }
    m_console.OutLine(Prefix(card) + line);
}

void ReportPrinter::Total(const StationReport::Total& total, int exitStatus) {
    if (m_json) {
        m_console.Out(Report::JsonLine(Named(StationReport::TotalJson(total, exitStatus), -1)));
    } else {
        m_console.OutLine(StationReport::TotalLine(total));
    }
}
