#include "nativeline.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

void SetFlag(tcflag_t& flags, tcflag_t flag, bool on) {
    if (on) {
        flags |= flag;
    } else {
        flags &= ~flag;
    }
}

} // namespace

bool IsTerminal(PortHandle handle) {
    return ::isatty(handle) == 1;
}

// The kernel sizes a terminal's buffers itself.
bool SetUpBuffers(PortHandle, int) {
    return true;
}

void ApplyNativeLine(PortHandle handle, const TCommSettings& settings) {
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

qint64 QueuedOutputBytes(PortHandle handle) {
    int queued = 0;
    if (::ioctl(handle, TIOCOUTQ, &queued) != 0 || queued < 0) {
        return 0;
    }
    return queued;
}

bool LineHungUp(PortHandle handle) {
    pollfd line{handle, POLLIN | POLLOUT, 0};
    if (::poll(&line, 1, 0) <= 0) {
        return false;
    }
    return (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

LineLoss LineLossOf(PortHandle handle, const QString& qtMessage) {
    const LineLoss hungUp{LineLossKind::HungUp, 0, QStringLiteral("the far end closed the line")};
    if (LineHungUp(handle)) {
        return hungUp;
    }
    // Qt words the errno of the call that failed; the number is found again from its words.
    for (int error = 1; error < 256; ++error) {
        if (error != EAGAIN && qt_error_string(error) == qtMessage) {
            return LineLoss{LineLossKind::SystemError, error, qtMessage};
        }
    }
    // No errno behind it: a read that found the end of the line.
    return hungUp;
}
