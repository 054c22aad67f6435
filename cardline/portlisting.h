#pragma once

#include "portdiscovery.h"

#include <QList>
#include <QString>

// The --list-ports text of both programs: one port a line, its name padded to the longest, two blanks,
// its description; nothing when no port is found.
[[nodiscard]] QString PortListing(const QList<PortRow>& rows);
// The same for the ports the system has now.
[[nodiscard]] QString PortListing();
