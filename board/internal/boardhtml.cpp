/*
 * Turns values into text for the pages and charts: Escaped makes text fit for HTML, and the others
 * format optional numbers and times, with a dash or an empty string where there is no value.
 */
#include "boardhtml.h"

#include <cmath>

namespace BoardHtml {

QString Escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            // Line breaks and tabs count as control characters here: a tab comes out as \x09.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0)) {
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString Percent(std::optional<double> fraction) {
    if (!fraction) {
        return QStringLiteral("–");
    }
    // Rounds to tenths of a percent, so 0.9996 already shows as 100.0%.
    return QString::number(std::round(*fraction * 1000) / 10, 'f', 1) + u'%';
}

QString Time(const QDateTime& time) {
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString Whole(std::optional<double> value) {
    return value ? QString::number(std::llround(*value)) : QStringLiteral("–");
}

} // namespace BoardHtml
