/*
 * Checks the values a request or command line gives before they are used. Both PeriodOf forms
 * reduce their input to from, to and station, with blank dates made null, and leave the rules to
 * Checked, so the page and the command line accept the same periods. SerialOf and EncodedSerial
 * are a pair that decodes and encodes the serial in a card's path. Each refusal stops at the first
 * problem found and carries one line of text for it.
 */
#include "boardrequest.h"

#include <QSet>
#include <QUrl>

namespace {

BoardRequest::PeriodParse Refuse(const QString& error) {
    // The period stays unset, which is how a refusal differs from a result.
    BoardRequest::PeriodParse parse;
    parse.error = error;
    return parse;
}

bool HasControl(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

std::optional<QString> NameError(const QString& what, const QString& name) {
    // Only SerialOf can meet this case, as both PeriodOf forms treat an empty station as not
    // given.
    if (name.isEmpty()) {
        return QStringLiteral("%1 is empty").arg(what);
    }
    // Counts UTF-16 units; exactly 200 still passes.
    if (name.size() > BoardRequest::MaxNameLength) {
        return QStringLiteral("%1 is longer than %2 characters").arg(what).arg(BoardRequest::MaxNameLength);
    }
    if (HasControl(name)) {
        return QStringLiteral("%1 holds control characters").arg(what);
    }
    return std::nullopt;
}

} // namespace

namespace {

BoardRequest::PeriodParse Checked(const QString& from, const QString& to, const QString& station,
                                  const QDate& today, bool stationGiven) {
    // Null means not given here, while an empty but non-null date would be refused by DateOf. With
    // neither date the period is today; one date alone, from or to, gives that single day.
    RecordPeriod period{today, today, std::nullopt};
    if (!from.isNull()) {
        const std::optional<QDate> date = BoardRequest::DateOf(from);
        if (!date) {
            return Refuse(QStringLiteral("from must be a date written YYYY-MM-DD"));
        }
        period.from = *date;
        period.to = *date;
    }
    if (!to.isNull()) {
        const std::optional<QDate> date = BoardRequest::DateOf(to);
        if (!date) {
            return Refuse(QStringLiteral("to must be a date written YYYY-MM-DD"));
        }
        period.to = *date;
        if (from.isNull()) {
            period.from = *date;
        }
    }
    if (period.from > period.to) {
        return Refuse(QStringLiteral("from comes after to"));
    }
    // Both end days belong to the period, so its length is daysTo plus one. The first to the last
    // day of a leap year gives 365, thus 366 days, and passes; one day more is refused. The order
    // check above ensures the difference isn't negative.
    if (period.from.daysTo(period.to) >= BoardRequest::MaxDays) {
        return Refuse(QStringLiteral("the period is longer than %1 days").arg(BoardRequest::MaxDays));
    }
    if (stationGiven) {
        if (const std::optional<QString> error = NameError(QStringLiteral("station"), station)) {
            return Refuse(*error);
        }
        period.station = station;
    }
    BoardRequest::PeriodParse parse;
    parse.period = period;
    return parse;
}

} // namespace

namespace BoardRequest {

std::optional<QDate> DateOf(const QString& text) {
    // The length is fixed first; then the parse gives an invalid date for a day that doesn't
    // exist, such as 30 February.
    if (text.size() != 10) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

PeriodParse PeriodOf(const QString& from, const QString& to, const QString& station, const QDate& today) {
    return Checked(from.isEmpty() ? QString() : from, to.isEmpty() ? QString() : to, station, today,
                   !station.isEmpty());
}

PeriodParse PeriodOf(const QUrlQuery& query, const QDate& today) {
    QString values[3];
    bool given[3] = {false, false, false};
    const QString names[3] = {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("station")};
    // Names are compared after decoding, so an encoded spelling of from is still from and counts
    // as a repeat.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        int which = -1;
        for (int i = 0; i < 3; ++i) {
            if (name == names[i]) {
                which = i;
            }
        }
        if (which < 0) {
            // Only the first 40 characters of an unknown name are echoed, which keeps the message
            // short.
            return Refuse(QStringLiteral("unknown parameter %1 (the board takes from, to and station)")
                              .arg(name.left(40)));
        }
        if (given[which]) {
            return Refuse(QStringLiteral("%1 is given more than once").arg(name));
        }
        // Set for a blank value too, so a blank from followed by a filled one is still refused as
        // a repeat.
        given[which] = true;
        values[which] = value.isNull() ? QStringLiteral("") : value;
    }
    // An empty from or to (a form left blank) means the default, as if not given.
    return Checked(given[0] && !values[0].isEmpty() ? values[0] : QString(),
                   given[1] && !values[1].isEmpty() ? values[1] : QString(), values[2], today,
                   given[2] && !values[2].isEmpty());
}

std::optional<QString> SerialOf(const QString& encoded, QString* error) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toLatin1());
    const QString serial = QString::fromUtf8(bytes);
    // fromUtf8 replaces invalid bytes instead of failing, so encoding back shows the damage: %FF
    // decodes to the replacement character, which encodes as three bytes, not one. The caller must
    // pass a valid error pointer; it is written only on refusal.
    if (serial.toUtf8() != bytes) {
        *error = QStringLiteral("the serial is not UTF-8");
        return std::nullopt;
    }
    if (const std::optional<QString> problem = NameError(QStringLiteral("the serial"), serial)) {
        *error = *problem;
        return std::nullopt;
    }
    return serial;
}

QString EncodedSerial(const QString& serial) {
    // A/7 becomes A%2F7, so a slash in the serial doesn't split the path. The encoded form is
    // plain ASCII, hence Latin-1 loses nothing, and SerialOf turns it back.
    return QString::fromLatin1(QUrl::toPercentEncoding(serial));
}

} // namespace BoardRequest
