/*
 * Builds the English phrases for failed openings, line settings, refused texts and unsent frames.
 * The public functions choose a sentence by the kind in the value they are given and fill in its
 * details, leaving narrower choices to the helpers above them. Nothing is stored between calls. In
 * most of the switches one enumerator breaks out to the return at the end, which therefore also
 * serves a value outside the enumeration.
 */
#include "linewording.h"

#include "charactercodes.h"
#include "tcomm.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// "😀" (U+1F600): the character and its code, since some characters show as nothing.
QString NameCharacter(const QString& character) {
    return QStringLiteral("\"%1\" (%2)").arg(character, CharacterCodes(character));
}

// Words the answers of LinePort::Refusal. WriteRefused, the case left when the port is open and
// the line has not failed, takes the closing sentence.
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

// Goes from the least known about the holder to the most: no process id, this process itself, an
// id without a name, then both. The order matters, since the later sentences print an id that the
// first test has shown to be positive.
QString InUseReason(const ECommsError& error) {
    const QString device = error.Device();
    if (error.HolderPid() <= 0) {
        return QStringLiteral("%1 is in use by another program (%2)").arg(device, error.Message());
    }
    // A lock naming this very process: another port of this program has the device.
    if (error.HolderPid() == QCoreApplication::applicationPid()) {
        return QStringLiteral("%1 is already open in this program (%2)").arg(device, error.Message());
    }
    if (error.HolderName().isEmpty()) {
        return QStringLiteral("%1 is in use by an unknown program: process %2")
            .arg(device)
            .arg(error.HolderPid());
    }
    return QStringLiteral("%1 is in use by another program: process %2 (%3)")
        .arg(device)
        .arg(error.HolderPid())
        .arg(error.HolderName());
}

// The middle character of the usual short form: eight data bits, no parity and one stop bit read
// "8N1"; seven, even and two read "7E2".
QChar ParityLetter(TParity parity) {
    switch (parity) {
    case TParity::None:
        break;
    case TParity::Odd:
        return u'O';
    case TParity::Even:
        return u'E';
    case TParity::Mark:
        return u'M';
    case TParity::Space:
        return u'S';
    }
    return u'N';
}

QString StopBitsText(TStopBits bits) {
    switch (bits) {
    case TStopBits::_1:
        break;
    case TStopBits::_1_5:
        return QStringLiteral("1.5");
    case TStopBits::_2:
        return QStringLiteral("2");
    }
    return QStringLiteral("1");
}

int DataBits(TByteSize size) {
    switch (size) {
    case TByteSize::_5:
        return 5;
    case TByteSize::_6:
        return 6;
    case TByteSize::_7:
        return 7;
    case TByteSize::_8:
        break;
    }
    return 8;
}

// XON/XOFF makes at most one entry, whichever directions are on, and CTS and DSR add their own.
// Both directions with CTS give "XON/XOFF both ways, CTS"; an empty list becomes "no flow control"
// so that the settings line has no gap.
QString FlowText(const TComm& comm) {
    QStringList flow;
    if (comm.Outx_XonXoffFlow() && comm.Inx_XonXoffFlow()) {
        flow << QStringLiteral("XON/XOFF both ways");
    } else if (comm.Outx_XonXoffFlow()) {
        flow << QStringLiteral("XON/XOFF on output");
    } else if (comm.Inx_XonXoffFlow()) {
        flow << QStringLiteral("XON/XOFF on input");
    }
    if (comm.Outx_CtsFlow()) {
        flow << QStringLiteral("CTS");
    }
    if (comm.Outx_DsrFlow()) {
        flow << QStringLiteral("DSR");
    }
    return flow.isEmpty() ? QStringLiteral("no flow control") : flow.join(QStringLiteral(", "));
}

} // namespace

namespace LineWording {

// The device and the system's message go into a single arg call where both are used, so a percent
// marker inside one is not replaced by the other.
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
        return InUseReason(error);
    case TCommsErrorKind::NotSerialPort:
        return QStringLiteral("%1 is not a serial port (%2)").arg(device, system);
    case TCommsErrorKind::SystemConsole:
        // The one sentence here without the system's message.
        return QStringLiteral("%1 is the system console, not a card: what is sent there reaches the console")
            .arg(device);
    case TCommsErrorKind::SetUpFailed:
        return QStringLiteral("%1 opened but could not be set up (%2)").arg(device, system);
    case TCommsErrorKind::Other:
        break;
    }
    return QStringLiteral("%1: %2").arg(device, system);
}

QString LineSettings(const TComm& comm) {
    // Each chained arg fills the lowest marker still left, so the calls must keep this order: baud
    // rate, data bits, parity, then the last four together. DTR and RTS read "off" only for their
    // Disable values; any other control mode reads "on".
    return QStringLiteral("%1 baud, %2%3%4, %5, DTR %6, RTS %7")
        .arg(comm.BaudRate())
        .arg(DataBits(comm.ByteSize()))
        .arg(ParityLetter(comm.Parity()))
        .arg(StopBitsText(comm.StopBits()), FlowText(comm),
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
        // The list may hold only some of the refused characters, with the rest as a count: two
        // listed and moreCharacters at 3 end in "and 3 more". At zero nothing is added.
        if (refusal.moreCharacters > 0) {
            reason += QStringLiteral(" and %1 more").arg(refusal.moreCharacters);
        }
        return reason;
    }
    case TextRefusal::Kind::TooLong:
        return QStringLiteral("too long: %1 bytes in GBK, a frame holds at most %2")
            .arg(refusal.bytes)
            .arg(refusal.maxBytes);
    case TextRefusal::Kind::HoldsNul:
        // Positions are shown counting from one, so nulAt 0 is reported as character 1.
        return QStringLiteral("character %1 is NUL, which the card reads as the end of the text")
            .arg(refusal.nulAt + 1);
    case TextRefusal::Kind::QueueFull:
        break;
    }
    return QStringLiteral("the queue is full: %1 texts wait").arg(refusal.waiting);
}

QString SendFailureReason(const SendFailure& failure) {
    // A discarded frame is described by its byte counts alone, without looking at refusal: 100
    // unsent of 259 reads "with 100 of the frame's 259 bytes unsent". Any other kind is explained
    // by refusal, which LinePort::WritePortData fills in before it calls this.
    if (failure.kind == SendFailure::Kind::Discarded) {
        return QStringLiteral("the port was closed with %1 of the frame's %2 bytes unsent")
            .arg(failure.unsentBytes)
            .arg(failure.frameBytes);
    }
    return PortRefusalReason(failure.refusal);
}

} // namespace LineWording
