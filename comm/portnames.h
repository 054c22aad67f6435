#pragma once

#include <QString>

enum class PortSystem { Linux, Windows };

// The device name Qt SerialPort is given for a port box text. "comN" in any case (N >= 1, no leading
// zero) names the N-th serial port of the system; any other text stands as it is, as a device name or path.
[[nodiscard]] QString PortDeviceName(const QString& boxText, PortSystem system);
// The same for the system this program is built for.
[[nodiscard]] QString PortDeviceName(const QString& boxText);
