#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Watches for a lost device to come back: under the name it was opened by, or under one of its stable
// names (/dev/serial/by-id/...). "Back" means the name leads to a device again after it led to none, or
// now leads to another one than the lost device: a name that still leads to the dead line is not back.
class ReopenWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 250;

    explicit ReopenWatch(QObject* parent = nullptr);

    // The stable names in byIdFolder that lead to device now: noted while the device is there, since
    // they go with it.
    [[nodiscard]] static QStringList StableNamesOf(const QString& device, const QString& byIdFolder);

    // Starts watching for device (and its stableNames) to come back.
    void Arm(const QString& device, const QStringList& stableNames);
    void Disarm();
    [[nodiscard]] bool IsArmed() const { return m_timer.isActive(); }

signals:
    // name is back: the device's own name, or the stable name that leads to it now. Said at every look
    // while the watch stays armed; the receiver disarms it once it acts.
    void Back(const QString& name);

private:
    void Look();
    // Whether name leads to a device other than the lost one, or to one again after none.
    [[nodiscard]] bool IsBack(const QString& name, const QString& lostTarget, bool& seenGone) const;

    QTimer m_timer;
    QString m_device;
    QString m_lostTarget; // where the device's name led when the line was lost; empty if nowhere
    bool m_deviceGone = false;
    QStringList m_stableNames;
    QStringList m_stableTargets;
    QList<bool> m_stableGone;
};
