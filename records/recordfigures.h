#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the records say about a line, as plain values: the board's page, its JSON and its printed table are
// all drawn from these, so that they never disagree.

// Which tests to count: the board's local days from..to (both included), optionally one station.
struct RecordPeriod {
    QDate from;
    QDate to;
    std::optional<QString> station;
};

struct StationFigures {
    std::optional<QString> station; // none for runs made without --station
    int cards = 0;                  // cards by serial; a card without one counts per test
    int firstPassed = 0;            // cards whose first test here in the period passed
    int finalPassed = 0;            // cards whose last test here in the period passed
    qint64 texts = 0;
    qint64 spoken = 0;
    std::optional<double> medianOMs; // send to "O", over the texts that had one
    std::optional<qint64> silent;    // only when a run here listened

    // 0-1; none without cards.
    [[nodiscard]] std::optional<double> FirstPassYield() const {
        return cards > 0 ? std::optional<double>(double(firstPassed) / cards) : std::nullopt;
    }
    [[nodiscard]] std::optional<double> FinalYield() const {
        return cards > 0 ? std::optional<double>(double(finalPassed) / cards) : std::nullopt;
    }
};

// One cause of failed texts: how many ended with this outcome and reason.
struct FailureCause {
    QString outcome;
    QString reason;
    qint64 texts = 0;
};

// The tests that began in one local hour.
struct HourYield {
    QDateTime hour; // local, on the hour
    int tests = 0;
    int passed = 0;
};

struct FailedTest {
    qint64 cardRow = 0;
    QString serial; // empty when the card had none
    std::optional<QString> station;
    QString port;
    QString outcome; // the first failed text's, or why the card's run stopped when no text failed
    QString reason;
    QDateTime when;
};

struct RecordOverview {
    QList<StationFigures> stations; // by station name, runs without one first
    QList<FailureCause> causes;     // most texts first
    QList<HourYield> hours;         // oldest first, only hours with tests
    QList<FailedTest> failures;     // newest first, at most FailuresShown
    static constexpr int FailuresShown = 20;
    static constexpr int CausesShown = 12;
};

struct CardText {
    int number = 0;
    int round = 1;
    QString text;
    QString outcome;
    QString reason;
    QString replies; // as the records keep them: JSON
    std::optional<qint64> oMs;
    std::optional<qint64> voicedMs;
    std::optional<double> peakDbfs;
    std::optional<double> rmsDbfs;
};

// One test of a card: one card row with its texts.
struct CardTest {
    qint64 cardRow = 0;
    QDateTime when;
    std::optional<QString> station;
    QString port;
    QString programVersion;
    std::optional<bool> passed; // none while the test goes on
    QString stopped;
    QList<CardText> texts;
};
