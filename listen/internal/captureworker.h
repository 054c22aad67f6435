#pragma once

#include "audioerror.h"
#include "audiosource.h"
#include "soundlevels.h"

#include <QObject>

#include <memory>

// Reads the stream block after block on the capture thread and hands each block's measure over. Each read
// is one queued call, so the thread's event loop runs between blocks and ends the reading when it quits.
class CaptureWorker : public QObject {
    Q_OBJECT
public:
    explicit CaptureWorker(std::unique_ptr<AudioCapture> capture) : m_capture(std::move(capture)) {}

    void ReadNext();

signals:
    void Block(const SoundBlock& block);
    void Failed(AudioErrorKind kind, const QString& message);

private:
    const std::unique_ptr<AudioCapture> m_capture;
};
