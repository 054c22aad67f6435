#pragma once

// Terminal settings for the card's end of the line.

// Raw bytes both ways, no echo, no flow control: the card's end of a pseudo-terminal.
[[nodiscard]] bool SetRawLine(int fd);
// The card's serial settings: 9600 baud, 8 data bits, no parity, 1 stop bit, XON/XOFF both ways,
// no hardware flow control, modem lines ignored, raw bytes.
[[nodiscard]] bool SetCardLine(int fd);
// O_NONBLOCK and FD_CLOEXEC, so that a child process such as the speech voice does not keep the line open.
[[nodiscard]] bool SetNonBlockingCloseOnExec(int fd);
