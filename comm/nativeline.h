#pragma once

// What the port needs beyond Qt SerialPort's own calls, done through its native handle.

#include "commserror.h"
#include "commsettings.h"

#include <QSerialPort>
#include <QString>

#include <optional>
#include <utility>

// The port's native handle (a file descriptor or a HANDLE).
using TPortHandle = decltype(std::declval<QSerialPort&>().handle());

// Where Qt SerialPort opens a name: on Linux a path as it stands, any other name in /dev.
[[nodiscard]] QString SystemLocation(const QString& device);
// Why the device must not be opened at all (it is no terminal device or does not exist), or empty.
// Checked before opening so that nothing but a character device is ever opened.
[[nodiscard]] std::optional<ECommsError> NonTerminalRefusal(const QString& device);
[[nodiscard]] bool IsTerminal(TPortHandle handle);
// Asks the driver for input and output buffers of the given size.
[[nodiscard]] bool SetUpBuffers(TPortHandle handle, int bytes);
// Flow control details, parity check and the XON/XOFF characters; a refused setting is no error.
void ApplyNativeLine(TPortHandle handle, const TCommSettings& settings);
// Bytes the driver still holds for sending (its output queue), 0 when it cannot tell.
[[nodiscard]] qint64 QueuedOutputBytes(TPortHandle handle);
// True once the line is gone (hang-up, adapter pulled): the port can no longer carry bytes.
[[nodiscard]] bool LineHungUp(TPortHandle handle);
