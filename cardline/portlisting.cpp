#include "portlisting.h"

#include "printable.h"

#include <algorithm>

QString PortListing(const QList<PortRow>& rows) {
    // A device's name and description come from the system and the adapter's own descriptors.
    qsizetype width = 0;
    for (const PortRow& row : rows) {
        width = std::max(width, Printable(row.name).size());
    }
    QString listing;
    for (const PortRow& row : rows) {
        listing += Printable(row.name).leftJustified(width) + QStringLiteral("  ") +
                   Printable(row.description) + u'\n';
    }
    return listing;
}

QString PortListing() {
    return PortListing(DiscoverPorts());
}
