/*
 * Opens a terminal device by path and returns a non-blocking descriptor that the caller must
 * close. The path is checked by stat and device number first, because merely opening some devices
 * has effects. Whatever those checks cannot settle is decided by isatty on the open descriptor.
 * Each refusal is thrown as a CardPortError.
 */
#include "cardport.h"

#include "systemconsole.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif

namespace {

// What the system says about a character device before it is opened. Where it says nothing, opening
// decides.
std::optional<CardPortFault> RefusalBeforeOpening(const QByteArray& path, const struct stat& info) {
#ifdef Q_OS_LINUX
    const unsigned major = ::major(info.st_rdev);
    const unsigned minor = ::minor(info.st_rdev);
    // Opening the multiplexer would create a new pseudo-terminal pair instead of reaching an
    // existing line.
    if (major == 5 && minor == 2) { // /dev/ptmx and /dev/pts/ptmx
        return CardPortFault::Multiplexer;
    }
    struct statfs fs {};
    if (::statfs(path.constData(), &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC) {
        return std::nullopt; // a pseudo-terminal's program side
    }
    const QFileInfo subsystem(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major).arg(minor));
    // A missing sysfs entry proves nothing, so only a subsystem that exists and is not tty is
    // refused here.
    if (subsystem.exists() && !subsystem.canonicalFilePath().endsWith(QLatin1String("/tty"))) {
        return CardPortFault::NotTerminal;
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(info);
#endif
    return std::nullopt;
}

} // namespace

int OpenCardPort(const QString& device) {
    const QByteArray path = QFile::encodeName(device);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        throw CardPortError(CardPortFault::CannotOpen, device, errno);
    }
    if (!S_ISCHR(info.st_mode)) {
        throw CardPortError(CardPortFault::NotCharacterDevice, device);
    }
    if (const std::optional<CardPortFault> fault = RefusalBeforeOpening(path, info)) {
        throw CardPortError(*fault, device);
    }
    if (IsSystemConsole(DeviceNumber{major(info.st_rdev), minor(info.st_rdev)})) {
        throw CardPortError(CardPortFault::SystemConsole, device);
    }
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a modem's carrier.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw CardPortError(CardPortFault::CannotOpen, device, errno);
    }
    if (::isatty(fd) != 1) {
        ::close(fd);
        throw CardPortError(CardPortFault::NotTerminal, device);
    }
    return fd;
}
