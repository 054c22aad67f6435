#include "reportwriter.h"

#include "framelines.h"

#include <QDateTime>
#include <QDeadlineTimer>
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

// Lives on the writing thread. A line reaches it as a queued signal's argument, which Qt copies into its
// own event: the writing thread never reads what the caller's thread wrote into a call it queued (a
// capture in a queued functor), a hand-over ThreadSanitizer cannot follow into Qt and, once the caller has
// done much since, can no longer trace back to the queueing either, so that it took it for a race.
class ReportSink : public QObject {
    Q_OBJECT
public:
    explicit ReportSink(std::shared_ptr<ReportWriter::Shared> shared) : m_shared(std::move(shared)) {}

    void Put(const QByteArray& bytes) {
        if (!m_shared->lost.load() && !WriteAll(m_shared->fd, bytes)) {
            m_shared->lost.store(true);
        }
        m_shared->pending -= bytes.size();
    }

signals:
    // Emitted on the thread that made the writer.
    void Line(const QByteArray& bytes);
    void Finish();

private:
    const std::shared_ptr<ReportWriter::Shared> m_shared;
};

ReportWriter::ReportWriter(int fd)
    : m_shared(std::make_shared<Shared>(fd)), m_thread(std::make_unique<QThread>()),
      m_sink(std::make_unique<ReportSink>(m_shared)) {
    m_thread->setObjectName(QStringLiteral("report"));
    QObject::connect(m_sink.get(), &ReportSink::Line, m_sink.get(), &ReportSink::Put, Qt::QueuedConnection);
    QThread* const quitting = m_thread.get();
    QObject::connect(
        m_sink.get(), &ReportSink::Finish, m_sink.get(), [quitting] { quitting->quit(); },
        Qt::QueuedConnection);
    m_sink->moveToThread(m_thread.get());
    m_thread->start();
}

ReportWriter::~ReportWriter() {
    // Queued behind the lines, so they go first.
    emit m_sink->Finish();
    if (!m_thread->wait(QDeadlineTimer(ExitPatienceMs))) {
        (void)m_sink.release();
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
    emit m_sink->Line(bytes);
    return true;
}

#include "reportwriter.moc"
