/*
 * Rewrites a text one UTF-16 unit at a time, putting a visible escape in place of each unit that
 * could steer a terminal and copying the rest.
 */
#include "printable.h"

QString Printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
        const bool turns = (code >= 0x200E && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
                           (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
        // Doubled so that a backslash from the text cannot pass for the start of an escape written
        // below.
        if (code == u'\\') {
            shown += QStringLiteral("\\\\");
        } else if (code == u'\r') {
            shown += QStringLiteral("\\r");
        } else if (code == u'\n') {
            shown += QStringLiteral("\\n");
        } else if (code == u'\t') {
            shown += QStringLiteral("\\t");
        } else if (control) {
            // Two hex digits are enough, as the control codes end at 0x9F.
            shown += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        } else if (turns) {
            shown += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}
