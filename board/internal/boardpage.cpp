/*
 * Builds whole HTML pages as UTF-8 bytes from figures already read: the overview, a card's tests,
 * and a plain problem page. Overview and Card put the state notes first, then sections made by
 * small helpers, and hand the result to Document, which wraps it in the shared frame. Most helpers
 * return finished markup and escape plain text as they join it, so text must be escaped once and
 * markup never again. StationName, Optional and Decibels are the exception: they return plain text
 * for the caller to escape. Nothing is kept between calls.
 */
#include "boardpage.h"

#include "boardcharts.h"
#include "boardhtml.h"
#include "boardrequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using BoardHtml::Escaped;

namespace {

// Texts are joined into the page, never arg()ed after one from the records: a "%1" in a text must stay.
QString Cell(const QString& className, const QString& text) {
    // className is joined in as it is, so it must be a fixed name from this code and not text from
    // the records.
    return QStringLiteral("<td class=\"") + className + QStringLiteral("\">") + Escaped(text) +
           QStringLiteral("</td>");
}

QString Head(const QString& text) {
    return QStringLiteral("<th scope=\"col\">") + Escaped(text) + QStringLiteral("</th>");
}

QString Heading(const QString& text) {
    return QStringLiteral("<h2>") + Escaped(text) + QStringLiteral("</h2>");
}

// Returns plain text: Cell escapes it, and callers that join it themselves must do so.
QString StationName(const Words& words, const std::optional<QString>& station) {
    return station ? *station : words.noStation;
}

// A count of 0 prints as 0; the dash stands for no value.
QString Optional(std::optional<qint64> value) {
    return value ? QString::number(*value) : QStringLiteral("–");
}

QString Decibels(std::optional<double> value) {
    return value ? QString::number(*value, 'f', 1) : QStringLiteral("–");
}

// mark: the records' state the figures were read in (RecordState::Mark), for the page's script to compare
// with what the event stream says.
QString Document(const Words& words, const QString& title, const QString& header, const QString& main,
                 const QString& mainClass, const QString& mark) {
    // title, mark and the wording are plain text and escaped here, while header, main and
    // mainClass are joined in as they are and must come ready-made. The board-away line starts
    // hidden, and the script is deferred, so it runs once the body has been parsed.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + QLatin1String(words.htmlLang) +
           QStringLiteral("\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>") +
           Escaped(title) +
           QStringLiteral("</title><link rel=\"stylesheet\" href=\"/assets/board.css\">"
                          "<link rel=\"icon\" href=\"/assets/icon.svg\" type=\"image/svg+xml\">"
                          "<script src=\"/assets/board.js\" defer></script></head><body><header>"
                          "<h1><a href=\"/\">") +
           Escaped(words.title) + QStringLiteral("</a></h1>") + header +
           QStringLiteral("<p id=\"board-away\" class=\"away\" hidden>") + Escaped(words.boardAway) +
           QStringLiteral("</p></header><main id=\"board\" data-mark=\"") + Escaped(mark) + u'"' +
           (mainClass.isEmpty() ? QString() : QStringLiteral(" class=\"") + mainClass + u'"') + u'>' + main +
           QStringLiteral("</main></body></html>\n");
}

// The records' state above the figures: why they cannot be read and since when, and whether what
// follows is what was read before.
template <typename Answer> QString StateNotes(const Words& words, const Answer& answer) {
    // Both notes can appear at once: records that cannot be read now, with figures from an earlier
    // reading below. With no figures and no stale mark, nothing is said about a reading time.
    QString notes;
    if (!answer.state.readable) {
        // One arg() call with both values fills the wording in a single pass, so a %1 or %2 inside
        // the reason stays as it is. Escaping comes last and covers wording and values together.
        notes += QStringLiteral("<p id=\"unreadable\" class=\"unreadable\" role=\"alert\">") +
                 Escaped(words.unreadable.arg(BoardHtml::Time(answer.state.unreadableSince),
                                              answer.state.reason)) +
                 QStringLiteral("</p>");
    }
    if (answer.stale) {
        notes += QStringLiteral("<p id=\"stale\" class=\"stale-note\">") +
                 Escaped(words.stale.arg(BoardHtml::Time(answer.asOf))) + QStringLiteral("</p>");
    } else if (answer.figures) {
        notes += QStringLiteral("<p class=\"read-at\">") +
                 Escaped(words.updated.arg(BoardHtml::Time(answer.asOf))) + QStringLiteral("</p>");
    }
    return notes;
}

// A GET form to / puts the choice in the address as from, to and station, so the shown period can
// be reloaded or bookmarked. No station leaves the field empty, and the placeholder shows.
QString PeriodForm(const Words& words, const RecordPeriod& period, const QList<StationFigures>& stations) {
    QString form =
        QStringLiteral("<form id=\"period\" method=\"get\" action=\"/\"><label>") + Escaped(words.from) +
        QStringLiteral(" <input type=\"date\" name=\"from\" value=\"") + period.from.toString(Qt::ISODate) +
        QStringLiteral("\"></label><label>") + Escaped(words.to) +
        QStringLiteral(" <input type=\"date\" name=\"to\" value=\"") + period.to.toString(Qt::ISODate) +
        QStringLiteral("\"></label><label>") + Escaped(words.station) +
        QStringLiteral(" <input type=\"text\" name=\"station\" list=\"station-names\" placeholder=\"") +
        Escaped(words.anyStation) + QStringLiteral("\" value=\"") +
        Escaped(period.station.value_or(QString())) +
        QStringLiteral("\"></label><datalist id=\"station-names\">");
    // Only suggestions for the text field, taken from the stations in the figures; any other name
    // can still be typed. A station without a name has nothing to suggest and is skipped.
    for (const StationFigures& station : stations) {
        if (station.station) {
            form += QStringLiteral("<option value=\"") + Escaped(*station.station) + QStringLiteral("\">");
        }
    }
    return form + QStringLiteral("</datalist><button type=\"submit\">") + Escaped(words.show) +
           QStringLiteral("</button></form>");
}

QString StationsTable(const Words& words, const QList<StationFigures>& stations) {
    if (stations.isEmpty()) {
        return QStringLiteral("<p id=\"no-tests\" class=\"empty\">") + Escaped(words.noTests) +
               QStringLiteral("</p>");
    }
    // The silent column appears once a station has a count, even 0. The head and each row test
    // this same flag, which keeps the cells under their heads; a station without a count then gets
    // a dash.
    bool listened = false;
    for (const StationFigures& station : stations) {
        listened = listened || station.silent.has_value();
    }
    QString table = QStringLiteral("<table id=\"stations\"><thead><tr>") + Head(words.station) +
                    Head(words.cards) + Head(words.firstPassYield) + Head(words.finalYield) +
                    Head(words.texts) + Head(words.spoken) + Head(words.medianO + QStringLiteral(" (ms)")) +
                    (listened ? Head(words.silent) : QString()) + QStringLiteral("</tr></thead><tbody>");
    // Yields come as optional fractions and show a dash when there is none; a median of 412.5 ms
    // is rounded to 413.
    for (const StationFigures& station : stations) {
        table += QStringLiteral("<tr><th scope=\"row\" class=\"station\">") +
                 Escaped(StationName(words, station.station)) + QStringLiteral("</th>") +
                 Cell(QStringLiteral("cards"), QString::number(station.cards)) +
                 Cell(QStringLiteral("first-pass"), BoardHtml::Percent(station.FirstPassYield())) +
                 Cell(QStringLiteral("final"), BoardHtml::Percent(station.FinalYield())) +
                 Cell(QStringLiteral("texts"), QString::number(station.texts)) +
                 Cell(QStringLiteral("spoken"), QString::number(station.spoken)) +
                 Cell(QStringLiteral("median-o"), BoardHtml::Whole(station.medianOMs)) +
                 (listened ? Cell(QStringLiteral("silent"), Optional(station.silent)) : QString()) +
                 QStringLiteral("</tr>");
    }
    return table + QStringLiteral("</tbody></table>");
}

QString CausesPart(const Words& words, const QList<FailureCause>& causes) {
    QString part = QStringLiteral("<section id=\"causes-section\">") + Heading(words.causes);
    // Returns before the chart is drawn, so an empty list gives a sentence instead of an empty svg
    // and a bare table head.
    if (causes.isEmpty()) {
        return part + QStringLiteral("<p class=\"empty\">") + Escaped(words.noCauses) +
               QStringLiteral("</p></section>");
    }
    // The chart and the table take the same list in the same order, so bar and row match. The
    // table has the full reason, which the chart may cut.
    part += BoardCharts::Causes(causes, words);
    part += QStringLiteral("<table id=\"causes\"><thead><tr>") + Head(words.outcome) + Head(words.reason) +
            Head(words.count) + QStringLiteral("</tr></thead><tbody>");
    for (const FailureCause& cause : causes) {
        part += QStringLiteral("<tr>") + Cell(QStringLiteral("outcome"), cause.outcome) +
                Cell(QStringLiteral("reason"), cause.reason) +
                Cell(QStringLiteral("count"), QString::number(cause.texts)) + QStringLiteral("</tr>");
    }
    return part + QStringLiteral("</tbody></table></section>");
}

QString HoursPart(const Words& words, const QList<HourYield>& hours) {
    QString part = QStringLiteral("<section id=\"hourly-section\">") + Heading(words.hourly);
    // Without hours the chart would be a grid with no bars, so a sentence takes its place.
    if (hours.isEmpty()) {
        return part + QStringLiteral("<p class=\"empty\">") + Escaped(words.noTests) +
               QStringLiteral("</p></section>");
    }
    return part + BoardCharts::HourlyYield(hours, words) + QStringLiteral("</section>");
}

// A test without a serial gets wording and no link, since the link is built from the serial.
QString SerialCell(const Words& words, const QString& serial) {
    if (serial.isEmpty()) {
        return Cell(QStringLiteral("serial"), words.noSerial);
    }
    // Two layers: EncodedSerial is for the path, and Escaped for the attribute around it. The
    // visible text is the serial itself, only escaped.
    return QStringLiteral("<td class=\"serial\"><a href=\"/card/") +
           Escaped(BoardRequest::EncodedSerial(serial)) + QStringLiteral("\">") + Escaped(serial) +
           QStringLiteral("</a></td>");
}

QString FailuresPart(const Words& words, const QList<FailedTest>& failures) {
    QString part = QStringLiteral("<section id=\"failures-section\">") + Heading(words.failures);
    if (failures.isEmpty()) {
        return part + QStringLiteral("<p class=\"empty\">") + Escaped(words.noFailures) +
               QStringLiteral("</p></section>");
    }
    part += QStringLiteral("<table id=\"failures\"><thead><tr>") + Head(words.serial) + Head(words.station) +
            Head(words.port) + Head(words.outcome) + Head(words.reason) + Head(words.when) +
            QStringLiteral("</tr></thead><tbody>");
    for (const FailedTest& failed : failures) {
        part += QStringLiteral("<tr>") + SerialCell(words, failed.serial) +
                Cell(QStringLiteral("station"), StationName(words, failed.station)) +
                Cell(QStringLiteral("port"), failed.port) + Cell(QStringLiteral("outcome"), failed.outcome) +
                Cell(QStringLiteral("reason"), failed.reason) +
                Cell(QStringLiteral("when"), BoardHtml::Time(failed.when)) + QStringLiteral("</tr>");
    }
    return part + QStringLiteral("</tbody></table></section>");
}

// The replies as the records keep them ([{"after_ms": 12, "hex": "41", "text": "A"}, …]), one a line.
QString Replies(const QString& json) {
    // Text that does not parse, or is not an array, gives an empty array and so an empty cell.
    const QJsonArray replies = QJsonDocument::fromJson(json.toUtf8()).array();
    QString out;
    for (const QJsonValue& value : replies) {
        const QJsonObject reply = value.toObject();
        // Each reply adds at least its time, so out is empty only before the first one, even when
        // a reply's text is empty.
        if (!out.isEmpty()) {
            out += QStringLiteral("<br>");
        }
        // The first reply in the example above prints as "A 12 ms"; hex is not shown, and a
        // missing after_ms reads as 0.
        out += Escaped(reply.value(QStringLiteral("text")).toString()) +
               QStringLiteral(" <span class=\"ms\">") +
               Escaped(QString::number(reply.value(QStringLiteral("after_ms")).toInteger())) +
               QStringLiteral(" ms</span>");
    }
    return out;
}

// Three states: no verdict shows as running and must not be taken for failed, so the optional is
// tested before its value.
QString Verdict(const Words& words, const std::optional<bool>& passed) {
    if (!passed) {
        return QStringLiteral("<span class=\"verdict running\">") + Escaped(words.running) +
               QStringLiteral("</span>");
    }
    return *passed ? QStringLiteral("<span class=\"verdict passed\">") + Escaped(words.passed) +
                         QStringLiteral("</span>")
                   : QStringLiteral("<span class=\"verdict failed\">") + Escaped(words.failed) +
                         QStringLiteral("</span>");
}

// The facts list has the same entries for each test; stopped is written even when it is empty.
QString TestPart(const Words& words, const CardTest& test) {
    QString part =
        QStringLiteral("<section class=\"test\"><h2>") + Escaped(BoardHtml::Time(test.when)) +
        QStringLiteral(" ") + Verdict(words, test.passed) + QStringLiteral("</h2><dl class=\"facts\"><dt>") +
        Escaped(words.station) + QStringLiteral("</dt><dd class=\"station\">") +
        Escaped(StationName(words, test.station)) + QStringLiteral("</dd><dt>") + Escaped(words.port) +
        QStringLiteral("</dt><dd class=\"port\">") + Escaped(test.port) + QStringLiteral("</dd><dt>") +
        Escaped(words.programVersion) + QStringLiteral("</dt><dd class=\"version\">") +
        Escaped(test.programVersion) + QStringLiteral("</dd><dt>") + Escaped(words.stopped) +
        QStringLiteral("</dt><dd class=\"stopped\">") + Escaped(test.stopped) +
        QStringLiteral("</dd></dl><table class=\"texts\"><thead><tr>") + Head(words.number) +
        Head(words.text) + Head(words.outcome) + Head(words.reason) + Head(words.replies) +
        Head(words.oMs + QStringLiteral(" (ms)")) + Head(words.voicedMs + QStringLiteral(" (ms)")) +
        Head(words.levels + QStringLiteral(" (dBFS)")) + QStringLiteral("</tr></thead><tbody>");
    for (const CardText& text : test.texts) {
        // Text 3 shows as 3 in the first round and as 2.3 in the second, so the numbers of later
        // rounds can be told apart.
        const QString number = text.round > 1 ? QStringLiteral("%1.%2").arg(text.round).arg(text.number)
                                              : QString::number(text.number);
        // The row's class depends on the outcome word as stored, so "spoken" must match the
        // records exactly; anything else marks the row bad. With a peak of -3.2 and no rms the
        // levels read "-3.2 / –", and with neither a single dash.
        part += QStringLiteral("<tr class=\"") +
                (text.outcome == QLatin1String("spoken") ? QStringLiteral("ok") : QStringLiteral("bad")) +
                QStringLiteral("\">") + Cell(QStringLiteral("number"), number) +
                Cell(QStringLiteral("text"), text.text) + Cell(QStringLiteral("outcome"), text.outcome) +
                Cell(QStringLiteral("reason"), text.reason) + QStringLiteral("<td class=\"replies\">") +
                Replies(text.replies) + QStringLiteral("</td>") +
                Cell(QStringLiteral("o-ms"), Optional(text.oMs)) +
                Cell(QStringLiteral("voiced-ms"), Optional(text.voicedMs)) +
                Cell(QStringLiteral("levels"),
                     text.peakDbfs || text.rmsDbfs
                         ? Decibels(text.peakDbfs) + QStringLiteral(" / ") + Decibels(text.rmsDbfs)
                         : QStringLiteral("–")) +
                QStringLiteral("</tr>");
    }
    return part + QStringLiteral("</tbody></table></section>");
}

} // namespace

namespace BoardPage {

QByteArray Overview(const Words& words, const RecordPeriod& period, const OverviewAnswer& answer) {
    // The period form needs a station list even when there are no figures, so it then gets an
    // empty one and offers no suggestions.
    const QList<StationFigures> stations =
        answer.figures ? answer.figures->stations : QList<StationFigures>();
    QString main = StateNotes(words, answer);
    if (answer.figures) {
        main += QStringLiteral("<section id=\"stations-section\">") + Heading(words.stations) +
                StationsTable(words, answer.figures->stations) +
                QStringLiteral("</section><div class=\"charts\">") +
                CausesPart(words, answer.figures->causes) + HoursPart(words, answer.figures->hours) +
                QStringLiteral("</div>") + FailuresPart(words, answer.figures->failures);
    }
    // The title goes in as plain text, the form as markup. The stale class marks the whole main
    // part, and the mark comes from the same answer as the figures, so the two belong together.
    return Document(words, words.title, PeriodForm(words, period, stations), main,
                    answer.stale ? QStringLiteral("stale") : QString(), answer.state.Mark())
        .toUtf8();
}

QByteArray Card(const Words& words, const QString& serial, const CardAnswer& answer) {
    QString main = StateNotes(words, answer) + QStringLiteral("<h2 id=\"card-serial\">") +
                   Escaped(words.card) + QStringLiteral(" <span class=\"serial\">") + Escaped(serial) +
                   QStringLiteral("</span></h2>");
    // No figures and an empty list differ: the first leaves only the state notes and the serial,
    // while the second means the card has no tests, and the page says so.
    if (answer.figures) {
        if (answer.figures->isEmpty()) {
            main += QStringLiteral("<p id=\"no-card-tests\" class=\"empty\">") + Escaped(words.noCardTests) +
                    QStringLiteral("</p>");
        } else {
            main += QStringLiteral("<p class=\"note\">") + Escaped(words.cardTests) + QStringLiteral("</p>");
        }
        for (const CardTest& test : *answer.figures) {
            main += TestPart(words, test);
        }
    }
    const QString header =
        QStringLiteral("<p class=\"back\"><a href=\"/\">") + Escaped(words.back) + QStringLiteral("</a></p>");
    // The serial is left unescaped here because Document escapes the title; escaping it twice
    // would show the references themselves in the browser's tab.
    return Document(words, words.card + u' ' + serial, header, main,
                    answer.stale ? QStringLiteral("stale") : QString(), answer.state.Mark())
        .toUtf8();
}

QByteArray Problem(const Words& words, const QString& heading, const QString& reason) {
    // The heading serves as the page title too, so it is passed on below as plain text and escaped
    // a second time only for that separate place.
    const QString main = QStringLiteral("<h2 id=\"problem\">") + Escaped(heading) +
                         QStringLiteral("</h2><p id=\"reason\">") + Escaped(reason) + QStringLiteral("</p>");
    const QString header =
        QStringLiteral("<p class=\"back\"><a href=\"/\">") + Escaped(words.back) + QStringLiteral("</a></p>");
    // No mark: a refusal has no figures to keep current.
    return Document(words, heading, header, main, QString(), QString()).toUtf8();
}

} // namespace BoardPage
