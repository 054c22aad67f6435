#include "portclaim.h"

#include <QTemporaryDir>

// Windows opens a port for one program only and names each port one way; there are no lock files.

struct PortClaim::MadeLock {};

QString CanonicalDevice(const QString& location) {
    return location;
}

QString SystemLocation(const QString& device) {
    return device;
}

PortClaim::PortClaim() = default;

PortClaim::~PortClaim() {
    Release();
}

std::optional<ECommsError> PortClaim::Take(const QString& device) {
    m_location = SystemLocation(device);
    m_canonical = m_location;
    m_openName = m_location;
    return std::nullopt;
}

std::optional<ECommsError> PortClaim::Hold(PortHandle handle) {
    // GetFileType tells a character device once it is open.
    if (!IsTerminal(handle)) {
        return ECommsError(TCommsErrorKind::NotSerialPort, m_location,
                           QStringLiteral("not a terminal device"));
    }
    return std::nullopt;
}

ECommsError PortClaim::OpenFailure(QSerialPort::SerialPortError error, const QString& message) const {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ECommsError(TCommsErrorKind::NoSuchDevice, m_location, message);
    case QSerialPort::PermissionError:
        // "Access is denied" on a port is another program having it open.
        return ECommsError(TCommsErrorKind::InUse, m_location, message);
    default:
        break;
    }
    return ECommsError(TCommsErrorKind::Other, m_location, message);
}

void PortClaim::DropPrivateName() {}

void PortClaim::Release() {}
