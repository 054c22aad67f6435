/*
 * Turns the figures and the state they were read in into JSON objects for the API. Overview and
 * Card both start from their request's own values, let AddState add the fields about the records'
 * state, and then build arrays from the figures. Missing values become null through Or, Count and
 * TimeValue, so the keys stay the same whatever the records hold. Problem gives the error body.
 */
#include "boardjson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// None becomes null, while a zero, false or empty string that is present stays as it is, so a
// client can tell the two apart.
template <typename T> QJsonValue Or(const std::optional<T>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Goes through double, which holds whole numbers exactly up to 2^53.
QJsonValue Count(const std::optional<qint64>& value) {
    return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue TimeValue(const QDateTime& time) {
    // Qt leaves the offset out of ISO text for a local time, so the time is first tied to its own
    // offset: 09:15:02 at UTC+8 ends in 09:15:02.000+08:00.
    return time.isValid() ? QJsonValue(time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs))
                          : QJsonValue(QJsonValue::Null);
}

// Answer is OverviewAnswer or CardAnswer; both have state, stale and asOf. While the records are
// readable, reason and unreadable_since are null whatever the state holds.
template <typename Answer> void AddState(QJsonObject& object, const Answer& answer) {
    object.insert(QStringLiteral("readable"), answer.state.readable);
    object.insert(QStringLiteral("unreadable_since"), answer.state.readable
                                                          ? QJsonValue(QJsonValue::Null)
                                                          : TimeValue(answer.state.unreadableSince));
    object.insert(QStringLiteral("reason"),
                  answer.state.readable ? QJsonValue(QJsonValue::Null) : QJsonValue(answer.state.reason));
    object.insert(QStringLiteral("stale"), answer.stale);
    object.insert(QStringLiteral("as_of"), TimeValue(answer.asOf));
}

} // namespace

namespace BoardJson {

// QJsonObject sorts its keys, so the order here does not show in the output. An unnamed station
// has null as its name.
QJsonObject Station(const StationFigures& station) {
    return {
        {QStringLiteral("station"), Or(station.station)},
        {QStringLiteral("cards"), station.cards},
        {QStringLiteral("passed"), station.finalPassed},
        {QStringLiteral("first_passed"), station.firstPassed},
        {QStringLiteral("first_pass_yield"), Or(station.FirstPassYield())},
        {QStringLiteral("final_yield"), Or(station.FinalYield())},
        {QStringLiteral("texts"), double(station.texts)},
        {QStringLiteral("spoken"), double(station.spoken)},
        {QStringLiteral("median_o_ms"), Or(station.medianOMs)},
        {QStringLiteral("silent"), Count(station.silent)},
    };
}

QJsonObject Overview(const RecordPeriod& period, const OverviewAnswer& answer) {
    QJsonObject object{
        {QStringLiteral("from"), period.from.toString(Qt::ISODate)},
        {QStringLiteral("to"), period.to.toString(Qt::ISODate)},
        {QStringLiteral("station"), Or(period.station)},
    };
    AddState(object, answer);
    // All four arrays are inserted even when there are no figures, so a client can loop over them
    // unchecked; the state fields say whether the records could be read.
    QJsonArray stations;
    QJsonArray causes;
    QJsonArray hours;
    QJsonArray failures;
    if (answer.figures) {
        for (const StationFigures& station : answer.figures->stations) {
            stations.append(Station(station));
        }
        for (const FailureCause& cause : answer.figures->causes) {
            causes.append(QJsonObject{{QStringLiteral("outcome"), cause.outcome},
                                      {QStringLiteral("reason"), cause.reason},
                                      {QStringLiteral("texts"), double(cause.texts)}});
        }
        // Nine passed of twelve give 0.75; an hour without tests gives 0.0, not null.
        for (const HourYield& hour : answer.figures->hours) {
            hours.append(QJsonObject{
                {QStringLiteral("hour"), TimeValue(hour.hour)},
                {QStringLiteral("tests"), hour.tests},
                {QStringLiteral("passed"), hour.passed},
                {QStringLiteral("yield"), hour.tests > 0 ? double(hour.passed) / hour.tests : 0.0}});
        }
        // A test without a serial has null here, but an empty reason stays an empty string.
        for (const FailedTest& failed : answer.figures->failures) {
            failures.append(
                QJsonObject{{QStringLiteral("serial"), failed.serial.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                               : QJsonValue(failed.serial)},
                            {QStringLiteral("station"), Or(failed.station)},
                            {QStringLiteral("port"), failed.port},
                            {QStringLiteral("outcome"), failed.outcome},
                            {QStringLiteral("reason"), failed.reason},
                            {QStringLiteral("when"), TimeValue(failed.when)}});
        }
    }
    object.insert(QStringLiteral("stations"), stations);
    object.insert(QStringLiteral("causes"), causes);
    object.insert(QStringLiteral("hours"), hours);
    object.insert(QStringLiteral("failures"), failures);
    return object;
}

QJsonObject Card(const QString& serial, const CardAnswer& answer) {
    QJsonObject object{{QStringLiteral("serial"), serial}};
    AddState(object, answer);
    QJsonArray tests;
    // No figures and a card without tests both leave this array empty.
    if (answer.figures) {
        for (const CardTest& test : *answer.figures) {
            QJsonArray texts;
            for (const CardText& text : test.texts) {
                // The stored replies are JSON text, parsed here so that they nest as an array and
                // not as one quoted string; text that does not parse gives an empty array.
                texts.append(QJsonObject{
                    {QStringLiteral("number"), text.number},
                    {QStringLiteral("round"), text.round},
                    {QStringLiteral("text"), text.text},
                    {QStringLiteral("outcome"), text.outcome},
                    {QStringLiteral("reason"),
                     text.reason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text.reason)},
                    {QStringLiteral("replies"), QJsonDocument::fromJson(text.replies.toUtf8()).array()},
                    {QStringLiteral("o_ms"), Count(text.oMs)},
                    {QStringLiteral("voiced_ms"), Count(text.voicedMs)},
                    {QStringLiteral("peak_dbfs"), Or(text.peakDbfs)},
                    {QStringLiteral("rms_dbfs"), Or(text.rmsDbfs)},
                });
            }
            // passed is null for a test that has no verdict, which differs from false.
            tests.append(QJsonObject{
                {QStringLiteral("when"), TimeValue(test.when)},
                {QStringLiteral("station"), Or(test.station)},
                {QStringLiteral("port"), test.port},
                {QStringLiteral("program_version"), test.programVersion},
                {QStringLiteral("passed"), Or(test.passed)},
                {QStringLiteral("stopped"),
                 test.stopped.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(test.stopped)},
                {QStringLiteral("texts"), texts},
            });
        }
    }
    object.insert(QStringLiteral("tests"), tests);
    return object;
}

// The error key sets this apart from the other answers, none of which writes it.
QJsonObject Problem(int status, const QString& reason) {
    return {{QStringLiteral("status"), status}, {QStringLiteral("error"), reason}};
}

} // namespace BoardJson
