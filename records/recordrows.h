#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What one run puts into the records, as plain values: the store knows nothing of ports or cards.

struct RunRow {
    QString station;
    QString host; // the machine's name
    QString programVersion;
    QDateTime startedAt; // local time with its offset from UTC: the offset is kept beside the instant
    QString options;     // the run's options as JSON
    // With listening: what was listened to, and what counted as voiced.
    struct Listening {
        QString source; // "default" for the system's default source
        double thresholdDbfs = 0;
        qint64 minVoicedMs = 0;
    };
    std::optional<Listening> listening;
};

struct CardRow {
    QString port;
    QString cardId; // the card's serial number as the line scanned it; empty when none was given
    std::optional<QDateTime> startedAt;
};

struct TextRow {
    int number = 0; // in the card's run, from 1
    int round = 1;
    QString text;
    std::optional<qint64> bytes; // GBK bytes; none when it cannot be encoded
    QString outcome;
    QString reason;                   // why it was not spoken; empty when it was
    std::optional<QDateTime> sentAt;  // when its frame went
    std::optional<QDateTime> endedAt; // when its outcome was known
    QString replies;                  // every reply as JSON
    std::optional<qint64> oMs;        // send to "O"
    // With listening: what the audio source heard from the card's first reply to the end of the text.
    std::optional<qint64> voicedMs;
    std::optional<double> peakDbfs;
    std::optional<double> rmsDbfs;
};

struct CardSummaryRow {
    // Every text spoken; nothing when the card was not judged (texts the station could not hear).
    std::optional<bool> passed = false;
    int texts = 0;
    int spoken = 0;
    QString stopped; // why the card's run ended
    QString summary; // the summary as JSON
    std::optional<QDateTime> endedAt;
};
