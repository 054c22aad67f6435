#include "nativeline.h"

#include <windows.h>

bool IsTerminal(PortHandle handle) {
    return GetFileType(handle) == FILE_TYPE_CHAR;
}

bool SetUpBuffers(PortHandle handle, int bytes) {
    return SetupComm(handle, static_cast<DWORD>(bytes), static_cast<DWORD>(bytes)) != 0;
}

void ApplyNativeLine(PortHandle handle, const TCommSettings& settings) {
    // Qt's software flow control sets only fInX/fOutX; characters, limits and the rest keep what the
    // driver had. Qt's later setters read the state back, so these survive them.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        return;
    }
    dcb.fBinary = TRUE;
    dcb.fParity = settings.ParityCheck;
    dcb.fOutxCtsFlow = settings.Outx_CtsFlow;
    dcb.fOutxDsrFlow = settings.Outx_DsrFlow;
    dcb.fDsrSensitivity = settings.DsrSensitivity;
    dcb.fTXContinueOnXoff = settings.TxContinueOnXoff;
    dcb.fOutX = settings.Outx_XonXoffFlow;
    dcb.fInX = settings.Inx_XonXoffFlow;
    dcb.fErrorChar = settings.ReplaceWhenParityError;
    dcb.ErrorChar = settings.ReplacedChar;
    dcb.fNull = settings.IgnoreNullChar;
    dcb.XonChar = settings.XonChar;
    dcb.XoffChar = settings.XoffChar;
    dcb.XonLim = static_cast<WORD>(settings.XonLimit);
    dcb.XoffLim = static_cast<WORD>(settings.XoffLimit);
    switch (settings.DtrControl) {
    case TDtrControl::DtrDisable:
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        break;
    case TDtrControl::DtrEnable:
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        break;
    case TDtrControl::DtrHandshake:
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        break;
    }
    // Qt disables RTS on open unless hardware flow control is on.
    switch (settings.RtsControl) {
    case TRtsControl::RtsDisable:
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        break;
    case TRtsControl::RtsEnable:
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        break;
    case TRtsControl::RtsHandshake:
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        break;
    case TRtsControl::RtsTransmissionAvailable:
        dcb.fRtsControl = RTS_CONTROL_TOGGLE;
        break;
    }
    (void)SetCommState(handle, &dcb);
}

qint64 QueuedOutputBytes(PortHandle handle) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status)) {
        return 0;
    }
    return qint64(status.cbOutQue);
}

// A pulled adapter shows as a failed read or write, which the worker sees as such.
bool LineHungUp(PortHandle) {
    return false;
}

LineLoss LineLossOf(PortHandle, const QString& qtMessage) {
    // Qt words the system's error itself here; a removed adapter reads as a failed read or write.
    return LineLoss{LineLossKind::SystemError, 0, qtMessage};
}
