#pragma once

#include "audioerror.h"
#include "soundlevels.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>

#include <deque>
#include <optional>

class CaptureWorker;

// Listens to an audio source while the card speaks. The stream is read on a thread of its own from Start
// on; each block is stamped as it reaches this object's thread, and a window measures the blocks between
// two times. The times may lie a little in the past (up to KeptMs), since a serial line tells of a reply
// only once it has been quiet for a while after it: the window's edges are then as exact as one block and
// the server's latency.
class Listener : public QObject {
    Q_OBJECT
public:
    // How long the destructor waits for the read in progress before it leaves the capture thread behind.
    static constexpr int StuckReadMs = 2000;
    // How far back a window may begin.
    static constexpr int KeptMs = 1000;

    explicit Listener(double thresholdDbfs, QObject* parent = nullptr);
    ~Listener() override;

    // Opens source (empty: the default source) on this thread, so that a source that cannot be opened is
    // known before anything else happens; throws AudioError. Reading then starts on the capture thread.
    void Start(const QString& source);
    // A window from msAgo (0 to KeptMs) before now, forgetting any window before.
    void BeginWindow(qint64 msAgo = 0);
    // Ends the window msAgo before now and answers what was heard in it (nothing when none was open).
    [[nodiscard]] SoundLevels EndWindow(qint64 msAgo = 0);
    [[nodiscard]] bool IsWindowOpen() const { return m_windowOpen; }
    // Why the stream stopped, once it has.
    [[nodiscard]] const std::optional<QString>& Failure() const { return m_failure; }
    // Blocks received since Start, in or out of a window.
    [[nodiscard]] qint64 BlockCount() const { return m_blockCount; }
    // Runs this thread's events until the first block has come (true), the stream failed or the deadline
    // passed. A server may take seconds to deliver a new stream's first sound: a window opened before
    // then would hear nothing of a voice that was there.
    [[nodiscard]] bool WaitDelivering(QDeadlineTimer deadline);

signals:
    void Failed(const QString& message);
    // The first block has come.
    void Delivering();

private:
    void OnBlock(const SoundBlock& block);
    void OnFailed(AudioErrorKind kind, const QString& message);

    struct Stamped {
        qint64 ms = 0; // when the block came, on m_clock
        SoundBlock block;
    };
    // Drops what no window can reach any more.
    void Forget();

    // Its own, but not a member: a read stuck in a server that stopped delivering never returns, and such
    // a thread is left to the process's end rather than hanging it (see the destructor).
    QThread* m_thread = new QThread;
    const double m_threshold;
    QElapsedTimer m_clock;
    std::deque<Stamped> m_blocks; // the last KeptMs, and all of the open window
    qint64 m_windowStartMs = 0;
    bool m_windowOpen = false;
    qint64 m_blockCount = 0;
    std::optional<QString> m_failure;
};
