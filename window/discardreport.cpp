/*
 * Builds the one-line report of a close that cut a frame, and writes it to standard error as
 * UTF-8. Building is separate from writing, so the same line can be had without output.
 */
#include "discardreport.h"

#include "messages.h"

#include <cstdio>

QString DiscardLine(const QDateTime& at, qint64 bytes, const std::optional<SendFailure>& failure) {
    const QString when = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Only this branch uses bytes; with a failure, both counts come from the failure itself.
    if (!failure) {
        return QStringLiteral(
                   "speechcard: %1: closing the port threw away %2 bytes that were no text's frame")
            .arg(when)
            .arg(bytes);
    }
    QString fate;
    switch (failure->resend) {
    case SendFailure::Resend::Queued:
        fate = QStringLiteral("it goes first once the port is open again");
        break;
    case SendFailure::Resend::QueueFull:
        fate = QStringLiteral("the queue was full, so it was not queued again");
        break;
    case SendFailure::Resend::ProgramEnds:
        fate = QStringLiteral("the program is ending, so it will not be sent");
        break;
    case SendFailure::Resend::Never:
        fate = QStringLiteral("it will not be sent again");
        break;
    }
    // The excerpt and the fate go in last, through one arg call that fills %4 and %5 in a single
    // pass, so a "%5" inside the user's text stays as it is.
    return QStringLiteral("speechcard: %1: closing the port threw away %2 of the %3 bytes of the frame for "
                          "the text \u201c%4\u201d; %5")
        .arg(when)
        .arg(failure->unsentBytes)
        .arg(failure->frameBytes)
        .arg(Messages::TextExcerpt(failure->text), fate);
}

void ReportDiscard(const QDateTime& at, qint64 bytes, const std::optional<SendFailure>& failure) {
    const QByteArray line = DiscardLine(at, bytes, failure).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
