/*
 * Draws two bar charts as SVG strings, one of pass shares per hour and one of failure causes. Each
 * works out its geometry in viewBox units, appends one group per bar to a growing string and
 * closes the svg element at the end. Text from the records and the wording goes through Escaped
 * before it is joined in. Nothing is kept between calls.
 */
#include "boardcharts.h"

#include "boardhtml.h"

#include <algorithm>

using BoardHtml::Escaped;

namespace {

// One decimal place and a dot whatever the locale, as SVG coordinates need.
QString Number(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

namespace BoardCharts {

QString HourlyYield(const QList<HourYield>& hours, const Words& words) {
    // Keeps the last HoursShown entries, so the list must run from oldest to newest; std::max
    // stops a shorter list from giving a negative start.
    const QList<HourYield> shown = hours.mid(std::max<qsizetype>(0, hours.size() - HoursShown));
    constexpr double Width = 760;
    constexpr double Height = 220;
    constexpr double Top = 24;
    constexpr double Bottom = 36;
    constexpr double Left = 40;
    const double plot = Height - Top - Bottom;
    // 48 bars share 712 units, about 14.8 each; an empty list gives 0 instead of a division by
    // zero.
    const double step = shown.isEmpty() ? 0 : (Width - Left - 8) / double(shown.size());
    QString svg =
        QStringLiteral("<svg class=\"chart\" id=\"hourly-chart\" xmlns=\"http://www.w3.org/2000/svg\" "
                       "viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"%3\">")
            .arg(Width)
            .arg(Height)
            .arg(Escaped(words.hourly));
    for (const int percent : {0, 50, 100}) {
        // SVG's y grows downwards: with a plot of 160, 100% lies at 24, 50% at 104 and 0% at 184.
        const double y = Top + plot * (1 - percent / 100.0);
        svg += QStringLiteral("<line class=\"grid\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/>"
                              "<text class=\"axis\" x=\"%4\" y=\"%5\" text-anchor=\"end\">%6%</text>")
                   .arg(Left)
                   .arg(Number(y))
                   .arg(Width - 8)
                   .arg(Left - 4)
                   .arg(Number(y + 4))
                   .arg(percent);
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const HourYield& hour = shown.at(i);
        // An hour without tests counts as 0 and gets a bar of no height.
        const double fraction = hour.tests > 0 ? double(hour.passed) / hour.tests : 0;
        const double barHeight = plot * fraction;
        // The bar takes the middle 70% of its step, with 15% free on either side.
        const double x = Left + step * double(i) + step * 0.15;
        const double width = step * 0.7;
        const QString label = hour.hour.toString(QStringLiteral("HH"));
        svg += QStringLiteral("<g class=\"hour\"><title>%1 %2: %3/%4 (%5)</title>"
                              "<rect class=\"bar%6\" x=\"%7\" y=\"%8\" width=\"%9\" height=\"%10\"/>")
                   .arg(Escaped(BoardHtml::Time(hour.hour).left(13)), Escaped(words.hour))
                   .arg(hour.passed)
                   .arg(hour.tests)
                   .arg(BoardHtml::Percent(fraction), fraction < 0.9 ? QStringLiteral(" low") : QString())
                   .arg(Number(x), Number(Top + plot - barHeight), Number(width), Number(barHeight));
        svg += QStringLiteral("<text class=\"axis\" x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text></g>")
                   .arg(Number(x + width / 2), Number(Height - Bottom + 16), Escaped(label));
    }
    return svg + QStringLiteral("</svg>");
}

QString Causes(const QList<FailureCause>& causes, const Words& words) {
    constexpr double Width = 760;
    constexpr double Row = 26;
    constexpr double Label = 360;
    constexpr double BarSpace = 300;
    const double height = Row * double(causes.size()) + 8;
    qint64 total = 0;
    // Starts at 1 so that the bar length below never divides by zero.
    qint64 most = 1;
    for (const FailureCause& cause : causes) {
        total += cause.texts;
        most = std::max(most, cause.texts);
    }
    QString svg =
        QStringLiteral("<svg class=\"chart\" id=\"causes-chart\" xmlns=\"http://www.w3.org/2000/svg\" "
                       "viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"%3\">")
            .arg(Width)
            .arg(height)
            .arg(Escaped(words.causes));
    qint64 running = 0;
    for (qsizetype i = 0; i < causes.size(); ++i) {
        const FailureCause& cause = causes.at(i);
        // Causes with 6, 3 and 1 texts show running shares of 60.0%, 90.0% and 100.0%, and bars of
        // 300, 150 and 50 units.
        running += cause.texts;
        const double y = Row * double(i) + 4;
        QString label = cause.outcome;
        if (!cause.reason.isEmpty()) {
            label += QStringLiteral(": ") + cause.reason;
        }
        // Labels over 48 characters are cut to 47 and an ellipsis; the title keeps the full text.
        // Cutting comes before escaping, so no reference is split.
        const QString shortLabel = label.size() > 48 ? label.left(47) + QStringLiteral("…") : label;
        const double bar = BarSpace * double(cause.texts) / double(most);
        // Texts from the records are joined, never arg()ed: a "%1" in them must stay as it is.
        svg += QStringLiteral("<g class=\"cause\"><title>") + Escaped(label) +
               QStringLiteral("</title><text class=\"label\" x=\"%1\" y=\"%2\" text-anchor=\"end\">")
                   .arg(Number(Label - 6), Number(y + Row * 0.62)) +
               Escaped(shortLabel) +
               QStringLiteral("</text><rect class=\"bar low\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>"
                              "<text class=\"value\" x=\"%5\" y=\"%6\">%7 · %8</text></g>")
                   .arg(Number(Label), Number(y + 3), Number(bar), Number(Row - 8), Number(Label + bar + 6),
                        Number(y + Row * 0.62), QString::number(cause.texts),
                        BoardHtml::Percent(total > 0 ? double(running) / double(total) : 0));
    }
    return svg + QStringLiteral("</svg>");
}

} // namespace BoardCharts
