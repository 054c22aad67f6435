#include "captureworker.h"

void CaptureWorker::ReadNext() {
    try {
        emit Block(m_capture->Read());
    } catch (const AudioError& error) {
        // Nothing more will come: the stream is over.
        emit Failed(error.Kind(), error.Message());
        return;
    }
    QMetaObject::invokeMethod(this, &CaptureWorker::ReadNext, Qt::QueuedConnection);
}
