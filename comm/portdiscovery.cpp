/*
 * Builds the list of serial ports a user can pick from. DiscoverPorts runs the chain:
 * SystemSerialPorts copies what Qt reports into FoundPort values, WithoutSystemConsole drops
 * console devices, and PortRows turns the rest into rows, devices first and then the symbolic
 * links that lead to them. DescribePort words the details for both sorts of row. Nothing is kept
 * between calls, so each call looks at the system afresh.
 */
#include "portdiscovery.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <utility>

#ifndef Q_OS_WIN
#include "systemconsole.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

// Pads to four lower-case hex digits: 1027 gives "0403".
QString Hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// Whether link, a symbolic link, leads to location: by its target as written (the device may be gone
// since) or by both resolved paths.
bool LeadsTo(const QFileInfo& link, const QString& location) {
    if (link.symLinkTarget() == QDir::cleanPath(location)) {
        return true;
    }
    // canonicalFilePath is empty for a path that does not exist, so without the isEmpty test a
    // dangling link would match any device that is gone.
    const QString resolved = link.canonicalFilePath();
    return !resolved.isEmpty() && resolved == QFileInfo(location).canonicalFilePath();
}

} // namespace

QList<FoundPort> SystemSerialPorts() {
    QList<FoundPort> found;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // Qt may know a device from the kernel's tables that has no file in /dev (in a container, say).
        if (!QFileInfo::exists(info.systemLocation())) {
            continue;
        }
        FoundPort port;
        port.location = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        // The ids stay unset when Qt has none, which keeps an unknown id apart from a real 0.
        if (info.hasVendorIdentifier()) {
            port.vendorId = info.vendorIdentifier();
        }
        if (info.hasProductIdentifier()) {
            port.productId = info.productIdentifier();
        }
        port.serialNumber = info.serialNumber();
        found << port;
    }
    return found;
}

QList<PortRow> PortRows(const QList<FoundPort>& found, const QString& byIdFolder,
                        const QString& byPathFolder) {
    QCollator natural;
    natural.setNumericMode(true);
    QList<FoundPort> devices;
    for (const FoundPort& port : found) {
        // Duplicates are found by exact spelling of the location, and the first one's details win.
        const bool seen = std::any_of(devices.cbegin(), devices.cend(), [&](const FoundPort& known) {
            return known.location == port.location;
        });
        if (!seen && !port.location.isEmpty()) {
            devices << port;
        }
    }
    std::stable_sort(devices.begin(), devices.end(), [&](const FoundPort& a, const FoundPort& b) {
        return natural.compare(a.location, b.location) < 0;
    });

    QList<PortRow> rows;
    for (const FoundPort& port : devices) {
        rows << PortRow{port.location, DescribePort(port), QString(), port};
    }

    for (const auto& [folderPath, kind] :
         {std::pair{byIdFolder, PortRow::Kind::ById}, std::pair{byPathFolder, PortRow::Kind::ByPath}}) {
        // An empty path must be skipped, since QDir would take it for the working directory.
        if (folderPath.isEmpty()) {
            continue;
        }
        const QDir folder(folderPath);
        // System is needed because links to device files, and broken links, are not listed under
        // Files alone.
        QFileInfoList links =
            folder.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        std::stable_sort(links.begin(), links.end(), [&](const QFileInfo& a, const QFileInfo& b) {
            return natural.compare(a.fileName(), b.fileName()) < 0;
        });
        // With devices in the outer loop, links follow the device order first and their own names
        // second.
        for (const FoundPort& port : devices) {
            for (const QFileInfo& link : links) {
                if (link.isSymLink() && LeadsTo(link, port.location)) {
                    rows << PortRow{
                        link.absoluteFilePath(),
                        QStringLiteral("the same device as %1 (%2)").arg(port.location, DescribePort(port)),
                        port.location, port, kind};
                }
            }
        }
    }
    return rows;
}

QList<FoundPort> WithoutSystemConsole(const QList<FoundPort>& found) {
#ifdef Q_OS_WIN
    return found;
#else
    QList<FoundPort> kept;
    for (const FoundPort& port : found) {
        struct stat info {};
        // Compared by device number, as stat follows links; a port that cannot be examined is
        // kept.
        const bool console = ::stat(QFile::encodeName(port.location).constData(), &info) == 0 &&
                             S_ISCHR(info.st_mode) &&
                             IsSystemConsole(DeviceNumber{major(info.st_rdev), minor(info.st_rdev)});
        if (!console) {
            kept << port;
        }
    }
    return kept;
#endif
}

QList<PortRow> DiscoverPorts() {
    // The console goes before the rows are made, so its stable names vanish too: PortRows lists
    // only links to devices it was given.
    return PortRows(WithoutSystemConsole(SystemSerialPorts()), QString::fromLatin1(SerialByIdFolder),
                    QString::fromLatin1(SerialByPathFolder));
}

QString DescribePort(const FoundPort& port) {
    QStringList parts;
    if (!port.description.isEmpty()) {
        parts << port.description;
    }
    if (!port.manufacturer.isEmpty() && port.manufacturer != port.description) {
        parts << port.manufacturer;
    }
    // A product id means nothing without its vendor, so alone it is left out; a vendor alone gives
    // "USB vendor 0403".
    if (port.vendorId && port.productId) {
        parts << QStringLiteral("USB %1:%2").arg(Hex4(*port.vendorId), Hex4(*port.productId));
    } else if (port.vendorId) {
        parts << QStringLiteral("USB vendor %1").arg(Hex4(*port.vendorId));
    }
    if (!port.serialNumber.isEmpty()) {
        parts << QStringLiteral("S/N %1").arg(port.serialNumber);
    }
    return parts.isEmpty() ? QStringLiteral("serial port") : parts.join(QStringLiteral(", "));
}
