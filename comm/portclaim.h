#pragma once

// Claiming a device before and after Qt SerialPort opens it: what is no card is refused, a device another
// process holds is never taken from it, and one device is one device whatever its spelling.

#include "commserror.h"
#include "nativeline.h"

#include <QSerialPort>
#include <QString>

#include <optional>

// The name every spelling of the device resolves to (links, ".", ".." and doubled slashes gone), so that
// it is locked under one name; the location itself when it cannot be resolved.
[[nodiscard]] QString CanonicalDevice(const QString& location);

// Why the device is the program's own terminal and no card: the controlling terminal, a console, or the
// terminal on one of the program's standard streams. Other pseudo-terminals pass.
[[nodiscard]] std::optional<ECommsError> OwnTerminalRefusal(const QString& location);

// Before opening: a lock file (in any lock folder, under the canonical name) or a lock on the device node
// held by a live process refuses, whatever the lock's form or age. A lock file whose process has ended,
// or that names no process and is older than a day, is removed, so that Qt can take the device.
[[nodiscard]] std::optional<ECommsError> LockRefusal(const QString& location, const QString& canonical);

// After opening: locks the open device for this descriptor (released when it closes); another holder
// refuses.
[[nodiscard]] std::optional<ECommsError> LockDescriptor(TPortHandle handle, const QString& location);

// Why Qt could not open the device, as a kind. Qt reports a lock it cannot take, like a device another
// process holds in exclusive mode, as a permission error: both are InUse.
[[nodiscard]] ECommsError OpenFailure(const QString& location, const QString& canonical,
                                      QSerialPort::SerialPortError error, const QString& message);
