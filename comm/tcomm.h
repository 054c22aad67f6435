#pragma once

// Contract sketch: the comm/ work fills this in (settings as properties, worker thread, port names).

#include "commserror.h"

#include <QObject>
#include <QString>

enum class TStopBits { _1, _1_5, _2 };
enum class TByteSize { _5, _6, _7, _8 };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TDtrControl { DtrDisable, DtrEnable, DtrHandshake };
enum class TRtsControl { RtsDisable, RtsEnable, RtsHandshake, RtsTransmissionAvailable };

// The serial port component. Lives on the user-interface thread; its QSerialPort lives in a
// worker on an I/O thread of its own.
class TComm : public QObject {
    Q_OBJECT
public:
    explicit TComm(QObject* parent = nullptr);
    ~TComm() override;

    // Settings: CommName()/SetCommName(), BaudRate()/SetBaudRate(), ... one pair per setting, with the
    // card's values as defaults (9600 8N1, DTR and RTS on, XON/XOFF both ways, ReadIntervalTimeout 100).
    [[nodiscard]] QString CommName() const;
    void SetCommName(const QString& name);
    [[nodiscard]] int BaudRate() const;
    void SetBaudRate(int baud);
    [[nodiscard]] bool ParityCheck() const;
    void SetParityCheck(bool on);
    [[nodiscard]] TStopBits StopBits() const;
    void SetStopBits(TStopBits bits);
    [[nodiscard]] TByteSize ByteSize() const;
    void SetByteSize(TByteSize size);

    // Opens CommName; throws ECommsError with a message of its own when it cannot.
    void StartPort();
    // Closes the port and ends its I/O; a later StartPort opens again.
    void StopPort();
    [[nodiscard]] bool IsStarted() const;

    // Copies the bytes and queues them for the I/O thread. False, sending nothing, when the port is
    // not started, size is 0 or the line has failed.
    [[nodiscard]] bool WritePortData(const char* data, quint16 size);

signals:
    // On the thread TComm lives on, once per read; never with length 0. Buffer is followed by one
    // zero byte and is valid during the call only (connect directly).
    void OnReceiveData(QObject* Sender, const char* Buffer, quint16 BufferLength);
};
