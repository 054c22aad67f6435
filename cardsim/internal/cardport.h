#pragma once

#include <QString>

#include <stdexcept>

// Why a device cannot be the card's end of a line.
enum class CardPortFault {
    CannotOpen,         // it is not there, or this user may not open it; SystemError() says which
    NotCharacterDevice, // a regular file, a directory, a FIFO, a socket...
    Multiplexer,        // /dev/ptmx: opening it makes a new pseudo-terminal, it is no line
    NotTerminal,        // a character device that is no terminal, such as /dev/null
    SystemConsole, // the terminal the kernel writes its console to (console=ttyS0): never the card's line
};

// What OpenCardPort throws. The command line words each fault for the user.
class CardPortError : public std::runtime_error {
public:
    CardPortError(CardPortFault fault, const QString& device, int systemError = 0)
        : std::runtime_error(device.toStdString()), m_fault(fault), m_device(device),
          m_systemError(systemError) {}

    [[nodiscard]] CardPortFault Fault() const { return m_fault; }
    [[nodiscard]] QString Device() const { return m_device; }
    // The errno of the call that failed, for CannotOpen; 0 otherwise.
    [[nodiscard]] int SystemError() const { return m_systemError; }

private:
    CardPortFault m_fault;
    QString m_device;
    int m_systemError;
};

// Opens a device for the card (read and write, non-blocking, close-on-exec, never as the controlling
// terminal) and answers its descriptor, for CardEmulator::Attach. Refuses what is no terminal: anything
// but a character device, the pseudo-terminal multiplexer, and a character device the system does not count
// among terminals are refused without being opened, since opening some devices acts by itself; what is
// still no terminal once open is closed again. The device the system's console is on is refused by its
// number, under any name, before it is opened. Throws CardPortError.
[[nodiscard]] int OpenCardPort(const QString& device);
