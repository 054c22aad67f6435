/*
 * Sorts the ways a text can end, caps the reply bytes kept with it and tallies results into a
 * run's summary. Count adds one text per call, so passing the same result twice counts it twice.
 */
#include "textresult.h"

#include <algorithm>
#include <cmath>
#include <utility>

bool IsFailure(Outcome outcome) {
    switch (outcome) {
    case Outcome::Refused:
    case Outcome::Timeout:
    case Outcome::LineLost:
        return true;
    case Outcome::Spoken:
    case Outcome::NotSent:
    case Outcome::Interrupted:
    case Outcome::Silent:
    case Outcome::Unheard:
    case Outcome::Ok:
        break;
    }
    return false;
}

// The bytes already kept are summed afresh from replies on each call. With 1000 kept, a 50-byte
// chunk stores its first 24, adds 26 to moreReplyBytes and 1 to moreReplies.
void TextResult::AddReply(qint64 afterMs, QByteArrayView bytes) {
    qsizetype kept = 0;
    for (const Reply& reply : std::as_const(replies)) {
        kept += reply.bytes.size();
    }
    const qsizetype room = std::max<qsizetype>(0, RepliesKeptBytes - kept);
    if (room > 0) {
        replies.append({afterMs, bytes.first(std::min(room, bytes.size())).toByteArray()});
    }
    if (bytes.size() > room) {
        moreReplyBytes += bytes.size() - room;
        ++moreReplies;
    }
}

void RunSummary::Count(const TextResult& result) {
    ++texts;
    switch (result.outcome) {
    case Outcome::Spoken:
        ++spoken;
        // Without a time the text still counts as spoken, but the tally gets no entry.
        if (result.doneMs) {
            doneMs.Add(*result.doneMs);
        }
        break;
    case Outcome::Refused:
        ++refused;
        break;
    case Outcome::Timeout:
        ++timeout;
        break;
    case Outcome::LineLost:
        ++lineLost;
        break;
    case Outcome::NotSent:
        ++notSent;
        break;
    case Outcome::Interrupted:
        ++interrupted;
        break;
    case Outcome::Silent:
        ++silent;
        break;
    case Outcome::Unheard:
        ++unheard;
        break;
    case Outcome::Ok:
        ++ok;
        break;
    }
}
