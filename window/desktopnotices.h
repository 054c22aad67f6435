#pragma once

#include "notices.h"

#include <QString>

#include <optional>

class QDBusConnection;

// Notices through the desktop's notification service (org.freedesktop.Notifications) on the session
// bus. The bus is reached at the first notice, not before: the window's start pays nothing for it. No bus
// or no service: the notice is dropped, and nothing waits for an answer.
class DesktopNotices : public INotices {
public:
    // busAddress: the bus to use; empty for the user's session bus.
    explicit DesktopNotices(QString busAddress = {});
    ~DesktopNotices() override;
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;

    void Notify(const QString& summary, const QString& body) override;

private:
    [[nodiscard]] std::optional<QDBusConnection> Connection();

    const QString m_busAddress;
    QString m_connectionName; // of a connection to m_busAddress, once made
    bool m_tried = false;
};
