#include "desktopnotices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

// Whether the user has a session bus to reach: its address is given, or it listens where the desktop
// puts it. Without either the bus library would try to start a bus of its own (autolaunch), which may
// leave a daemon behind: better no notice.
bool SessionBusIsThere() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

DesktopNotices::DesktopNotices(QString busAddress) : m_busAddress(std::move(busAddress)) {}

DesktopNotices::~DesktopNotices() {
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

std::optional<QDBusConnection> DesktopNotices::Connection() {
    if (m_busAddress.isEmpty()) {
        if (!SessionBusIsThere()) {
            return std::nullopt;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() ? std::optional<QDBusConnection>(bus) : std::nullopt;
    }
    if (!m_tried) {
        m_tried = true;
        m_connectionName = QStringLiteral("speechcard-notices-%1").arg(quintptr(this), 0, 16);
        static_cast<void>(QDBusConnection::connectToBus(m_busAddress, m_connectionName));
    }
    QDBusConnection bus(m_connectionName);
    return bus.isConnected() ? std::optional<QDBusConnection>(bus) : std::nullopt;
}

void DesktopNotices::Notify(const QString& summary, const QString& body) {
    const std::optional<QDBusConnection> bus = Connection();
    if (!bus) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    // The desktop entry lets the service show the program's name and icon as the menu has them.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("speechcard"));
    call << QCoreApplication::applicationName() << uint(0) << QStringLiteral("speechcard") << summary << body
         << QStringList() << hints << int(-1);
    // Sent without waiting: a service that is slow or absent must not hold the window up.
    static_cast<void>(bus->send(call));
}
