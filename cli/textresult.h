#pragma once

#include "durationtally.h"
#include "refusals.h"
#include "soundlevels.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// How one text of a run ended.
enum class Outcome {
    Spoken,      // sent; the card answered and then said "O"
    Refused,     // not sent: GBK cannot represent it, or it is too long for a frame
    Timeout,     // sent; no "O" within the text's time-out
    LineLost,    // sent, or being sent, when the port failed
    NotSent,     // the run stopped before this text went, or a close threw its frame away unsent
    Interrupted, // sent; a signal stopped the run before its "O"
    Silent,      // --listen: the card said "O" but too little was heard while it spoke
    Unheard,     // --listen: the card said "O" but the audio source delivered too little to judge it
    Ok,          // --check only: the text can be sent
};

// A text that failed on its own account (refused, no "O" in time, its line lost), rather than one that
// was stopped or spoke: --fail-fast stops every card on one.
[[nodiscard]] bool IsFailure(Outcome outcome);

// One chunk the card sent, as the port delivered it: a read ends after 100 ms without a new byte.
struct Reply {
    qint64 afterMs = 0; // since the text's frame was handed to the port
    QByteArray bytes;
};

// What the audio source heard from the card's first reply to the end of the text (--listen).
struct Heard {
    SoundLevels levels;
    double thresholdDbfs = 0;
    qint64 minVoicedMs = 0;
    QString failure; // the audio source stopped: why (the levels are what came before)
};

// Everything the report says about one text.
struct TextResult {
    int number = 0; // running number in the run, from 1
    int round = 1;  // from 1; the list is sent once per round
    int index = 0;  // position in the list, from 1
    QString text;   // for a cut input line, its first characters
    // The input line went on past this many bytes: too long for any frame, and only its start was kept.
    std::optional<qint64> cutAfterBytes;
    QByteArray bytes; // GBK; empty when refused as unencodable
    Outcome outcome = Outcome::NotSent;
    qint64 timeoutMs = 0;
    std::optional<qint64> sentMs; // when the frame was handed to the port, since the port first opened
    std::optional<qint64> firstReplyMs;
    std::optional<qint64> doneMs; // send -> the reply "O"
    // The chunks from the send until the text ended, up to RepliesKeptBytes in all (the chunk that
    // crosses it cut to fit); of the rest only the count.
    static constexpr qsizetype RepliesKeptBytes = 1024;
    QList<Reply> replies;
    qint64 moreReplyBytes = 0;
    int moreReplies = 0; // chunks not kept whole
    std::optional<TextRefusal> refusal;
    std::optional<SendFailure> sendFailure;
    QString lineMessage; // the port's own words for a lost line
    int signalNumber = 0;
    std::optional<Heard> heard; // with --listen, once the card has replied
    QString stopNote; // not-sent or interrupted by something other than a signal: why the run stopped

    void AddReply(qint64 afterMs, QByteArrayView bytes);
};

// Why a run ended.
enum class StopReason {
    Finished,     // every text of every round had its turn
    Timeout,      // a text timed out (without --keep-going)
    LineLost,     // the port failed (without --keep-going)
    NoDone,       // after a time-out, the gate stayed closed for another time-out (--keep-going)
    ReopenFailed, // the port failed and could not be opened again (--keep-going)
    Signal,       // SIGINT, SIGTERM or SIGHUP
    FailFast,     // another card's text failed (--fail-fast)
    OpenFailed,   // the card's port could not be opened; its texts were never sent
};

struct RunSummary {
    int texts = 0; // lines reported
    int rounds = 1;
    int roundsStarted = 0;
    int spoken = 0;
    int refused = 0;
    int timeout = 0;
    int lineLost = 0;
    int notSent = 0;
    int interrupted = 0;
    int silent = 0;
    int unheard = 0;
    int ok = 0;
    DurationTally doneMs; // send -> "O" of every spoken text
    StopReason stopped = StopReason::Finished;
    int signalNumber = 0;
    QString stopMessage; // for ReopenFailed and OpenFailed: why the port would not open
    qint64 elapsedMs = 0;
    QString port;    // as given; empty with --check
    QString cardId;  // the card's serial as the line scanned it (--card-id); empty when none
    QString device;  // the device it names
    QString version; // the program's
    QDateTime startedAt;
    QDateTime endedAt;

    void Count(const TextResult& result);
};
