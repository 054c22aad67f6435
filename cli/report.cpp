/*
 * Turns text results and run summaries into plain lines or JSON objects; it writes nothing itself
 * and keeps no state. Both forms take their reasons and outcome names from Wording. A text's plain
 * line is built in two halves, a head that stays whole and the text, so that FitColumns can
 * shorten the text alone. Texts, ports and card ids go through Printable in plain lines but stay
 * as they are in JSON. Measured times and levels that are missing are null in JSON and left out of
 * a plain line.
 */
#include "report.h"

#include "cardreplies.h"
#include "printable.h"
#include "wording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>
#include <cstdlib>

namespace {

QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString Texts(qint64 count) {
    return Wording::Counted(count, QStringLiteral("text"), QStringLiteral("texts"));
}

// Columns a character takes on a terminal: 2 for the wide East Asian ranges, 0 for combining marks.
int Columns(char32_t point) {
    // Marks are tested first because some lie inside the wide ranges: U+3099, a combining mark,
    // falls in 0x2E80 to 0xA4CF and would otherwise count 2.
    if (QChar::category(point) == QChar::Mark_NonSpacing || QChar::category(point) == QChar::Mark_Enclosing) {
        return 0;
    }
    const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
                      (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                      (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
                      (point >= 0xFFE0 && point <= 0xFFE6) || (point >= 0x1F300 && point <= 0x1F64F) ||
                      (point >= 0x1F900 && point <= 0x1F9FF) || (point >= 0x20000 && point <= 0x3FFFD);
    return wide ? 2 : 1;
}

QJsonValue OptionalMs(const std::optional<qint64>& ms) {
    return ms ? QJsonValue(double(*ms)) : QJsonValue(QJsonValue::Null);
}

// The keys depend on the kind, so a reader must look at "kind" first; null means the text was not
// refused.
QJsonValue Refusal(const TextResult& result) {
    const std::optional<TextRefusal>& refusal = result.refusal;
    if (!refusal) {
        return QJsonValue(QJsonValue::Null);
    }
    // This comes before the switch because a line cut while reading is reported as too long with
    // no size, whatever kind the refusal holds.
    if (result.cutAfterBytes) {
        // Its size is unknown: only the start of the line was read into memory.
        return QJsonObject{
            {QStringLiteral("kind"), QStringLiteral("too-long")},
            {QStringLiteral("bytes"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("max_bytes"), double(refusal->maxBytes)},
            {QStringLiteral("cut_after_bytes"), double(*result.cutAfterBytes)},
        };
    }
    QJsonObject object;
    switch (refusal->kind) {
    case TextRefusal::Kind::Unencodable:
        object[QStringLiteral("kind")] = QStringLiteral("unencodable");
        object[QStringLiteral("characters")] = QJsonArray::fromStringList(refusal->characters);
        object[QStringLiteral("more_characters")] = double(refusal->moreCharacters);
        break;
    case TextRefusal::Kind::TooLong:
        object[QStringLiteral("kind")] = QStringLiteral("too-long");
        object[QStringLiteral("bytes")] = double(refusal->bytes);
        object[QStringLiteral("max_bytes")] = double(refusal->maxBytes);
        break;
    case TextRefusal::Kind::HoldsNul:
        object[QStringLiteral("kind")] = QStringLiteral("holds-nul");
        // nulAt counts from 0 and the report from 1: a NUL at the very start is character 1.
        object[QStringLiteral("character")] = double(refusal->nulAt + 1);
        break;
    case TextRefusal::Kind::QueueFull:
        object[QStringLiteral("kind")] = QStringLiteral("queue-full");
        break;
    }
    return object;
}

// How many bytes the text takes, or 0 when there is no count to give. A text that is too long has
// its size in the refusal, not in result.bytes. Callers treat 0 as nothing to tell: TextLineParts
// leaves the count out and TextJson gives null.
qsizetype ByteCount(const TextResult& result) {
    if (result.cutAfterBytes) {
        return 0;
    }
    if (result.refusal && result.refusal->kind == TextRefusal::Kind::TooLong) {
        return result.refusal->bytes;
    }
    return result.bytes.size();
}

// Levels to a tenth of a decibel: finer says nothing about a microphone next to a card.
QJsonValue Decibels(const std::optional<Heard>& heard, double SoundLevels::*level) {
    if (!heard) {
        return QJsonValue(QJsonValue::Null);
    }
    // level picks the field, so one function serves peak and RMS. -23.456 becomes -234.56, rounds
    // to -235 and is given as -23.5.
    return std::round(heard->levels.*level * 10.0) / 10.0;
}

QString Seconds(qint64 ms) {
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

} // namespace

namespace Report {

// "+00:00" included, never "Z".
QJsonValue IsoTime(const QDateTime& time) {
    if (!time.isValid()) {
        return QJsonValue(QJsonValue::Null);
    }
    // The offset is read from the converted time, so it is the one in force at that moment,
    // daylight saving included.
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is put in separately, since dividing a negative offset would give negative parts:
    // -12600 s becomes 210 minutes, then 3 and 30, printed "-03:30".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1%2:%3")
               .arg(QLatin1Char(offset < 0 ? '-' : '+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// The line up to the text, and the text.
std::pair<QString, QString> TextLineParts(const TextResult& result, bool rounds) {
    // The parts are joined in the order they are added, and one that has nothing to say is left
    // out together with its comma.
    QStringList parts;
    if (result.firstReplyMs) {
        parts << QStringLiteral("reply after %1 ms").arg(*result.firstReplyMs);
    }
    if (result.doneMs) {
        parts << QStringLiteral("\"O\" after %1 ms").arg(*result.doneMs);
    }
    if (result.heard) {
        parts << Wording::Levels(result.heard->levels);
    }
    // The reason names the characters GBK lacks, which may be controls themselves.
    const QString reason = Printable(Wording::Reason(result));
    if (!reason.isEmpty()) {
        parts << reason;
    }
    if (ByteCount(result) > 0) {
        parts << Wording::Counted(ByteCount(result), QStringLiteral("byte"), QStringLiteral("bytes"));
    }
    for (const Reply& reply : result.replies) {
        if (!CardReply::IsUsual(reply.bytes)) {
            parts << QStringLiteral("card sent %1 \"%2\" after %3 ms")
                         .arg(QString::fromLatin1(reply.bytes.toHex(' ').toUpper()),
                              Wording::ReplyText(reply.bytes))
                         .arg(reply.afterMs);
        }
    }
    if (result.moreReplyBytes > 0) {
        parts << QStringLiteral("and %1 more from the card")
                     .arg(Wording::Counted(result.moreReplyBytes, QStringLiteral("byte"),
                                           QStringLiteral("bytes")));
    }
    // Index 3 in round 2 is "2.3"; without rounds it is just "3".
    const QString number =
        rounds ? QStringLiteral("%1.%2").arg(result.round).arg(result.index) : QString::number(result.index);
    // One arg call fills the three places at once, so a percent sign and digit in a reason are not
    // taken for a place still to fill. The ellipsis shows that the text went on past what was
    // read.
    return {QStringLiteral("%1 %2: %3: ")
                .arg(number, Wording::OutcomeName(result.outcome), parts.join(QStringLiteral(", "))),
            Printable(result.text) + (result.cutAfterBytes ? QStringLiteral("…") : QString())};
}

int Width(const QList<uint>& points, qsizetype count) {
    int width = 0;
    for (qsizetype i = 0; i < count; ++i) {
        width += Columns(points.at(i));
    }
    return width;
}

} // namespace

QString TextLine(const TextResult& result, bool rounds) {
    const auto [head, text] = TextLineParts(result, rounds);
    return head + text;
}

// The port joins the head, so its width is taken from the room left for the text and it is never
// cut itself.
QString FitTextLine(const QString& port, const TextResult& result, bool rounds, int columns) {
    const auto [head, text] = TextLineParts(result, rounds);
    return FitColumns(port.isEmpty() ? head : PortPrefix(port) + head, text, columns);
}

QString PortPrefix(const QString& port) {
    return Printable(port) + QStringLiteral(": ");
}

// StationReport reads "bytes", "replies" and the level fields back from this object by name, so a
// key renamed here must change there too. ReportPrinter adds the port, station, card id and end
// time. The text goes in without Printable, since JSON does its own escaping.
QJsonObject TextJson(const TextResult& result) {
    QJsonArray replies;
    for (const Reply& reply : result.replies) {
        replies.append(QJsonObject{
            {QStringLiteral("after_ms"), double(reply.afterMs)},
            {QStringLiteral("hex"), QString::fromLatin1(reply.bytes.toHex().toUpper())},
            {QStringLiteral("text"), Wording::ReplyText(reply.bytes)},
        });
    }
    const QString reason = Wording::Reason(result);
    const qsizetype bytes = ByteCount(result);
    // The count is taken only from a Discarded failure; otherwise it is 0, which becomes null
    // below.
    const qint64 unsent = result.sendFailure && result.sendFailure->kind == SendFailure::Kind::Discarded
                              ? result.sendFailure->unsentBytes
                              : 0;
    // The time-out is given only for a text that was sent: without sentMs, timeout_ms is null
    // whatever result.timeoutMs holds.
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("text")},
        {QStringLiteral("number"), result.number},
        {QStringLiteral("round"), result.round},
        {QStringLiteral("index"), result.index},
        {QStringLiteral("text"), result.text},
        {QStringLiteral("bytes"), bytes > 0 ? QJsonValue(double(bytes)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("outcome"), Wording::OutcomeName(result.outcome)},
        {QStringLiteral("reason"), reason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reason)},
        {QStringLiteral("timeout_ms"),
         result.sentMs ? QJsonValue(double(result.timeoutMs)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("sent_ms"), OptionalMs(result.sentMs)},
        {QStringLiteral("first_reply_ms"), OptionalMs(result.firstReplyMs)},
        {QStringLiteral("o_ms"), OptionalMs(result.doneMs)},
        {QStringLiteral("replies"), replies},
        {QStringLiteral("more_reply_bytes"), double(result.moreReplyBytes)},
        {QStringLiteral("more_replies"), result.moreReplies},
        {QStringLiteral("unsent_bytes"), unsent ? QJsonValue(double(unsent)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("refusal"), Refusal(result)},
        {QStringLiteral("voiced_ms"),
         result.heard ? QJsonValue(double(result.heard->levels.voicedMs)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("peak_dbfs"), Decibels(result.heard, &SoundLevels::peakDbfs)},
        {QStringLiteral("rms_dbfs"), Decibels(result.heard, &SoundLevels::rmsDbfs)},
    };
}

// Serves one card's summary and the total over many, so a change here shows in both lines. The
// first five counts appear even at 0, which keeps the start of the line in one form.
QString OutcomeCounts(const RunSummary& summary) {
    QString line = QStringLiteral("%1 spoken, %2 refused, %3 timeout, %4 line-lost, %5 not-sent")
                       .arg(summary.spoken)
                       .arg(summary.refused)
                       .arg(summary.timeout)
                       .arg(summary.lineLost)
                       .arg(summary.notSent);
    if (summary.interrupted > 0) {
        line += QStringLiteral(", %1 interrupted").arg(summary.interrupted);
    }
    if (summary.silent > 0) {
        line += QStringLiteral(", %1 silent").arg(summary.silent);
    }
    if (summary.unheard > 0) {
        line += QStringLiteral(", %1 unheard").arg(summary.unheard);
    }
    const auto median = summary.doneMs.Percentile(50);
    const auto p99 = summary.doneMs.Percentile(99);
    if (median && p99) {
        line += QStringLiteral("; send to \"O\" median %1 ms, p99 %2 ms").arg(*median).arg(*p99);
    }
    return line;
}

QString SummaryLine(const RunSummary& summary) {
    QString line = QStringLiteral("summary: %1").arg(Texts(summary.texts));
    if (summary.rounds > 1) {
        line += QStringLiteral(" in %1 of %2 rounds").arg(summary.roundsStarted).arg(summary.rounds);
    }
    line += QStringLiteral(", ") + OutcomeCounts(summary);
    switch (summary.stopped) {
    case StopReason::Finished:
        line += QStringLiteral("; finished in %1").arg(Seconds(summary.elapsedMs));
        break;
    case StopReason::Signal:
        line += QStringLiteral("; stopped by %1 after %2")
                    .arg(Wording::SignalName(summary.signalNumber), Seconds(summary.elapsedMs));
        break;
    case StopReason::Timeout:
    case StopReason::LineLost:
    case StopReason::NoDone:
    case StopReason::ReopenFailed:
    case StopReason::FailFast:
    case StopReason::OpenFailed:
        line += QStringLiteral("; stopped (%1) after %2")
                    .arg(Wording::StopName(summary.stopped), Seconds(summary.elapsedMs));
        break;
    }
    line += QStringLiteral("; port %1").arg(Printable(summary.port));
    // The device is named only when it differs from the port, so a port given by its device path
    // is not shown twice.
    if (!summary.device.isEmpty() && summary.device != summary.port) {
        line += QStringLiteral(" (%1)").arg(Printable(summary.device));
    }
    if (!summary.cardId.isEmpty()) {
        line += QStringLiteral(", card %1").arg(Printable(summary.cardId));
    }
    // IsoTime gives a JSON value; toString turns its null into an empty text, so a time that is
    // not valid leaves a gap here.
    line +=
        QStringLiteral(", speechcard-cli %1, %2 to %3")
            .arg(summary.version, IsoTime(summary.startedAt).toString(), IsoTime(summary.endedAt).toString());
    return line;
}

// The caller decides exitStatus, since the program's status may differ from the card's. The counts
// stay numbers even at 0, while percentiles, signal, stop reason, port, device and card id are
// null when there is nothing to give.
QJsonObject SummaryJson(const RunSummary& summary, int exitStatus) {
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("summary")},
        {QStringLiteral("texts"), summary.texts},
        {QStringLiteral("rounds"), summary.rounds},
        {QStringLiteral("rounds_started"), summary.roundsStarted},
        {QStringLiteral("spoken"), summary.spoken},
        {QStringLiteral("refused"), summary.refused},
        {QStringLiteral("timeout"), summary.timeout},
        {QStringLiteral("line_lost"), summary.lineLost},
        {QStringLiteral("not_sent"), summary.notSent},
        {QStringLiteral("interrupted"), summary.interrupted},
        {QStringLiteral("silent"), summary.silent},
        {QStringLiteral("unheard"), summary.unheard},
        {QStringLiteral("ok"), summary.ok},
        {QStringLiteral("o_median_ms"), OptionalMs(summary.doneMs.Percentile(50))},
        {QStringLiteral("o_p99_ms"), OptionalMs(summary.doneMs.Percentile(99))},
        {QStringLiteral("stopped"), Wording::StopName(summary.stopped)},
        {QStringLiteral("signal"), summary.signalNumber != 0
                                       ? QJsonValue(Wording::SignalName(summary.signalNumber))
                                       : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("stop_reason"),
         summary.stopMessage.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(summary.stopMessage)},
        {QStringLiteral("elapsed_ms"), double(summary.elapsedMs)},
        {QStringLiteral("exit_status"), exitStatus},
        {QStringLiteral("port"), OrNull(summary.port)},
        {QStringLiteral("device"), OrNull(summary.device)},
        {QStringLiteral("card_id"), OrNull(summary.cardId)},
        {QStringLiteral("version"), summary.version},
        {QStringLiteral("format_version"), JsonFormatVersion},
        {QStringLiteral("started_at"), IsoTime(summary.startedAt)},
        {QStringLiteral("ended_at"), IsoTime(summary.endedAt)},
    };
}

QString CheckSummaryLine(const RunSummary& summary) {
    return QStringLiteral("check: %1, %2 ok, %3 refused")
        .arg(Texts(summary.texts))
        .arg(summary.ok)
        .arg(summary.refused);
}

QString FitColumns(const QString& head, const QString& tail, int columns) {
    // Code points, not UTF-16 units: a character outside the basic plane is counted once and never
    // cut in half.
    const QList<uint> kept = head.toUcs4();
    const QList<uint> points = tail.toUcs4();
    // Negative when the head alone is wider than columns; the loop then runs down to keep 0 and
    // only the note follows the head.
    const int room = columns - Width(kept, kept.size());
    if (columns <= 0 || Width(points, points.size()) <= room) {
        return head + tail;
    }
    // The note takes its own room, so the count's width counts; with no room left the head stays whole.
    for (qsizetype keep = points.size(); keep >= 0; --keep) {
        // Eight wide characters take 16 columns; with room for 10, keep 3 needs 6 + 6 = 12 and
        // keep 2 needs 4 + 6 = 10, so two stay and the note reads " …(+6)". The note's characters
        // take one column each, so its size is its width. keep 0 ends the search even when the
        // note does not fit.
        const QString note = QStringLiteral(" …(+%1)").arg(points.size() - keep);
        if (Width(points, keep) + int(note.size()) <= room || keep == 0) {
            return head + QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), keep) +
                   note;
        }
    }
    return head + tail;
}

QJsonObject ErrorJson(const QString& kind, const QString& reason, int exitStatus) {
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("error")},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("exit_status"), exitStatus},
    };
}

QByteArray JsonLine(const QJsonObject& object) {
    // The compact form has no line breaks of its own and those inside strings are escaped, so the
    // one added here is the only one.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace Report
