#pragma once

// The terminals the program talks to its user through, which are no card whatever they are called.

#include "commserror.h"

#include <QString>

#include <optional>

// Why the device is the program's own terminal and no card: the controlling terminal, a console, or the
// terminal on one of the program's standard streams. Other pseudo-terminals pass.
[[nodiscard]] std::optional<ECommsError> OwnTerminalRefusal(const QString& location,
                                                            const QString& canonical);
