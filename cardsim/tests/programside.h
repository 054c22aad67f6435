#pragma once

// The program's end of the card's line, held by a test: a terminal device opened raw and non-blocking.

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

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

    // Reads whatever has come; answers every byte received since Open.
    const QByteArray& Received() {
        Poll();
        return m_received;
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
