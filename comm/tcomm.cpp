#include "tcomm.h"

#include "commworker.h"
#include "portnames.h"
#include "workercalls.h"

#include <QThread>

#include <memory>

TComm::TComm(QObject* parent) : QObject(parent) {}

TComm::~TComm() {
    StopPort();
}

void TComm::StartPort() {
    if (IsStarted())
        throw ECommsError(QStringLiteral("The port is already started"));
    // Opened and set up here, before the worker moves to its thread: opening does not wait on the line,
    // and everything the I/O thread finds was done before it started.
    auto worker = std::make_unique<CommWorker>();
    if (const QString refusal = worker->Open(PortDeviceName(settings_.CommName), settings_);
        !refusal.isEmpty())
        throw ECommsError(refusal);

    auto* thread = new QThread(this);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker.get(), &QObject::deleteLater);
    const quint64 session = ++session_;
    connect(worker.get(), &CommWorker::Received, this, [this, session](const QByteArray& bytes) {
        if (session == session_)
            emit OnReceiveData(this, bytes.constData(), static_cast<quint16>(bytes.size()));
    });
    connect(worker.get(), &CommWorker::LineFailed, this, [this, session](const QString& message) {
        if (session != session_ || failed_)
            return;
        failed_ = true;
        emit LineFailed(message);
    });
    thread->start();
    if (!thread->isRunning()) {
        delete thread;
        throw ECommsError(QStringLiteral("%1: the I/O thread cannot be started").arg(settings_.CommName));
    }
    thread_ = thread;
    worker_ = worker.release();
    failed_ = false;
}

void TComm::StopPort() {
    if (!IsStarted())
        return;
    // Whatever the old worker still has queued for this thread is dropped from here on.
    ++session_;
    CloseAndWait(worker_);
    thread_->quit();
    thread_->wait();
    // The worker went with the thread's end (deleteLater on finished).
    delete thread_;
    thread_ = nullptr;
    worker_ = nullptr;
    failed_ = false;
}

bool TComm::WritePortData(const char* data, quint16 size) {
    if (!IsStarted() || failed_ || size == 0 || data == nullptr)
        return false;
    return QueueWrite(worker_, QByteArray(data, size));
}

void TComm::ApplyToOpenPort() {
    if (!IsStarted())
        return;
    (void)QueueApply(worker_, settings_);
}
