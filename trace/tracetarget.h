#pragma once

#include <QString>

// A trace goes to a file or a pipe. A terminal or any other character device (the card's own port, a
// second serial line, the console) would take its lines as if they were meant for it, past every lock:
// such a target is refused. "-" is standard error, whatever that is: its owner chose it.
[[nodiscard]] bool IsDeviceTraceTarget(const QString& path);
