/*
 * Parses an option's text and checks it against inclusive bounds, touching error only on refusal.
 */
#include "wholenumber.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

std::optional<qint64> WholeNumberOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                                        qint64 low, qint64 high, QString& error) {
    const QString text = parser.value(option);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Text such as "12x" parses to 0, which may lie in range, so ok decides first.
    if (!ok || value < low || value > high) {
        // The user's text goes in last, or a "%3" inside it would be filled by a later arg().
        error = QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"")
                    .arg(option.names().constFirst())
                    .arg(low)
                    .arg(high)
                    .arg(text);
        return std::nullopt;
    }
    return value;
}
