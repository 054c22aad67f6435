#pragma once

#include "audioerror.h"
#include "soundlevels.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <optional>

class CaptureWorker;

// Listens to an audio source while the card speaks. The stream is read on a thread of its own from Start
// on; what came in between BeginWindow and EndWindow is measured. Blocks are counted as they reach this
// object's thread, so the window's edges are as exact as one block and the queue between the threads.
class Listener : public QObject {
    Q_OBJECT
public:
    explicit Listener(double thresholdDbfs, QObject* parent = nullptr);
    ~Listener() override;

    // Opens source (empty: the default source) on this thread, so that a source that cannot be opened is
    // known before anything else happens; throws EAudioError. Reading then starts on the capture thread.
    void Start(const QString& source);
    // Counts every block from now on, forgetting what came before.
    void BeginWindow();
    // Stops counting and answers what was heard since BeginWindow (nothing when no window was open).
    [[nodiscard]] SoundLevels EndWindow();
    [[nodiscard]] bool IsWindowOpen() const { return m_windowOpen; }
    // Why the stream stopped, once it has.
    [[nodiscard]] const std::optional<QString>& Failure() const { return m_failure; }
    // Blocks received since Start, in or out of a window.
    [[nodiscard]] qint64 BlockCount() const { return m_blocks; }

signals:
    void Failed(const QString& message);

private:
    void OnBlock(const SoundBlock& block);
    void OnFailed(TAudioErrorKind kind, const QString& message);

    QThread m_thread;
    LevelWindow m_window;
    bool m_windowOpen = false;
    qint64 m_blocks = 0;
    std::optional<QString> m_failure;
};
