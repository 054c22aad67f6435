#pragma once

// A kernel pseudo-terminal for the tests: TComm opens the slave by name, the test is the far side on the
// master.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

class PtyPair {
public:
    PtyPair() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        name_ = QString::fromLocal8Bit(name);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Raw from the start, so that bytes sent before TComm opens are not echoed back.
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    ~PtyPair() {
        CloseMaster();
        if (slave_ >= 0)
            ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    [[nodiscard]] bool IsOpen() const { return master_ >= 0; }
    [[nodiscard]] QString SlaveName() const { return name_; }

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

private:
    int master_ = -1;
    int slave_ = -1;
    QString name_;
};
