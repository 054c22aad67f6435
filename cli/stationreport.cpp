/*
 * Judges cards and reshapes their results for the total, the JUnit report and the records.
 * Total::Add takes in a card's RunSummary, and TotalLine and TotalJson tell the sum; CardStatus
 * gives a card's exit status and Worse picks between two. CaseOf and RowOf take values from
 * Report::TextJson, so that the JUnit cases and the record rows hold the same numbers as the JSON
 * report. Apart from Total, nothing here keeps state.
 */
#include "stationreport.h"

#include "report.h"
#include "wording.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonValue OptionalMs(const std::optional<qint64>& ms) {
    return ms ? QJsonValue(double(*ms)) : QJsonValue(QJsonValue::Null);
}

// Higher is worse.
int Rank(int status) {
    // From best to worst the order is 0, 1, 4, 3, other codes, then 128 and up, which CardStatus
    // gives for a signal. The numbers themselves are not in order of weight, hence this table.
    if (status >= 128) {
        return 5;
    }
    switch (status) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 4:
        return 2;
    case 3:
        return 3;
    default:
        return 4;
    }
}

// How long the text took: to its "O" when spoken, its whole time-out when it timed out, otherwise until
// its last reply.
double Seconds(const TextResult& result) {
    qint64 ms = 0;
    if (result.doneMs) {
        ms = *result.doneMs;
    } else if (result.outcome == Outcome::Timeout) {
        ms = result.timeoutMs;
    } else if (!result.replies.isEmpty()) {
        ms = result.replies.constLast().afterMs;
    }
    return double(ms) / 1000.0;
}

} // namespace

namespace StationReport {

void Total::Add(const RunSummary& card) {
    ++cards;
    // A card without texts does not pass here, though CardStatus gives it 0 when it ended without
    // a signal or a failed opening.
    if (card.texts > 0 && card.spoken == card.texts) {
        ++passed;
    }
    if (card.stopped == StopReason::OpenFailed) {
        ++notOpened;
    }
    texts.texts += card.texts;
    texts.spoken += card.spoken;
    texts.refused += card.refused;
    texts.timeout += card.timeout;
    texts.lineLost += card.lineLost;
    texts.notSent += card.notSent;
    texts.interrupted += card.interrupted;
    texts.silent += card.silent;
    texts.unheard += card.unheard;
    // The cards' times are joined, so the total's median and p99 are taken over texts, not over
    // the cards' medians.
    texts.doneMs += card.doneMs;
    // The longest card counts, not the sum: 60 s and 45 s give 60 s.
    elapsedMs = std::max(elapsedMs, card.elapsedMs);
}

// The order of the tests matters. A signal comes first: signal 2 gives 130 even if every text was
// spoken. A failed opening comes before the counts, or a card with 0 of 0 spoken would end as 0.
// Of 5 texts, 4 spoken and 1 unheard give 3; 3 spoken, 1 unheard and 1 timed out give 1, since 3 +
// 1 is not 5.
int CardStatus(const RunSummary& summary) {
    if (summary.stopped == StopReason::Signal) {
        return 128 + summary.signalNumber;
    }
    if (summary.stopped == StopReason::OpenFailed) {
        return 3;
    }
    if (summary.spoken == summary.texts) {
        return 0;
    }
    // Texts the station could not hear judge nothing: unless another text failed the card, the run
    // says the station failed, as for a source that would not open.
    return summary.spoken + summary.unheard == summary.texts ? 3 : 1;
}

int Worse(int a, int b) {
    // On equal rank a stays, so of two signals the first one given is kept. Worse(4, 3) is 3, as 3
    // ranks above 4.
    return Rank(b) > Rank(a) ? b : a;
}

QJsonObject WithPort(QJsonObject object, const QString& port) {
    // Only a null port becomes JSON null; an empty one that is not null stays "". A port already
    // in the object is replaced.
    object.insert(QStringLiteral("port"), port.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(port));
    return object;
}

QString TotalLine(const Total& total) {
    const RunSummary& t = total.texts;
    QString line = QStringLiteral("total: %1, %2 passed")
                       .arg(Wording::Counted(total.cards, QStringLiteral("card"), QStringLiteral("cards")))
                       .arg(total.passed);
    if (total.notOpened > 0) {
        line += QStringLiteral(", %1 not opened").arg(total.notOpened);
    }
    line += QStringLiteral("; %1, ").arg(
                Wording::Counted(t.texts, QStringLiteral("text"), QStringLiteral("texts"))) +
            Report::OutcomeCounts(t);
    if (total.recordsNotWritten && *total.recordsNotWritten > 0) {
        line += QStringLiteral("; %1 not written")
                    .arg(Wording::Counted(*total.recordsNotWritten, QStringLiteral("record"),
                                          QStringLiteral("records")));
    }
    return line + QStringLiteral("; %1 s").arg(double(total.elapsedMs) / 1000.0, 0, 'f', 1);
}

// The port is null rather than left out, so that a reader finds the key here as in a card's
// summary.
QJsonObject TotalJson(const Total& total, int exitStatus) {
    const RunSummary& t = total.texts;
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("total")},
        {QStringLiteral("port"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("cards"), total.cards},
        {QStringLiteral("cards_passed"), total.passed},
        {QStringLiteral("cards_not_opened"), total.notOpened},
        {QStringLiteral("texts"), t.texts},
        {QStringLiteral("spoken"), t.spoken},
        {QStringLiteral("refused"), t.refused},
        {QStringLiteral("timeout"), t.timeout},
        {QStringLiteral("line_lost"), t.lineLost},
        {QStringLiteral("not_sent"), t.notSent},
        {QStringLiteral("interrupted"), t.interrupted},
        {QStringLiteral("silent"), t.silent},
        {QStringLiteral("unheard"), t.unheard},
        {QStringLiteral("o_median_ms"), OptionalMs(t.doneMs.Percentile(50))},
        {QStringLiteral("o_p99_ms"), OptionalMs(t.doneMs.Percentile(99))},
        {QStringLiteral("records_not_written"),
         total.recordsNotWritten ? QJsonValue(*total.recordsNotWritten) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("elapsed_ms"), double(total.elapsedMs)},
        {QStringLiteral("exit_status"), exitStatus},
        {QStringLiteral("version"), total.version},
        {QStringLiteral("format_version"), Report::JsonFormatVersion},
        {QStringLiteral("started_at"), Report::IsoTime(total.startedAt)},
        {QStringLiteral("ended_at"), Report::IsoTime(total.endedAt)},
    };
}

JUnit::Case CaseOf(const TextResult& result, const QString& port) {
    JUnit::Case testCase;
    testCase.name = JUnit::CaseName(result.number, result.text);
    testCase.className = port;
    testCase.seconds = Seconds(result);
    // The levels as the JSON report gives them, so that a dashboard reads the same numbers: in the case's
    // output, which every reader takes, where properties inside a case are refused by some.
    const QJsonObject json = Report::TextJson(result);
    QStringList levels;
    for (const char* name : {"voiced_ms", "peak_dbfs", "rms_dbfs"}) {
        const QJsonValue value = json.value(QLatin1String(name));
        // Levels that were not measured are null in the JSON and skipped, so a text without them
        // leaves the output empty.
        if (value.isDouble()) {
            levels << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value.toDouble());
        }
    }
    testCase.systemOut = levels.join(u'\n');
    if (result.outcome == Outcome::NotSent) {
        // Never tried: nothing is known of the card from it.
        testCase.skipped = Wording::Reason(result);
    } else if (result.outcome != Outcome::Spoken) {
        const QString reason = Wording::Reason(result);
        // A text of round 1 is numbered by its index alone, one of a later round as "2.3".
        testCase.failure =
            JUnit::Failure{Wording::OutcomeName(result.outcome), reason,
                           Report::TextLine(result, result.round > 1), result.outcome == Outcome::Unheard};
    }
    return testCase;
}

TextRow RowOf(const TextResult& result, const QDateTime& start) {
    TextRow row;
    row.number = result.number;
    row.round = result.round;
    row.text = result.text;
    const QJsonObject json = Report::TextJson(result);
    const QJsonValue bytes = json.value(QStringLiteral("bytes"));
    if (!bytes.isNull()) {
        row.bytes = qint64(bytes.toDouble());
    }
    row.outcome = Wording::OutcomeName(result.outcome);
    row.reason = Wording::Reason(result);
    if (result.sentMs) {
        // sentMs counts from start: 2250 with a start of 09:15:00.000 gives 09:15:02.250.
        row.sentAt = start.addMSecs(*result.sentMs);
    }
    row.replies = QString::fromUtf8(
        QJsonDocument(json.value(QStringLiteral("replies")).toArray()).toJson(QJsonDocument::Compact));
    row.oMs = result.doneMs;
    // Peak and RMS are read back from the JSON, already rounded to a tenth, so the records match
    // the report.
    if (result.heard) {
        row.voicedMs = result.heard->levels.voicedMs;
        row.peakDbfs = json.value(QStringLiteral("peak_dbfs")).toDouble();
        row.rmsDbfs = json.value(QStringLiteral("rms_dbfs")).toDouble();
    }
    return row;
}

CardSummaryRow SummaryRowOf(const RunSummary& summary, const QJsonObject& summaryJson) {
    CardSummaryRow row;
    row.passed = summary.texts > 0 && summary.spoken == summary.texts;
    // Status 3 also stands for a port that would not open; asking for unheard texts as well keeps
    // such a card at false.
    if (CardStatus(summary) == 3 && summary.unheard > 0) {
        // Only texts the station could not hear kept it from passing: neither passed nor failed.
        row.passed = std::nullopt;
    }
    row.texts = summary.texts;
    row.spoken = summary.spoken;
    row.stopped = Wording::StopName(summary.stopped);
    row.summary = QString::fromUtf8(QJsonDocument(summaryJson).toJson(QJsonDocument::Compact));
    if (summary.endedAt.isValid()) {
        row.endedAt = summary.endedAt;
    }
    return row;
}

} // namespace StationReport
