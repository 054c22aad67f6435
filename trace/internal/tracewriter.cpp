#include "tracewriter.h"

#include "reportfile.h"
#include "tracetarget.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace {

QString ProgramName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("trace") : name;
}

// One message on standard error, in one write so that it does not mix with others.
void Notice(const QString& text) {
    const QByteArray line = (ProgramName() + QStringLiteral(": ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

#ifdef Q_OS_UNIX
QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString DeviceRefusal() {
    return QStringLiteral("it is a terminal or another device, not a file");
}
#endif

} // namespace

// Lives on the trace's thread and does its writing there. It keeps the shared state, so it stays
// sound when the TraceWriter had to leave without it.
class TraceSink : public QObject {
public:
    TraceSink(int fd, bool ownsFd, const QString& name, std::shared_ptr<TraceWriter::State> state)
        : m_fd(fd), m_ownsFd(ownsFd), m_name(name), m_state(std::move(state)) {}
    ~TraceSink() override {
        if (m_ownsFd) {
#ifdef Q_OS_UNIX
            ::close(m_fd);
#else
            ::_close(m_fd);
#endif
        }
    }
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    void Write(const QByteArray& bytes) {
        m_state->queuedBytes -= bytes.size();
        if (m_state->ended.load()) {
            return;
        }
        QString failure;
        if (!WriteAll(bytes, failure)) {
            m_state->ended = true;
            Notice(QStringLiteral("the trace to %1 has ended, the program goes on without it: %2")
                       .arg(m_name, failure));
        }
    }

#ifdef Q_OS_UNIX
    // A closed pipe must give this thread EPIPE rather than end the program with SIGPIPE. The signal
    // a failed write raises stays pending on this thread, blocked, and goes with it.
    static void BlockBrokenPipe() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
#endif

private:
    [[nodiscard]] bool WriteAll(const QByteArray& bytes, QString& failure) const {
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
#ifdef Q_OS_UNIX
            const ssize_t written = ::write(m_fd, data, size_t(left));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // A descriptor shared with others may be non-blocking: wait here, on this thread.
                    pollfd waitFor{m_fd, POLLOUT, 0};
                    ::poll(&waitFor, 1, -1);
                    continue;
                }
                failure = SystemMessage(errno);
                return false;
            }
#else
            const int written = ::_write(m_fd, data, unsigned(std::min<qsizetype>(left, 1 << 20)));
            if (written < 0) {
                failure = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
#endif
            data += written;
            left -= written;
        }
        return true;
    }

    const int m_fd;
    const bool m_ownsFd;
    const QString m_name;
    const std::shared_ptr<TraceWriter::State> m_state;
};

// Lives on the writer's thread of the caller and hands its lines to the sink by queued signals, so Qt
// copies them into its own events.
class TraceFeed : public QObject {
    Q_OBJECT
signals:
    void Bytes(const QByteArray& bytes);
    void Finish();
};

TraceWriter::TraceWriter() = default;

TraceWriter::~TraceWriter() {
    if (m_thread == nullptr) {
        return;
    }
    if (m_leftOut > 0 && !IsEnded()) {
        // Said at the end too, when no line came after the gap to carry it.
        QueueNow(LeftOutNote());
    }
    // Queued behind every line written so far, so all of them go first.
    emit m_feed->Finish();
    if (m_thread->wait(QDeadlineTimer(FinishMs))) {
        delete m_sink;
        delete m_thread;
        return;
    }
    // The reader takes nothing (a pipe nobody reads): the program does not wait for it. The thread and
    // its sink are left to the end of the process.
    Notice(QStringLiteral("the last lines of the trace could not be written in time and are left out"));
}

bool TraceWriter::Open(const QString& path, QString* error) {
    if (path == QLatin1String("-")) {
        return OpenDescriptor(2, QStringLiteral("standard error"), error);
    }
#ifdef Q_OS_UNIX
    if (IsDeviceTraceTarget(path)) {
        if (error != nullptr) {
            *error = DeviceRefusal();
        }
        return false;
    }
    // A folder, a socket, or a link another user planted in a shared folder is no place for it either.
    const ReportFile::Target target = ReportFile::Look(path, true);
    if (target.refusal) {
        if (error != nullptr) {
            *error = *target.refusal;
        }
        return false;
    }
    // Non-blocking for the opening only: a FIFO without a reader would otherwise hold up the start.
    // Never the controlling terminal, should a device have taken the path's place since it was looked at;
    // never through a link that took it.
    const int fd =
        ::open(QFile::encodeName(target.path).constData(),
               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno == ENXIO ? QStringLiteral("nothing reads from it") : SystemMessage(errno);
        }
        return false;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || S_ISCHR(opened.st_mode)) {
        ::close(fd);
        if (error != nullptr) {
            *error = DeviceRefusal();
        }
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#else
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error != nullptr) {
            *error = probe.errorString();
        }
        return false;
    }
    const int fd = ::_dup(probe.handle());
#endif
    return StartThread(fd, true, path, error);
}

bool TraceWriter::OpenDescriptor(int fd, const QString& name, QString* error) {
    return StartThread(fd, false, name, error);
}

bool TraceWriter::StartThread(int fd, bool ownsFd, const QString& name, QString* error) {
    if (m_thread != nullptr) {
        if (error != nullptr) {
            *error = QStringLiteral("the trace is already open");
        }
        return false;
    }
    auto sink = std::make_unique<TraceSink>(fd, ownsFd, name, m_state);
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("trace"));
#ifdef Q_OS_UNIX
    // Direct: runs on the new thread before its event loop takes any line.
    QObject::connect(thread.get(), &QThread::started, thread.get(), &TraceSink::BlockBrokenPipe,
                     Qt::DirectConnection);
#endif
    auto feed = std::make_unique<TraceFeed>();
    QObject::connect(feed.get(), &TraceFeed::Bytes, sink.get(), &TraceSink::Write, Qt::QueuedConnection);
    QThread* const quitting = thread.get();
    QObject::connect(
        feed.get(), &TraceFeed::Finish, sink.get(), [quitting] { quitting->quit(); }, Qt::QueuedConnection);
    sink->moveToThread(thread.get());
    thread->start();
    if (!thread->isRunning()) {
        if (error != nullptr) {
            *error = QStringLiteral("its thread cannot be started");
        }
        return false;
    }
    m_feed = std::move(feed);
    m_sink = sink.release();
    m_thread = thread.release();
    return true;
}

void TraceWriter::Write(const QByteArray& bytes) {
    if (m_sink == nullptr || IsEnded()) {
        return;
    }
    if (m_state->queuedBytes.load() + bytes.size() > MaxQueuedBytes) {
        ++m_leftOut;
        return;
    }
    QueueNow(m_leftOut > 0 ? LeftOutNote() + bytes : bytes);
}

QByteArray TraceWriter::LeftOutNote() {
    const QByteArray note =
        QStringLiteral("(%1 left out here: the trace was not taken fast enough)\n")
            .arg(m_leftOut == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(m_leftOut))
            .toUtf8();
    m_leftOut = 0;
    return note;
}

void TraceWriter::QueueNow(const QByteArray& bytes) {
    m_state->queuedBytes += bytes.size();
    emit m_feed->Bytes(bytes);
}

#include "tracewriter.moc"
