#include "systemconsole.h"

#include <QFile>

#include <atomic>
#include <memory>
#include <optional>

namespace {

// Each file is small and made as it is read: read in one go, never more than this.
constexpr qint64 MaxListBytes = 64 * 1024;

QByteArray ReadList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(MaxListBytes);
}

// "4:64", as /sys and /proc/consoles write a device number.
std::optional<DeviceNumber> ParseNumber(const QByteArray& text) {
    const QList<QByteArray> parts = text.trimmed().split(':');
    if (parts.size() != 2) {
        return std::nullopt;
    }
    bool majorOk = false;
    bool minorOk = false;
    const DeviceNumber number{parts[0].toUInt(&majorOk), parts[1].toUInt(&minorOk)};
    if (!majorOk || !minorOk) {
        return std::nullopt;
    }
    return number;
}

QString JoinPath(const QString& root, const char* path) {
    QString joined = root;
    while (joined.endsWith(QLatin1Char('/'))) {
        joined.chop(1);
    }
    return joined + QLatin1String(path);
}

// Set by tests; read from any thread (port discovery may run off the user-interface thread).
std::atomic<std::shared_ptr<const QString>> g_root;

} // namespace

QList<DeviceNumber> SystemConsoleDevices(const QString& root) {
    QList<DeviceNumber> devices;
    const auto add = [&devices](const std::optional<DeviceNumber>& number) {
        if (number && !devices.contains(*number)) {
            devices << *number;
        }
    };
    // "ttyS0                -W- (EC  p a)    4:64": the number is the last field.
    for (const QByteArray& line : ReadList(JoinPath(root, "/proc/consoles")).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2) {
            add(ParseNumber(fields.last()));
        }
    }
    // "tty0 ttyS0": names of devices in /sys/class/tty, each with its number in "dev".
    for (const QByteArray& name :
         ReadList(JoinPath(root, "/sys/class/tty/console/active")).simplified().split(' ')) {
        if (name.isEmpty() || name.contains('/') || name == "." || name == "..") {
            continue;
        }
        const QString dev =
            JoinPath(root, "/sys/class/tty/") + QString::fromLocal8Bit(name) + QLatin1String("/dev");
        add(ParseNumber(ReadList(dev)));
    }
    return devices;
}

QString SystemRoot() {
    const std::shared_ptr<const QString> root = g_root.load();
    return root ? *root : QStringLiteral("/");
}

void SetSystemRoot(const QString& root) {
    g_root.store(std::make_shared<const QString>(root));
}

bool IsSystemConsole(DeviceNumber device) {
    return SystemConsoleDevices(SystemRoot()).contains(device);
}
