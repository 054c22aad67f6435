#pragma once

#include <QString>
#include <QtGlobal>

enum class TStopBits { _1, _1_5, _2 };
enum class TByteSize { _5, _6, _7, _8 };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TDtrControl { DtrDisable, DtrEnable, DtrHandshake };
enum class TRtsControl { RtsDisable, RtsEnable, RtsHandshake, RtsTransmissionAvailable };

// Every setting of TComm, with the card's values as defaults: 9600 8N1, DTR and RTS on, XON/XOFF both
// ways, no hardware flow control, a read ends after 100 ms without a new byte.
struct TCommSettings {
    QString CommName;
    int BaudRate = 9600;
    bool ParityCheck = false;
    TStopBits StopBits = TStopBits::_1;
    TByteSize ByteSize = TByteSize::_8;
    TParity Parity = TParity::None;
    bool Outx_CtsFlow = false;
    bool Outx_DsrFlow = false;
    TDtrControl DtrControl = TDtrControl::DtrEnable;
    bool DsrSensitivity = false;
    TRtsControl RtsControl = TRtsControl::RtsEnable;
    bool Outx_XonXoffFlow = true;
    bool Inx_XonXoffFlow = true;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    int XonLimit = 500;
    int XoffLimit = 500;
    bool TxContinueOnXoff = true;
    bool ReplaceWhenParityError = false;
    char ReplacedChar = 0x00;
    bool IgnoreNullChar = false;
    // Milliseconds; 0 means no limit of that kind. Writes have no time limit: no setting for one.
    quint32 ReadIntervalTimeout = 100;
    quint32 ReadTotalTimeoutMultiplier = 0;
    quint32 ReadTotalTimeoutConstant = 0;

    bool operator==(const TCommSettings&) const = default;
};
