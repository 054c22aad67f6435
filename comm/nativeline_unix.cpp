#include "nativeline.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif
#include <termios.h>
#include <unistd.h>

QString SystemLocation(const QString& device) {
    if (device.startsWith(QLatin1Char('/')) || device.startsWith(QLatin1String("./")) ||
        device.startsWith(QLatin1String("../"))) {
        return device;
    }
    return QLatin1String("/dev/") + device;
}

namespace {

void SetFlag(tcflag_t& flags, tcflag_t flag, bool on) {
    if (on) {
        flags |= flag;
    } else {
        flags &= ~flag;
    }
}

// Whether a character device may be a terminal, told without opening it: opening some devices does
// something by itself (a watchdog starts, the multiplexer makes a new pseudo-terminal) and Qt takes a
// lock file before it finds out. Where the system does not say, opening decides.
bool MayBeTerminal(const QString& location, const struct stat& info) {
#ifdef Q_OS_LINUX
    const unsigned major = ::major(info.st_rdev);
    const unsigned minor = ::minor(info.st_rdev);
    // The pseudo-terminal multiplexer (/dev/ptmx, /dev/pts/ptmx) is no port.
    if (major == 5 && minor == 2) {
        return false;
    }
    struct statfs fs {};
    if (::statfs(QFile::encodeName(location).constData(), &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC) {
        return true;
    }
    const QFileInfo subsystem(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major).arg(minor));
    if (!subsystem.exists()) {
        return true;
    }
    return subsystem.canonicalFilePath().endsWith(QLatin1String("/tty"));
#else
    Q_UNUSED(location);
    Q_UNUSED(info);
    return true;
#endif
}

} // namespace

std::optional<ECommsError> NonTerminalRefusal(const QString& device) {
    const QString location = SystemLocation(device);
    // An empty name would be /dev itself.
    if (device.isEmpty()) {
        return ECommsError(TCommsErrorKind::NoSuchDevice, device, qt_error_string(ENOENT));
    }
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) != 0) {
        const int error = errno;
        const auto kind = error == ENOENT || error == ENOTDIR ? TCommsErrorKind::NoSuchDevice
                          : error == EACCES                   ? TCommsErrorKind::NoPermission
                                                              : TCommsErrorKind::Other;
        return ECommsError(kind, location, qt_error_string(error));
    }
    if (!S_ISCHR(info.st_mode) || !MayBeTerminal(location, info)) {
        return ECommsError(TCommsErrorKind::NotSerialPort, location, QStringLiteral("not a terminal device"));
    }
    return std::nullopt;
}

bool IsTerminal(TPortHandle handle) {
    return ::isatty(handle) == 1;
}

// The kernel sizes a terminal's buffers itself.
bool SetUpBuffers(TPortHandle, int) {
    return true;
}

void ApplyNativeLine(TPortHandle handle, const TCommSettings& settings) {
    termios tio{};
    if (::tcgetattr(handle, &tio) != 0) {
        return;
    }
    // Qt's software flow control sets both directions and IXANY; the line wants each direction as set
    // and output to resume on XON only.
    SetFlag(tio.c_iflag, IXON, settings.Outx_XonXoffFlow);
    SetFlag(tio.c_iflag, IXOFF, settings.Inx_XonXoffFlow);
    tio.c_iflag &= ~IXANY;
    SetFlag(tio.c_iflag, INPCK, settings.ParityCheck);
    SetFlag(tio.c_cflag, CRTSCTS, settings.Outx_CtsFlow);
    tio.c_cc[VSTART] = static_cast<cc_t>(settings.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(settings.XoffChar);
    (void)::tcsetattr(handle, TCSANOW, &tio);
}

qint64 QueuedOutputBytes(TPortHandle handle) {
    int queued = 0;
    if (::ioctl(handle, TIOCOUTQ, &queued) != 0 || queued < 0) {
        return 0;
    }
    return queued;
}

bool LineHungUp(TPortHandle handle) {
    pollfd line{handle, POLLIN | POLLOUT, 0};
    if (::poll(&line, 1, 0) <= 0) {
        return false;
    }
    return (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
