/*
 * Renders the discovered ports as aligned text: one pass finds the longest name, a second pads
 * every name to it and appends the description.
 */
#include "portlisting.h"

#include <algorithm>

QString PortListing(const QList<PortRow>& rows) {
    qsizetype width = 0;
    for (const PortRow& row : rows) {
        width = std::max(width, row.name.size());
    }
    QString listing;
    for (const PortRow& row : rows) {
        listing += row.name.leftJustified(width) + QStringLiteral("  ") + row.description + u'\n';
    }
    return listing;
}

QString PortListing() {
    return PortListing(DiscoverPorts());
}
