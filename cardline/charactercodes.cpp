/*
 * Turns each code point of a string into hexadecimal text, joining surrogate pairs first and
 * separating the codes with spaces.
 */
#include "charactercodes.h"

#include <QStringList>

QString CharacterCodes(const QString& character) {
    // By hand, not toUcs4(): that gives U+FFFD for a lone surrogate.
    QStringList codes;
    for (qsizetype i = 0; i < character.size(); ++i) {
        char32_t point = character.at(i).unicode();
        if (character.at(i).isHighSurrogate() && i + 1 < character.size() &&
            character.at(i + 1).isLowSurrogate()) {
            // D83D followed by DE00 becomes U+1F600, while D83D alone stays U+D83D.
            point = QChar::surrogateToUcs4(character.at(i), character.at(i + 1));
            ++i;
        }
        codes.append(QStringLiteral("U+%1").arg(quint32(point), 4, 16, QLatin1Char('0')).toUpper());
    }
    return codes.join(QLatin1Char(' '));
}
