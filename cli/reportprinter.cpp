#include "reportprinter.h"

#include "console.h"
#include "report.h"
#include "wording.h"

ReportPrinter::ReportPrinter(Console& console, const QStringList& ports, bool json, bool rounds)
    : m_console(console), m_ports(ports), m_json(json), m_rounds(rounds), m_many(ports.size() > 1),
      m_columns(json ? 0 : console.Columns()) {}

QString ReportPrinter::Prefix(int card) const {
    return m_many ? Report::PortPrefix(m_ports.at(card)) : QString();
}

void ReportPrinter::Text(int card, const TextResult& result) {
    if (m_json) {
        m_console.Out(Report::JsonLine(StationReport::WithPort(Report::TextJson(result), m_ports.at(card))));
        return;
    }
    m_console.OutLine(
        Report::FitTextLine(m_many ? m_ports.at(card) : QString(), result, m_rounds, m_columns));
}

QJsonObject ReportPrinter::SummaryJson(const RunSummary& summary, const QString& port) {
    return StationReport::WithPort(Report::SummaryJson(summary, StationReport::CardStatus(summary)), port);
}

void ReportPrinter::CardSummary(int card, const RunSummary& summary, std::optional<int> recordsNotWritten) {
    // A line lost during a text is said in that text's line; one lost between texts only here.
    if (summary.stopped == StopReason::LineLost && summary.lineLost == 0 && !summary.stopMessage.isEmpty()) {
        m_console.Error(Prefix(card) + summary.stopMessage);
    }
    if (summary.stopped == StopReason::ReopenFailed) {
        m_console.Error(QStringLiteral("%1the line was lost and the port could not be opened again: %2")
                            .arg(Prefix(card), summary.stopMessage));
    }
    if (m_json) {
        QJsonObject object = SummaryJson(summary, m_ports.at(card));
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
        m_console.Out(Report::JsonLine(StationReport::TotalJson(total, exitStatus)));
    } else {
        m_console.OutLine(StationReport::TotalLine(total));
    }
}
