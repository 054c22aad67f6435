#pragma once

// What is done to an open line beyond Qt SerialPort's own calls, through its native handle.

#include "commsettings.h"
#include "lineloss.h"

#include <QSerialPort>

#include <utility>

// The port's native handle (a file descriptor or a HANDLE).
using PortHandle = decltype(std::declval<QSerialPort&>().handle());

[[nodiscard]] bool IsTerminal(PortHandle handle);
// Asks the driver for input and output buffers of the given size.
[[nodiscard]] bool SetUpBuffers(PortHandle handle, int bytes);
// Flow control details, parity check and the XON/XOFF characters; a refused setting is no error.
void ApplyNativeLine(PortHandle handle, const TCommSettings& settings);
// Bytes the driver still holds for sending (its output queue), 0 when it cannot tell.
[[nodiscard]] qint64 QueuedOutputBytes(PortHandle handle);
// True once the line is gone (hang-up, adapter pulled): the port can no longer carry bytes.
[[nodiscard]] bool LineHungUp(PortHandle handle);
// Why the line failed, once Qt reported an error on it: the hang-up, or the errno of the read or write
// that failed. Qt's own text may come from a stale errno ("Unknown error" after a hang-up), so the line
// itself is asked first.
[[nodiscard]] LineLoss LineLossOf(PortHandle handle, const QString& qtMessage);
