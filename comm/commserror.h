#pragma once

#include <QString>

#include <stdexcept>

// Why a port could not be started. The front ends word each kind for the user.
enum class TCommsErrorKind {
    AlreadyStarted, // StartPort on a started port; the port opened first stays open and working
    NoSuchDevice,   // nothing by that name (an empty name included)
    NoPermission,   // the device exists but this user may not open it
    InUse,          // another program (or another TComm) holds the device; see HolderPid/HolderName
    NotSerialPort,  // no terminal device, or a terminal that is no serial line (the program's own, a console)
    SystemConsole, // the serial line the kernel writes its console to: what is sent there reaches the console
    SetUpFailed,   // opened, but its buffers or I/O thread could not be set up
    Other,         // anything else; Message() holds the system's own text
};

// What TComm throws when it cannot start a port: a kind, the device it concerns and the system's message.
class ECommsError : public std::runtime_error {
public:
    ECommsError(TCommsErrorKind kind, const QString& device, const QString& message, qint64 holderPid = 0,
                const QString& holderName = {})
        : std::runtime_error(QStringLiteral("%1: %2").arg(device, message).toStdString()), m_kind(kind),
          m_device(device), m_message(message), m_holderPid(holderPid), m_holderName(holderName) {}

    [[nodiscard]] TCommsErrorKind Kind() const { return m_kind; }
    // The device as it was to be opened (after the port name was mapped), e.g. "/dev/ttyUSB0".
    [[nodiscard]] QString Device() const { return m_device; }
    // The system's (or Qt's) own message, in English, without the device name.
    [[nodiscard]] QString Message() const { return m_message; }
    // For InUse: the process that holds the device, when known (0 otherwise), and its name.
    [[nodiscard]] qint64 HolderPid() const { return m_holderPid; }
    [[nodiscard]] QString HolderName() const { return m_holderName; }

private:
    TCommsErrorKind m_kind;
    QString m_device;
    QString m_message;
    qint64 m_holderPid;
    QString m_holderName;
};
