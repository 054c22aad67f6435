#include "wording.h"

#include "tcomm.h"

#include <QStringList>

#include <csignal>

namespace {

// "😀" (U+1F600): the character and its code, since some characters show as nothing.
QString NameCharacter(const QString& character) {
    QStringList codes;
    for (const char32_t point : character.toUcs4()) {
        codes.append(QStringLiteral("U+%1").arg(quint32(point), 4, 16, QLatin1Char('0')).toUpper());
    }
    return QStringLiteral("\"%1\" (%2)").arg(character, codes.join(QLatin1Char(' ')));
}

QString PortRefusalReason(PortRefusal refusal) {
    switch (refusal) {
    case PortRefusal::NotOpened:
        return QStringLiteral("the port is not open");
    case PortRefusal::OpenFailed:
        return QStringLiteral("the port did not open");
    case PortRefusal::LineLost:
        return QStringLiteral("the line was lost (adapter pulled or far end gone)");
    case PortRefusal::WriteRefused:
        break;
    }
    return QStringLiteral("the port did not take the write");
}

} // namespace

namespace Wording {

QString OpenFailureReason(const ECommsError& error) {
    const QString device = error.Device();
    const QString system = error.Message();
    switch (error.Kind()) {
    case TCommsErrorKind::AlreadyStarted:
        return QStringLiteral("%1 is already open (%2)").arg(device, system);
    case TCommsErrorKind::NoSuchDevice:
        return QStringLiteral("there is no serial device %1 (%2)").arg(device, system);
    case TCommsErrorKind::NoPermission:
        return QStringLiteral("no permission to open %1 (%2): add the user to the dialout group, then log in "
                              "again")
            .arg(device, system);
    case TCommsErrorKind::InUse:
        if (error.HolderPid() > 0) {
            return QStringLiteral("%1 is in use by another program: process %2 (%3)")
                .arg(device)
                .arg(error.HolderPid())
                .arg(error.HolderName());
        }
        return QStringLiteral("%1 is in use by another program (%2)").arg(device, system);
    case TCommsErrorKind::NotSerialPort:
        return QStringLiteral("%1 is not a serial port (%2)").arg(device, system);
    case TCommsErrorKind::SetUpFailed:
    case TCommsErrorKind::Other:
        break;
    }
    return QStringLiteral("%1: %2").arg(device, system);
}

QString LineSettings(const TComm& comm) {
    static constexpr char Parity[] = {'N', 'O', 'E', 'M', 'S'};
    static const char* const StopBits[] = {"1", "1.5", "2"};
    QStringList flow;
    if (comm.Outx_XonXoffFlow() || comm.Inx_XonXoffFlow()) {
        flow << QStringLiteral("XON/XOFF");
    }
    if (comm.Outx_CtsFlow()) {
        flow << QStringLiteral("CTS");
    }
    if (flow.isEmpty()) {
        flow << QStringLiteral("no flow control");
    }
    return QStringLiteral("%1 baud, %2%3%4, %5, DTR %6, RTS %7")
        .arg(comm.BaudRate())
        .arg(int(comm.ByteSize()) + 5)
        .arg(QLatin1Char(Parity[int(comm.Parity())]))
        .arg(QLatin1String(StopBits[int(comm.StopBits())]), flow.join(QStringLiteral(", ")),
             comm.DtrControl() == TDtrControl::DtrDisable ? QStringLiteral("off") : QStringLiteral("on"),
             comm.RtsControl() == TRtsControl::RtsDisable ? QStringLiteral("off") : QStringLiteral("on"));
}

QString TextRefused(const TextRefusal& refusal) {
    switch (refusal.kind) {
    case TextRefusal::Kind::Unencodable: {
        QStringList names;
        for (const QString& character : refusal.characters) {
            names.append(NameCharacter(character));
        }
        QString reason = QStringLiteral("GBK cannot represent %1").arg(names.join(QStringLiteral(", ")));
        if (refusal.moreCharacters > 0) {
            reason += QStringLiteral(" and %1 more").arg(refusal.moreCharacters);
        }
        return reason;
    }
    case TextRefusal::Kind::TooLong:
        return QStringLiteral("too long: %1 bytes in GBK, a frame holds at most %2")
            .arg(refusal.bytes)
            .arg(refusal.maxBytes);
    case TextRefusal::Kind::QueueFull:
        break;
    }
    return QStringLiteral("the queue is full: %1 texts wait").arg(refusal.waiting);
}

QString SendFailureReason(const SendFailure& failure) {
    if (failure.kind == SendFailure::Kind::Discarded) {
        return QStringLiteral("the port was closed with %1 of the frame's %2 bytes unsent")
            .arg(failure.unsentBytes)
            .arg(failure.frameBytes);
    }
    return PortRefusalReason(failure.refusal);
}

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
    case Outcome::Ok:
        break;
    }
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

QString ReplyText(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes) {
        const auto byte = quint8(c);
        if (byte == '\\') {
            text += QStringLiteral("\\\\");
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += QLatin1Char(c);
        } else {
            text += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
        }
    }
    return text;
}

QString SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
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
        return result.refusal ? TextRefused(*result.refusal) : QStringLiteral("refused");
    case Outcome::Timeout:
        if (!result.firstReplyMs) {
            return QStringLiteral("no reply within %1 ms").arg(result.timeoutMs);
        }
        return QStringLiteral("no \"O\" within %1 ms").arg(result.timeoutMs);
    case Outcome::LineLost:
        if (result.sendFailure) {
            return SendFailureReason(*result.sendFailure);
        }
        return result.lineMessage.isEmpty()
                   ? QStringLiteral("the line was lost")
                   : QStringLiteral("the line was lost (%1)").arg(result.lineMessage);
    case Outcome::NotSent:
        return result.stopNote.isEmpty() ? QStringLiteral("the run stopped before it was sent")
                                         : result.stopNote;
    case Outcome::Interrupted:
        if (result.signalNumber == 0 && !result.stopNote.isEmpty()) {
            return result.stopNote;
        }
        break;
    }
    return QStringLiteral("stopped by %1 before the \"O\"").arg(SignalName(result.signalNumber));
}

} // namespace Wording
