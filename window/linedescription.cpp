/*
 * Turns a port's settings into one line of text, only reading them through a const TComm. Small
 * helpers map each setting to its short form, and LineDescription fills a numbered template with
 * the results.
 */
#include "linedescription.h"

#include "tcomm.h"

#include <QStringList>

namespace {

QChar ParityLetter(TParity parity) {
    // None, like a value outside the enumerators, falls through to the N after the switch.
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

QString FlowText(const TComm& comm) {
    QStringList flow;
    // Both directions are tested first, since either single test would match too. Output XON/XOFF
    // with CTS gives "XON/XOFF on output, CTS".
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

QString LineDescription(const TComm& comm) {
    // Each arg() fills the lowest marker left, so the order of the calls matters: 9600, 8, N and 1
    // give "9600 baud, 8N1". DTR and RTS read "on" for every setting but Disable.
    return QStringLiteral("%1 baud, %2%3%4, %5, DTR %6, RTS %7")
        .arg(comm.BaudRate())
        .arg(DataBits(comm.ByteSize()))
        .arg(ParityLetter(comm.Parity()))
        .arg(StopBitsText(comm.StopBits()), FlowText(comm),
             comm.DtrControl() == TDtrControl::DtrDisable ? QStringLiteral("off") : QStringLiteral("on"),
             comm.RtsControl() == TRtsControl::RtsDisable ? QStringLiteral("off") : QStringLiteral("on"));
}
