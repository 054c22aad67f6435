/*
 * Posts calls to the worker's event queue, so a close runs after the writes and settings posted
 * before it.
 */
#include "workercalls.h"

#include "commworker.h"

bool QueueWrite(CommWorker* worker, const QByteArray& bytes) {
    // True means the call was queued, not that the bytes were written.
    return QMetaObject::invokeMethod(
        worker, [worker, bytes] { worker->Write(bytes); }, Qt::QueuedConnection);
}

bool QueueApply(CommWorker* worker, const TCommSettings& settings) {
    return QMetaObject::invokeMethod(
        worker, [worker, settings] { worker->Apply(settings); }, Qt::QueuedConnection);
}

void CloseAndWait(CommWorker* worker) {
    // Deadlocks if called on the worker's own thread.
    QMetaObject::invokeMethod(worker, &CommWorker::Close, Qt::BlockingQueuedConnection);
}
