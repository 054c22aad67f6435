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
    if (IsStarted()) {
        throw ECommsError(TCommsErrorKind::AlreadyStarted, m_settings.CommName,
                          QStringLiteral("the port is already started"));
    }
    // Opened and set up here, before the worker moves to its thread: opening does not wait on the line,
    // and everything the I/O thread finds was done before it started.
    auto worker = std::make_unique<CommWorker>();
    if (auto refusal = worker->Open(PortDeviceName(m_settings.CommName), m_settings)) {
        throw *refusal;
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
    connect(worker.get(), &CommWorker::LineFailed, this, [this, session](const QString& message) {
        if (session != m_session || m_failed) {
            return;
        }
        m_failed = true;
        emit LineFailed(message);
    });
    thread->start();
    if (!thread->isRunning()) {
        delete thread;
        throw ECommsError(TCommsErrorKind::SetUpFailed, m_settings.CommName,
                          QStringLiteral("the I/O thread cannot be started"));
    }
    m_thread = thread;
    m_worker = worker.release();
    m_failed = false;
}

void TComm::StopPort() {
    if (!IsStarted()) {
        return;
    }
    // Whatever the old worker still has queued for this thread is dropped from here on.
    ++m_session;
    QMetaObject::invokeMethod(m_worker, &CommWorker::Close, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // The worker went with the thread's end (deleteLater on finished).
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr;
    m_failed = false;
}

bool TComm::WritePortData(const char* data, quint16 size) {
    if (!IsStarted() || m_failed || size == 0 || data == nullptr) {
        return false;
    }
    // Queued with its own copy of the bytes, so the caller's buffer may change at once.
    return QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, bytes = QByteArray(data, size)] { worker->Write(bytes); },
        Qt::QueuedConnection);
}

void TComm::ApplyToOpenPort() {
    if (!IsStarted()) {
        return;
    }
    (void)QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, settings = m_settings] { worker->Apply(settings); },
        Qt::QueuedConnection);
}
