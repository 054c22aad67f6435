#pragma once

#include <QList>
#include <QString>

#include <optional>

// A serial device the system has now, as Qt SerialPort describes it.
struct FoundPort {
    QString location;     // "/dev/ttyUSB0"
    QString description;  // "FT232R USB UART"
    QString manufacturer; // "FTDI"
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
};

// One port a user can choose: a device, or a stable name the system gives it.
struct PortRow {
    QString name;        // what to open: "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_..."
    QString description; // what it is, in plain words: "FT232R USB UART, FTDI, USB 0403:6001, S/N A50285BI"
    QString sameAs;      // for a stable name: the device it leads to; empty for a device
    FoundPort port;      // the details, for front ends that word them their own way
    // What kind of name it is: the device's own, a stable name by maker and serial number (by-id), or a
    // stable name by the USB socket it is in (by-path), which tells identical adapters apart.
    enum class Kind { Device, ById, ByPath };
    Kind kind = Kind::Device;
};

// Where the system keeps the stable names of serial devices, one symbolic link each.
inline constexpr char SerialByIdFolder[] = "/dev/serial/by-id";
// ... and the names by the socket each is plugged into.
inline constexpr char SerialByPathFolder[] = "/dev/serial/by-path";

// The serial devices Qt SerialPort finds whose device file exists. Pseudo-terminals are none of them.
[[nodiscard]] QList<FoundPort> SystemSerialPorts();

// The devices of found as full paths in natural order ("ttyUSB2" before "ttyUSB10"), each once, then the
// links in byIdFolder that lead to one of them, in the same order, then those in byPathFolder (if given).
// Links that lead elsewhere are left out.
[[nodiscard]] QList<PortRow> PortRows(const QList<FoundPort>& found, const QString& byIdFolder,
                                      const QString& byPathFolder = {});

// found without the devices the system's console is on (by device number, under SystemRoot()): they are
// no card, and what is sent there reaches the console.
[[nodiscard]] QList<FoundPort> WithoutSystemConsole(const QList<FoundPort>& found);

// PortRows of the system's devices and stable names: what the port box lists after com1..com13.
[[nodiscard]] QList<PortRow> DiscoverPorts();

// "FT232R USB UART, FTDI, USB 0403:6001, S/N A50285BI", with what is known; "serial port" when nothing is.
[[nodiscard]] QString DescribePort(const FoundPort& port);
