#pragma once

#include <QString>

// What stands behind one of the port box's fixed items (com1..com13) on this machine.
enum class FixedPortState {
    Missing,    // no device file by that name
    NoHardware, // the device file is there, but the kernel found no serial port behind it
    Present,    // a serial port the kernel knows
    Console,    // the system's console: never for a card
    Unknown,    // this system does not say (not Linux)
};

// Looks at the device file and, on Linux, at the kernel's record of the port (sysClassTty/NAME/type,
// 0 when no UART answered) and its console list (sysClassTty/console/active). The device is not opened.
[[nodiscard]] FixedPortState FixedPortStateOf(const QString& device,
                                              const QString& sysClassTty = QStringLiteral("/sys/class/tty"));
