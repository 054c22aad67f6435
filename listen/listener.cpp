#include "listener.h"

#include "audiosource.h"
#include "captureworker.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <memory>

Listener::Listener(double thresholdDbfs, QObject* parent) : QObject(parent), m_threshold(thresholdDbfs) {
    m_thread->setObjectName(QStringLiteral("capture"));
    m_clock.start();
}

Listener::~Listener() {
    // The loop ends after the block being read; the worker and its stream go with the thread. A server that
    // stopped delivering (a suspended sink) never ends that read: the thread is then left running, its
    // worker no longer connected to anything, and goes with the process.
    m_thread->quit();
    if (m_thread->wait(StuckReadMs)) {
        delete m_thread;
    }
}

void Listener::Start(const QString& source) {
    auto capture = std::make_unique<AudioCapture>(source);
    auto* worker = new CaptureWorker(std::move(capture));
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &CaptureWorker::Block, this, &Listener::OnBlock);
    connect(worker, &CaptureWorker::Failed, this, &Listener::OnFailed);
    m_thread->start();
    QMetaObject::invokeMethod(worker, &CaptureWorker::ReadNext, Qt::QueuedConnection);
}

bool Listener::WaitDelivering(QDeadlineTimer deadline) {
    if (m_blockCount > 0) {
        return true;
    }
    if (m_failure) {
        return false;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &Listener::Delivering, &loop, &QEventLoop::quit);
    connect(this, &Listener::Failed, &loop, &QEventLoop::quit);
    timer.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
    loop.exec();
    return m_blockCount > 0;
}

void Listener::BeginWindow(qint64 msAgo) {
    m_windowStartMs = m_clock.elapsed() - std::clamp<qint64>(msAgo, 0, KeptMs);
    m_windowOpen = true;
    Forget();
}

SoundLevels Listener::EndWindow(qint64 msAgo) {
    if (!m_windowOpen) {
        return {};
    }
    const qint64 endMs = m_clock.elapsed() - std::max<qint64>(msAgo, 0);
    // A block is stamped once it has all come: the one that holds the end still counts.
    LevelWindow window(m_threshold, ListenSampleRate);
    for (const Stamped& stamped : m_blocks) {
        if (stamped.ms > m_windowStartMs && stamped.ms <= endMs + ListenBlockMs) {
            window.Add(stamped.block);
        }
    }
    m_windowOpen = false;
    Forget();
    SoundLevels levels = window.Levels();
    levels.windowMs = std::max<qint64>(0, endMs - m_windowStartMs);
    return levels;
}

void Listener::OnBlock(const SoundBlock& block) {
    ++m_blockCount;
    m_blocks.push_back({m_clock.elapsed(), block});
    Forget();
    if (m_blockCount == 1) {
        emit Delivering();
    }
}

void Listener::Forget() {
    // An open window begun at 5000 keeps its blocks at 9000; once it is closed, only those after
    // 8000 stay.
    const qint64 keepFromMs =
        m_windowOpen ? std::min(m_windowStartMs, m_clock.elapsed() - KeptMs) : m_clock.elapsed() - KeptMs;
    while (!m_blocks.empty() && m_blocks.front().ms <= keepFromMs) {
        m_blocks.pop_front();
    }
}

void Listener::OnFailed(AudioErrorKind kind, const QString& message) {
    Q_UNUSED(kind);
    m_failure = message;
    emit Failed(message);
}
