#pragma once

// Whether a device may be opened as the card's line, and claiming it while it is: what is no card is
// refused (no terminal, the program's own terminal, the system console), a device another process holds
// is never taken from it, and one device is one device whatever its spelling.

#include "commserror.h"
#include "nativeline.h"

#include <QSerialPort>
#include <QString>

#include <memory>

class QTemporaryDir;

// The name every spelling of the device resolves to (links, ".", ".." and doubled slashes gone), so that
// it is locked under one name; the location itself when it cannot be resolved.
[[nodiscard]] QString CanonicalDevice(const QString& location);

// Where Qt SerialPort opens a name: on Linux a path as it stands, any other name in /dev.
[[nodiscard]] QString SystemLocation(const QString& device);

// One device claimed for one opening. Take, then Qt SerialPort opens OpenName(), then Hold; Release (or
// the destructor) gives everything back.
//
// Qt SerialPort takes a lock file of its own, named after the name it opens, and reads whatever it finds
// at that path with a blocking open: another user's FIFO there would keep it waiting for ever. So Qt is
// given a private name for the device, a link in a folder of this process's own under a random name,
// which nobody can know before Qt's lock file is made; the device's real lock file is made here, by calls
// that never wait.
class PortClaim {
public:
    PortClaim();
    ~PortClaim();
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;

    // Every check before opening: a terminal device that is not the program's own terminal nor the
    // system console, no lock file of a live process (whatever its form or age) nor a lock on the device
    // node. A lock file whose process has ended, or that names no process and is older than a day, is
    // removed unless someone still holds the device. Then the device's lock file is made.
    [[nodiscard]] std::optional<ECommsError> Take(const QString& device);
    // The device as it was to be opened ("/dev/ttyUSB0").
    [[nodiscard]] QString Location() const { return m_location; }
    // What Qt SerialPort is to open.
    [[nodiscard]] QString OpenName() const { return m_openName; }
    // After Qt opened it: a terminal once open, and locked for this descriptor (released when it closes).
    [[nodiscard]] std::optional<ECommsError> Hold(PortHandle handle);
    // Why Qt could not open the device, as a kind. A device another process holds in exclusive mode is
    // InUse.
    [[nodiscard]] ECommsError OpenFailure(QSerialPort::SerialPortError error, const QString& message) const;
    // Removes the lock file (if it is still the one made) and the private name.
    void Release();

private:
    void DropPrivateName();

    QString m_location;
    QString m_canonical;
    QString m_openName;
    QString m_lockPath;
    struct MadeLock;
    std::unique_ptr<MadeLock> m_lock;
    std::unique_ptr<QTemporaryDir> m_privateFolder;
};
