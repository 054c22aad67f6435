/*
 * Turns an already computed overview into text for standard output, in two forms. Table builds
 * each section as rows of strings, header row first, and hands them to Columns for padding; text
 * from the records goes through Visible before that, so its escapes count towards the widths. Csv
 * joins the figures with commas and leaves a field empty where there is no value. Both only build
 * and return a string, so writing it out is up to the caller.
 */
#include "boardprint.h"

#include "boardhtml.h"

#include <QStringList>

#include <algorithm>

namespace {

// The placeholder is for the table alone: Csv leaves the field empty for the same missing station,
// so a script can't take it for a name.
QString StationName(const std::optional<QString>& station) {
    return station.value_or(QStringLiteral("(no station)"));
}

// Control characters from the records never reach a terminal as they are.
QString Visible(const QString& text) {
    QString out;
    for (const QChar c : text) {
        // Covers the control codes below 0x20, DEL and the range 0x80 to 0x9f. An escape character
        // comes out as the four characters \x1b, a newline as \x0a, so a name can't split its row
        // either.
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0)) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        } else {
            out += c;
        }
    }
    return out;
}

// Columns padded to their widest cell; the first left-aligned, the rest right-aligned.
QString Columns(const QList<QStringList>& rows, int leftAligned = 1) {
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            // The list of widths grows with the longest row seen so far, so rows may differ in
            // length and widths.at(i) below is valid for every cell.
            if (widths.size() <= i) {
                widths << 0;
            }
            widths[i] = std::max(widths[i], row.at(i).size());
        }
    }
    QString out;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // With widths 7 and 5, the cells "A1" and "12" become "A1" plus five spaces and three
            // spaces plus "12".
            cells << (i < leftAligned ? row.at(i).leftJustified(widths.at(i))
                                      : row.at(i).rightJustified(widths.at(i)));
        }
        // Trimming drops the padding after the last cell, which would otherwise leave spaces at
        // the line's end when that column is left-aligned.
        out += cells.join(QStringLiteral("  ")).trimmed() + u'\n';
    }
    return out;
}

QString CsvField(const QString& text) {
    // A comma, quote or line break in a bare field would shift or split the row, so such text is
    // quoted and its inner quotes doubled: a "b", c becomes "a ""b"", c". Other text goes out
    // unchanged.
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        QString quoted = text;
        quoted.replace(u'"', QStringLiteral("\"\""));
        return u'"' + quoted + u'"';
    }
    return text;
}

QString Fraction(std::optional<double> value) {
    // Six significant digits, so two thirds prints as 0.666667. QString::number ignores the locale
    // and writes a point, never a decimal comma that would split the field. No value gives an
    // empty field, distinct from 0.
    return value ? QString::number(*value, 'g', 6) : QString();
}

} // namespace

namespace BoardPrint {

QString Table(const RecordPeriod& period, const RecordOverview& overview) {
    // The three values go into one arg call, which replaces all markers in a single pass; a
    // station name that itself holds %1 is therefore printed as it stands.
    QString out =
        QStringLiteral("Stations, %1 to %2%3\n")
            .arg(period.from.toString(Qt::ISODate), period.to.toString(Qt::ISODate),
                 period.station ? QStringLiteral(", station ") + Visible(*period.station) : QString());
    if (overview.stations.isEmpty()) {
        out += QStringLiteral("No tests in this period.\n");
    } else {
        QList<QStringList> rows{{QStringLiteral("station"), QStringLiteral("cards"),
                                 QStringLiteral("first-pass"), QStringLiteral("final"),
                                 QStringLiteral("texts"), QStringLiteral("spoken"),
                                 QStringLiteral("median O ms"), QStringLiteral("silent")}};
        // The header above and these cells must keep the same order, since Columns matches them by
        // position alone. A missing silent count shows as a dash, so it can't be read as zero.
        for (const StationFigures& station : overview.stations) {
            rows << QStringList{Visible(StationName(station.station)),
                                QString::number(station.cards),
                                BoardHtml::Percent(station.FirstPassYield()),
                                BoardHtml::Percent(station.FinalYield()),
                                QString::number(station.texts),
                                QString::number(station.spoken),
                                BoardHtml::Whole(station.medianOMs),
                                station.silent ? QString::number(*station.silent) : QStringLiteral("–")};
        }
        out += Columns(rows);
    }
    // This section and the next depend only on their own lists, and each is left out, heading
    // included, when its list is empty.
    if (!overview.causes.isEmpty()) {
        out += QStringLiteral("\nWhy texts failed\n");
        QList<QStringList> rows{
            {QStringLiteral("outcome"), QStringLiteral("reason"), QStringLiteral("texts")}};
        for (const FailureCause& cause : overview.causes) {
            rows << QStringList{Visible(cause.outcome), Visible(cause.reason), QString::number(cause.texts)};
        }
        // Outcome and reason are both text, so two columns align left and only the count aligns
        // right.
        out += Columns(rows, 2);
    }
    if (!overview.failures.isEmpty()) {
        out += QStringLiteral("\nLatest failed tests\n");
        QList<QStringList> rows{{QStringLiteral("when"), QStringLiteral("serial"), QStringLiteral("station"),
                                 QStringLiteral("port"), QStringLiteral("outcome"),
                                 QStringLiteral("reason")}};
        for (const FailedTest& failed : overview.failures) {
            rows << QStringList{BoardHtml::Time(failed.when),
                                Visible(failed.serial.isEmpty() ? QStringLiteral("(none)") : failed.serial),
                                Visible(StationName(failed.station)),
                                Visible(failed.port),
                                Visible(failed.outcome),
                                Visible(failed.reason)};
        }
        // All six columns are text, so none is right-aligned.
        out += Columns(rows, 6);
    }
    return out;
}

QString Csv(const RecordOverview& overview) {
    QString out =
        QStringLiteral("station,cards,passed,first_passed,first_pass_yield,final_yield,texts,spoken,"
                       "median_o_ms,silent\n");
    for (const StationFigures& station : overview.stations) {
        // The order must match the header line above. Only the station needs CsvField, as the
        // other fields are numbers or empty. The passed counts stand beside the yields here, while
        // the table shows the yields alone.
        out += QStringList{station.station ? CsvField(*station.station) : QString(),
                           QString::number(station.cards),
                           QString::number(station.finalPassed),
                           QString::number(station.firstPassed),
                           Fraction(station.FirstPassYield()),
                           Fraction(station.FinalYield()),
                           QString::number(station.texts),
                           QString::number(station.spoken),
                           station.medianOMs ? QString::number(*station.medianOMs, 'g', 10) : QString(),
                           station.silent ? QString::number(*station.silent) : QString()}
                   .join(u',') +
               u'\n';
    }
    return out;
}

} // namespace BoardPrint
