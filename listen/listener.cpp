#include "listener.h"

#include "audiosource.h"
#include "captureworker.h"

#include <memory>

Listener::Listener(double thresholdDbfs, QObject* parent)
    : QObject(parent), m_window(thresholdDbfs, ListenSampleRate) {
    m_thread.setObjectName(QStringLiteral("capture"));
}

Listener::~Listener() {
    // The loop ends after the block being read; the worker and its stream go with the thread.
    m_thread.quit();
    m_thread.wait();
}

void Listener::Start(const QString& source) {
    auto capture = std::make_unique<AudioCapture>(source);
    auto* worker = new CaptureWorker(std::move(capture));
    worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &CaptureWorker::Block, this, &Listener::OnBlock);
    connect(worker, &CaptureWorker::Failed, this, &Listener::OnFailed);
    m_thread.start();
    QMetaObject::invokeMethod(worker, &CaptureWorker::ReadNext, Qt::QueuedConnection);
}

void Listener::BeginWindow() {
    m_window.Clear();
    m_windowOpen = true;
}

SoundLevels Listener::EndWindow() {
    const SoundLevels levels = m_window.Levels();
    m_window.Clear();
    m_windowOpen = false;
    return levels;
}

void Listener::OnBlock(const SoundBlock& block) {
    ++m_blocks;
    if (m_windowOpen) {
        m_window.Add(block);
    }
}

void Listener::OnFailed(TAudioErrorKind kind, const QString& message) {
    Q_UNUSED(kind);
    m_failure = message;
    emit Failed(message);
}
