#include "report.h"

#include "wording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

// Plain lines stay one line whatever the text holds.
QString OneLine(QString text) {
    return text.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
}

bool IsUsualReply(const QByteArray& bytes) {
    return bytes == "A" || bytes == "O";
}

QJsonValue OptionalMs(const std::optional<qint64>& ms) {
    return ms ? QJsonValue(double(*ms)) : QJsonValue(QJsonValue::Null);
}

QJsonValue Refusal(const std::optional<TextRefusal>& refusal) {
    if (!refusal) {
        return QJsonValue(QJsonValue::Null);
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
    case TextRefusal::Kind::QueueFull:
        object[QStringLiteral("kind")] = QStringLiteral("queue-full");
        break;
    }
    return object;
}

qsizetype ByteCount(const TextResult& result) {
    if (result.refusal && result.refusal->kind == TextRefusal::Kind::TooLong) {
        return result.refusal->bytes;
    }
    return result.bytes.size();
}

QString Seconds(qint64 ms) {
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

} // namespace

namespace Report {

QString TextLine(const TextResult& result, bool rounds) {
    QStringList parts;
    if (result.firstReplyMs) {
        parts << QStringLiteral("reply after %1 ms").arg(*result.firstReplyMs);
    }
    if (result.doneMs) {
        parts << QStringLiteral("\"O\" after %1 ms").arg(*result.doneMs);
    }
    const QString reason = Wording::Reason(result);
    if (!reason.isEmpty()) {
        parts << reason;
    }
    if (ByteCount(result) > 0) {
        parts << QStringLiteral("%1 bytes").arg(ByteCount(result));
    }
    for (const Reply& reply : result.replies) {
        if (!IsUsualReply(reply.bytes)) {
            parts << QStringLiteral("card sent %1 \"%2\" after %3 ms")
                         .arg(QString::fromLatin1(reply.bytes.toHex(' ').toUpper()),
                              Wording::ReplyText(reply.bytes))
                         .arg(reply.afterMs);
        }
    }
    const QString number =
        rounds ? QStringLiteral("%1.%2").arg(result.round).arg(result.index) : QString::number(result.index);
    return QStringLiteral("%1 %2: %3: %4")
        .arg(number, Wording::OutcomeName(result.outcome), parts.join(QStringLiteral(", ")),
             OneLine(result.text));
}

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
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("text")},
        {QStringLiteral("number"), result.number},
        {QStringLiteral("round"), result.round},
        {QStringLiteral("index"), result.index},
        {QStringLiteral("text"), result.text},
        {QStringLiteral("bytes"), bytes > 0 ? QJsonValue(double(bytes)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("outcome"), Wording::OutcomeName(result.outcome)},
        {QStringLiteral("reason"), reason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reason)},
        {QStringLiteral("timeout_ms"), double(result.timeoutMs)},
        {QStringLiteral("sent_ms"), OptionalMs(result.sentMs)},
        {QStringLiteral("first_reply_ms"), OptionalMs(result.firstReplyMs)},
        {QStringLiteral("o_ms"), OptionalMs(result.doneMs)},
        {QStringLiteral("replies"), replies},
        {QStringLiteral("refusal"), Refusal(result.refusal)},
    };
}

QString SummaryLine(const RunSummary& summary) {
    QString line = QStringLiteral("summary: %1 texts").arg(summary.texts);
    if (summary.rounds > 1) {
        line += QStringLiteral(" in %1 of %2 rounds").arg(summary.roundsStarted).arg(summary.rounds);
    }
    line += QStringLiteral(", %1 spoken, %2 refused, %3 timeout, %4 line-lost, %5 not-sent")
                .arg(summary.spoken)
                .arg(summary.refused)
                .arg(summary.timeout)
                .arg(summary.lineLost)
                .arg(summary.notSent);
    if (summary.interrupted > 0) {
        line += QStringLiteral(", %1 interrupted").arg(summary.interrupted);
    }
    const auto median = Percentile(summary.doneMs, 50);
    const auto p99 = Percentile(summary.doneMs, 99);
    if (median && p99) {
        line += QStringLiteral("; send to \"O\" median %1 ms, p99 %2 ms").arg(*median).arg(*p99);
    }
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
    return line;
}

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
        {QStringLiteral("ok"), summary.ok},
        {QStringLiteral("o_median_ms"), OptionalMs(Percentile(summary.doneMs, 50))},
        {QStringLiteral("o_p99_ms"), OptionalMs(Percentile(summary.doneMs, 99))},
        {QStringLiteral("stopped"), Wording::StopName(summary.stopped)},
        {QStringLiteral("signal"), summary.signalNumber != 0
                                       ? QJsonValue(Wording::SignalName(summary.signalNumber))
                                       : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("stop_reason"),
         summary.stopMessage.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(summary.stopMessage)},
        {QStringLiteral("elapsed_ms"), double(summary.elapsedMs)},
        {QStringLiteral("exit_status"), exitStatus},
    };
}

QString CheckSummaryLine(const RunSummary& summary) {
    return QStringLiteral("check: %1 texts, %2 ok, %3 refused")
        .arg(summary.texts)
        .arg(summary.ok)
        .arg(summary.refused);
}

QByteArray JsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace Report
