#include "portclaim.h"

// Windows opens a port for one program only and names each port one way; there are no lock files.

QString CanonicalDevice(const QString& location) {
    return location;
}

std::optional<ECommsError> OwnTerminalRefusal(const QString&) {
    return std::nullopt;
}

std::optional<ECommsError> LockRefusal(const QString&, const QString&) {
    return std::nullopt;
}

std::optional<ECommsError> LockDescriptor(TPortHandle, const QString&) {
    return std::nullopt;
}

ECommsError OpenFailure(const QString& location, const QString&, QSerialPort::SerialPortError error,
                        const QString& message) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ECommsError(TCommsErrorKind::NoSuchDevice, location, message);
    case QSerialPort::PermissionError:
        // "Access is denied" on a port is another program having it open.
        return ECommsError(TCommsErrorKind::InUse, location, message);
    default:
        break;
    }
    return ECommsError(TCommsErrorKind::Other, location, message);
}
