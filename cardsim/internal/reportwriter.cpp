#include "reportwriter.h"

#include "framelines.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

struct ReportWriter::Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}
    const int fd;
    std::atomic<qsizetype> pending{0}; // bytes handed to the thread and not yet written
    std::atomic<bool> lost{false};     // the descriptor failed: nobody will read
};

namespace {

// On the writing thread: blocks as long as the reader makes it.
bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put > 0) {
            done += put;
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{fd, POLLOUT, 0}; // a descriptor someone else made non-blocking
            (void)::poll(&out, 1, -1);
        } else {
            return false; // EPIPE (SIGPIPE is ignored), or the descriptor is gone
        }
    }
    return true;
}

} // namespace

ReportWriter::ReportWriter(int fd)
    : m_shared(std::make_shared<Shared>(fd)), m_thread(std::make_unique<QThread>()),
      m_context(std::make_unique<QObject>()) {
    m_thread->setObjectName(QStringLiteral("report"));
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

ReportWriter::~ReportWriter() {
    // Queued behind the lines, so they go first.
    QMetaObject::invokeMethod(
        m_context.get(), [thread = m_thread.get()] { thread->quit(); }, Qt::QueuedConnection);
    if (!m_thread->wait(QDeadlineTimer(ExitPatienceMs))) {
        (void)m_context.release();
        (void)m_thread.release();
    }
}

bool ReportWriter::Write(const QString& line) {
    if (m_shared->lost.load()) {
        return false;
    }
    QByteArray bytes = (line + u'\n').toLocal8Bit();
    if (m_dropped > 0) {
        bytes.prepend(
            (TimeStamp(QDateTime::currentDateTime()) +
             (m_dropped == 1 ? QStringLiteral("1 report line dropped here: nobody read it in time\n")
                             : QStringLiteral("%1 report lines dropped here: nobody read them in time\n")
                                   .arg(m_dropped)))
                .toLocal8Bit());
    }
    // One line longer than the backlog (a long refused frame in hex) still goes when nothing waits.
    const qsizetype pending = m_shared->pending.load();
    if (pending > 0 && pending + bytes.size() > Backlog) {
        ++m_dropped;
        return false;
    }
    m_dropped = 0;
    m_shared->pending += bytes.size();
    QMetaObject::invokeMethod(
        m_context.get(),
        [shared = m_shared, bytes] {
            if (!shared->lost.load() && !WriteAll(shared->fd, bytes)) {
                shared->lost.store(true);
            }
            shared->pending -= bytes.size();
        },
        Qt::QueuedConnection);
    return true;
}
