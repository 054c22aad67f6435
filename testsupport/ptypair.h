#pragma once

// A kernel pseudo-terminal pair held by a test: a program under test opens the slave by name (or is given
// one of the descriptors), the test is the far side on the master. Both descriptors are closed at the end
// unless handed on with TakeMaster or TakeSlave.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

class PtyPair {
public:
    enum class Line {
        Raw,    // raw from the start, so that bytes sent before the program opens are not echoed back
        AsMade, // the line discipline's defaults, as a terminal the program finds
    };

    // size: the terminal's window size, for a program that reads it.
    explicit PtyPair(Line line = Line::Raw, const winsize* size = nullptr) {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, size) != 0)
            return;
        name_ = QString::fromLocal8Bit(name);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        if (line == Line::Raw) {
            termios tio{};
            ::tcgetattr(slave_, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(slave_, TCSANOW, &tio);
        }
    }
    ~PtyPair() {
        CloseMaster();
        CloseSlave();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    [[nodiscard]] bool IsOpen() const { return master_ >= 0; }
    [[nodiscard]] QString SlaveName() const { return name_; }
    [[nodiscard]] int Master() const { return master_; }
    [[nodiscard]] int Slave() const { return slave_; }
    // Hands a descriptor on: its new holder closes it.
    [[nodiscard]] int TakeMaster() { return std::exchange(master_, -1); }
    [[nodiscard]] int TakeSlave() { return std::exchange(slave_, -1); }

    // True when nothing has reached the far side: a read that does not wait finds nothing there.
    [[nodiscard]] bool NothingArrived() const {
        char byte = 0;
        return ::read(master_, &byte, 1) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // The slave's line settings, as the far side sees them.
    [[nodiscard]] termios LineSettings() const {
        termios tio{};
        ::tcgetattr(slave_, &tio);
        return tio;
    }

    void SetLineSettings(const termios& tio) const { ::tcsetattr(slave_, TCSANOW, &tio); }

    // True when the slave has input waiting for its reader.
    [[nodiscard]] bool SlaveHasInput(int timeoutMs) const {
        pollfd p{slave_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
    }

    [[nodiscard]] bool Send(const QByteArray& bytes) const {
        qsizetype done = 0;
        const QDeadlineTimer deadline(5000);
        while (done < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return done == bytes.size();
    }

    // What the far side receives until it has count bytes or timeoutMs have passed.
    [[nodiscard]] QByteArray Receive(qsizetype count, int timeoutMs) const {
        QByteArray got;
        const QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            const int wait = int(deadline.remainingTime());
            if (::poll(&p, 1, wait < 0 ? 0 : wait) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }

    // The far side goes away: the slave is hung up.
    void CloseMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    void CloseSlave() {
        if (slave_ >= 0)
            ::close(slave_);
        slave_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString name_;
};
