/*
 * Turns results, stop reasons, reply bytes, sound levels and audio errors into the English text of
 * the report. The functions keep no state and only read what they are given. Reason picks its
 * sentence by outcome, then by which optional details the result carries, and hands refusals and
 * send failures to LineWording and unheard texts to Hearing.
 */
#include "wording.h"

#include "hearing.h"
#include "linewording.h"

#include <csignal>

namespace {

QString Decibels(double dbfs) {
    return QStringLiteral("%1 dBFS").arg(dbfs, 0, 'f', 1);
}

// Without a Heard there is no threshold to quote, so a fixed phrase stands in.
QString Silence(const TextResult& result) {
    if (!result.heard) {
        return QStringLiteral("nothing was heard");
    }
    const Heard& heard = *result.heard;
    QString reason = QStringLiteral("above %1 for less than %2 ms while the card spoke")
                         .arg(Decibels(heard.thresholdDbfs))
                         .arg(heard.minVoicedMs);
    if (!heard.failure.isEmpty()) {
        reason += QStringLiteral(" (the audio source stopped: %1)").arg(heard.failure);
    }
    return reason;
}

} // namespace

namespace Wording {

QString OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Spoken:
        return QStringLiteral("spoken");
    case Outcome::Refused:
        return QStringLiteral("refused");
    case Outcome::Timeout:
        return QStringLiteral("timeout");
    case Outcome::LineLost:
        return QStringLiteral("line-lost");
    case Outcome::NotSent:
        return QStringLiteral("not-sent");
    case Outcome::Interrupted:
        return QStringLiteral("interrupted");
    case Outcome::Silent:
        return QStringLiteral("silent");
    case Outcome::Unheard:
        return QStringLiteral("unheard");
    case Outcome::Ok:
        break;
    }
    // Ok leaves the switch by break, so the function returns a name for any value; without a
    // default label the compiler can warn of an enumerator left out.
    return QStringLiteral("ok");
}

QString StopName(StopReason reason) {
    switch (reason) {
    case StopReason::Finished:
        return QStringLiteral("finished");
    case StopReason::Timeout:
        return QStringLiteral("timeout");
    case StopReason::LineLost:
        return QStringLiteral("line-lost");
    case StopReason::NoDone:
        return QStringLiteral("no-o");
    case StopReason::ReopenFailed:
        return QStringLiteral("reopen-failed");
    case StopReason::FailFast:
        return QStringLiteral("fail-fast");
    case StopReason::OpenFailed:
        return QStringLiteral("open-failed");
    case StopReason::Signal:
        break;
    }
    return QStringLiteral("signal");
}

// Only a count of exactly 1 takes the singular, so 0 takes the plural.
QString Counted(qint64 count, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString ReplyText(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes) {
        // Plain char may be signed: 0xB0 would then be negative, and the range test and the hex
        // digits need the value 176.
        const auto byte = quint8(c);
        // Tested before the printable range, which includes the backslash. Doubling it keeps a
        // literal \x41 from the card distinct from an escaped byte.
        if (byte == '\\') {
            text += QStringLiteral("\\\\");
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += QLatin1Char(c);
        } else {
            // Only the digits are upper-cased and padded, so the x stays small: byte 10 gives "a",
            // then "A", then \x0A.
            text += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
        }
    }
    return text;
}

QString AudioFailureReason(const AudioError& error) {
    const QString source = error.Source().isEmpty() ? QStringLiteral("the default audio source")
                                                    : QStringLiteral("audio source %1").arg(error.Source());
    switch (error.Kind()) {
    case AudioErrorKind::NoServer:
        return QStringLiteral(
                   "no sound server answers (%1): is PulseAudio, or PipeWire's PulseAudio service, "
                   "running for this user?")
            .arg(error.Message());
    case AudioErrorKind::NoSuchSource:
        // Both values go in with one arg call, so a "%1" inside the source name or message is not
        // taken for a placeholder.
        return QStringLiteral("there is no %1 (%2): --list-sources lists them").arg(source, error.Message());
    case AudioErrorKind::NoPermission:
        return QStringLiteral("the sound server refused to let this user record from %1 (%2)")
            .arg(source, error.Message());
    case AudioErrorKind::Failed:
        break;
    }
    return QStringLiteral("%1 cannot be opened: %2").arg(source, error.Message());
}

QString Levels(const SoundLevels& levels) {
    return QStringLiteral("voiced %1 ms, peak %2, RMS %3")
        .arg(levels.voicedMs)
        .arg(Decibels(levels.peakDbfs), Decibels(levels.rmsDbfs));
}

QString SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
#ifdef SIGHUP
    // Not every platform defines SIGHUP; where it is missing, its number would fall to the
    // default.
    case SIGHUP:
        return QStringLiteral("SIGHUP");
#endif
    default:
        break;
    }
    return QStringLiteral("signal %1").arg(signalNumber);
}

QString Reason(const TextResult& result) {
    switch (result.outcome) {
    case Outcome::Spoken:
    case Outcome::Ok:
        return {};
    case Outcome::Refused:
        // A cut line is worded first because only its start was kept, so its full length is
        // unknown. The frame limit comes from the refusal, and reads 0 if there is none.
        if (result.cutAfterBytes) {
            return QStringLiteral("too long: the line runs past %1 bytes, more than any frame holds (at most "
                                  "%2 bytes in GBK)")
                .arg(*result.cutAfterBytes)
                .arg(result.refusal ? result.refusal->maxBytes : 0);
        }
        return result.refusal ? LineWording::TextRefused(*result.refusal) : QStringLiteral("refused");
    case Outcome::Timeout:
        // Tells a card that stayed mute from one that replied but never said "O" in time.
        if (!result.firstReplyMs) {
            return QStringLiteral("no reply within %1 ms").arg(result.timeoutMs);
        }
        return QStringLiteral("no \"O\" within %1 ms").arg(result.timeoutMs);
    case Outcome::LineLost:
        // A send failure outranks lineMessage, which is quoted only when no such failure was
        // recorded.
        if (result.sendFailure) {
            return LineWording::SendFailureReason(*result.sendFailure);
        }
        return result.lineMessage.isEmpty()
                   ? QStringLiteral("the line was lost")
                   : QStringLiteral("the line was lost (%1)").arg(result.lineMessage);
    case Outcome::NotSent:
        // A send failure explains the unsent text more closely than the stop note, so it goes
        // first.
        if (result.sendFailure) {
            return LineWording::SendFailureReason(*result.sendFailure);
        }
        return result.stopNote.isEmpty() ? QStringLiteral("the run stopped before it was sent")
                                         : result.stopNote;
    case Outcome::Silent:
        return Silence(result);
    case Outcome::Unheard:
        return result.heard ? Hearing::UnheardReason(*result.heard) : QStringLiteral("nothing was heard");
    case Outcome::Interrupted:
        // The note is used only when no signal number is set; with neither, the sentence below
        // names "signal 0".
        if (result.signalNumber == 0 && !result.stopNote.isEmpty()) {
            return result.stopNote;
        }
        break;
    }
    return QStringLiteral("stopped by %1 before the \"O\"").arg(SignalName(result.signalNumber));
}

} // namespace Wording
