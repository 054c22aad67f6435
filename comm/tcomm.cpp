#include "tcomm.h"

#include "commworker.h"
#include "portnames.h"

#include <QThread>

#include <memory>

TComm::TComm(QObject* parent) : QObject(parent) {}

TComm::~TComm() {
    StopPort();
}

void TComm::StartPort() {
    if (auto refusal = Start()) {
        throw *refusal;
    }
}

std::optional<ECommsError> TComm::Start() {
    if (IsStarted()) {
        return ECommsError(TCommsErrorKind::AlreadyStarted, m_settings.CommName,
                           QStringLiteral("the port is already started"));
    }
    // Opened and set up here, before the worker moves to its thread: opening does not wait on the line,
    // and everything the I/O thread finds was done before it started.
    auto worker = std::make_unique<CommWorker>();
    if (auto refusal = worker->Open(PortDeviceName(m_settings.CommName), m_settings)) {
        return refusal;
    }

    auto* thread = new QThread(this);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker.get(), &QObject::deleteLater);
    const quint64 session = ++m_session;
    connect(worker.get(), &CommWorker::Received, this, [this, session](const QByteArray& bytes) {
        if (session == m_session) {
            emit OnReceiveData(this, bytes.constData(), static_cast<quint16>(bytes.size()));
        }
    });
    connect(worker.get(), &CommWorker::LineFailed, this,
            [this, session](int kind, int systemError, const QString& message) {
                if (session != m_session || m_failed) {
                    return;
                }
                m_failed = true;
                m_lineLoss = LineLoss{LineLossKind(kind), systemError, message};
                emit LineFailed(message);
            });
    connect(worker.get(), &CommWorker::Drained, this, [this, session](quint64 sequence) {
        if (session == m_session) {
            m_writesGone = sequence;
        }
    });
    connect(worker.get(), &CommWorker::Discarded, this, [this, session](qint64 bytes) {
        if (session != m_session) {
            return; // StopPort reported it from the worker's sum
        }
        m_discardsReported += bytes;
        emit OutputDiscarded(bytes);
    });
    thread->start();
    if (!thread->isRunning()) {
        delete thread;
        return ECommsError(TCommsErrorKind::SetUpFailed, m_settings.CommName,
                           QStringLiteral("the I/O thread cannot be started"));
    }
    m_thread = thread;
    m_worker = worker.release();
    m_failed = false;
    m_writesGiven = 0;
    m_writesGone = 0;
    m_discardsReported = 0;
    return std::nullopt;
}

void TComm::StopPort() {
    if (!IsStarted()) {
        return;
    }
    // Whatever the old worker still has queued for this thread is dropped from here on; what it threw
    // away and this thread has not yet heard of is in the sum its close answers.
    ++m_session;
    qint64 discarded = 0;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { return worker->Close(); }, Qt::BlockingQueuedConnection, &discarded);
    m_thread->quit();
    m_thread->wait();
    // The worker went with the thread's end (deleteLater on finished).
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr;
    m_failed = false;
    m_lineLoss = {};
    const qint64 unreported = discarded - m_discardsReported;
    m_writesGiven = 0;
    m_writesGone = 0;
    m_discardsReported = 0;
    // Last, with the port stopped: a receiver may show a box and run a nested event loop.
    if (unreported > 0) {
        emit OutputDiscarded(unreported);
    }
}

bool TComm::WritePortData(const char* data, quint16 size) {
    if (!IsStarted() || m_failed || size == 0 || data == nullptr) {
        return false;
    }
    // Queued with its own copy of the bytes, so the caller's buffer may change at once.
    const quint64 sequence = m_writesGiven + 1;
    const bool queued = QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, sequence, bytes = QByteArray(data, size)] { worker->Write(sequence, bytes); },
        Qt::QueuedConnection);
    if (queued) {
        m_writesGiven = sequence;
    }
    return queued;
}

void TComm::ApplyToOpenPort() {
    if (!IsStarted()) {
        return;
    }
    (void)QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, settings = m_settings] { worker->Apply(settings); },
        Qt::QueuedConnection);
}
