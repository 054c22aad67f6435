#pragma once

// The devices the kernel writes its console to (console=ttyS0 puts it on the first serial port). Such a
// device is no card whatever name it is reached by, so it is told by its device number.

#include <QList>
#include <QString>
#include <QtGlobal>

struct DeviceNumber {
    quint32 major = 0;
    quint32 minor = 0;

    bool operator==(const DeviceNumber&) const = default;
};

// The console's devices as the system lists them under root: the numbers in root/proc/consoles and the
// devices named in root/sys/class/tty/console/active. Empty where neither can be read.
[[nodiscard]] QList<DeviceNumber> SystemConsoleDevices(const QString& root);

// The folder the system's lists are read under: "/" unless SetSystemRoot put another there, so that tests
// can give a list of their own.
[[nodiscard]] QString SystemRoot();
void SetSystemRoot(const QString& root);

// Whether the device numbered so carries the system's console, by the lists under SystemRoot().
[[nodiscard]] bool IsSystemConsole(DeviceNumber device);
