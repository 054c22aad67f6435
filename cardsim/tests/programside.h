#pragma once

// The program's end of the card's line, held by a test: a terminal device opened raw and non-blocking.

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// A terminal's settings in one line, so that a comparison shows what differs.
inline QString DescribeLine(const termios& tio) {
    return QStringLiteral("iflag %1 oflag %2 cflag %3 lflag %4 ispeed %5 ospeed %6 cc %7")
        .arg(tio.c_iflag, 0, 16)
        .arg(tio.c_oflag, 0, 16)
        .arg(tio.c_cflag, 0, 16)
        .arg(tio.c_lflag, 0, 16)
        .arg(::cfgetispeed(&tio))
        .arg(::cfgetospeed(&tio))
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(tio.c_cc), NCCS).toHex()));
}

class ProgramSide {
public:
    struct Chunk {
        QByteArray bytes;
        qint64 arrivedMs = 0; // QDeadlineTimer::current() clock
    };

    ProgramSide() = default;
    ProgramSide(const ProgramSide&) = delete;
    ProgramSide& operator=(const ProgramSide&) = delete;
    ~ProgramSide() { Close(); }

    enum class Flow { None, XonXoff };

    // XonXoff sets the line as the program's port component does: IXON, IXOFF and IXANY, with the XON and
    // XOFF characters left as the line had them.
    [[nodiscard]] bool Open(const QString& path, Flow flow = Flow::None) {
        Close();
        m_received.clear();
        m_chunks.clear();
        m_out.clear();
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0 && MakeRaw(flow);
    }
    // Takes over an open descriptor (the master of a pair the test made).
    [[nodiscard]] bool Adopt(int fd) {
        Close();
        m_received.clear();
        m_chunks.clear();
        m_out.clear();
        m_fd = fd;
        return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0 && MakeRaw();
    }
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        m_hungUp = false;
    }
    // Queues bytes and sends what the line takes now; the rest goes on later polls, as a port component
    // keeps what a line held by XOFF does not take. False when the line failed.
    [[nodiscard]] bool Write(QByteArrayView bytes) {
        m_out.append(bytes);
        return Flush();
    }

    // Like Write, but waits in poll() until the line has taken everything, reading what comes meanwhile;
    // for a card on another thread or in another process. False when the line failed or timeoutMs passed.
    [[nodiscard]] bool WriteAll(QByteArrayView bytes, int timeoutMs) {
        m_out.append(bytes);
        const QDeadlineTimer deadline(timeoutMs);
        while (Flush() && !m_out.isEmpty() && !deadline.hasExpired()) {
            pollfd line{m_fd, POLLIN | POLLOUT, 0};
            (void)::poll(&line, 1, int(std::min<qint64>(deadline.remainingTime(), 100)));
            Poll();
        }
        return m_fd >= 0 && m_out.isEmpty();
    }
    // Sets the line as a shell's terminal has it: lines edited, echoed, signals, output processed.
    [[nodiscard]] static bool MakeCooked(int fd) {
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0) {
            return false;
        }
        tio.c_iflag |= ICRNL | IXON;
        tio.c_oflag |= OPOST | ONLCR;
        tio.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
        return ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    // Reads whatever has come; answers every byte received since Open.
    const QByteArray& Received() {
        Poll();
        return m_received;
    }
    // Waits in poll() until count bytes have come since Open, the card's end closed or timeoutMs passed;
    // true when they came. Each chunk is stamped as it comes, not when an event loop got round to it.
    bool WaitForBytes(qsizetype count, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        Poll();
        while (m_received.size() < count && !m_hungUp && m_fd >= 0 && !deadline.hasExpired()) {
            pollfd line{m_fd, POLLIN, 0};
            (void)::poll(&line, 1, int(std::min<qint64>(deadline.remainingTime(), 100)));
            Poll();
        }
        return m_received.size() >= count;
    }
    // Reads whatever has come; true once the card's end has closed.
    bool HungUp() {
        Poll();
        return m_hungUp;
    }
    [[nodiscard]] const QList<Chunk>& Chunks() const { return m_chunks; }
    // When the byte at index came.
    [[nodiscard]] qint64 ArrivalOf(qsizetype index) const {
        qsizetype end = 0;
        for (const Chunk& chunk : m_chunks) {
            end += chunk.bytes.size();
            if (index < end) {
                return chunk.arrivedMs;
            }
        }
        return -1;
    }

private:
    bool MakeRaw(Flow flow = Flow::None) {
        termios tio{};
        if (::tcgetattr(m_fd, &tio) != 0) {
            return false;
        }
        ::cfmakeraw(&tio);
        if (flow == Flow::XonXoff) {
            tio.c_iflag |= IXON | IXOFF | IXANY;
        }
        return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }
    bool Flush() {
        while (m_fd >= 0 && !m_out.isEmpty()) {
            const ssize_t put = ::write(m_fd, m_out.constData(), size_t(m_out.size()));
            if (put > 0) {
                m_out.remove(0, put);
            } else if (errno == EAGAIN) {
                return true;
            } else if (errno != EINTR) {
                return false;
            }
        }
        return m_fd >= 0;
    }
    void Poll() {
        Flush();
        char buffer[4096];
        while (m_fd >= 0 && !m_hungUp) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0) {
                m_chunks.append({QByteArray(buffer, got), QDeadlineTimer::current().deadline()});
                m_received.append(buffer, got);
            } else if (got == 0 || errno == EIO) {
                m_hungUp = true;
            } else if (errno != EINTR) {
                return;
            }
        }
    }

    int m_fd = -1;
    bool m_hungUp = false;
    QByteArray m_received;
    QList<Chunk> m_chunks;
    QByteArray m_out;
};
