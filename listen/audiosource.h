#pragma once

#include "soundlevels.h"

#include <QList>
#include <QString>

#include <memory>

// Sound comes in from the sound server (PulseAudio, or PipeWire through its PulseAudio service) as 16-bit
// mono samples at this rate, in blocks of this length. The full band: a voice's fricatives lie above
// 8 kHz, and a 16 kHz stream would hear them quieter than they are.
inline constexpr int ListenSampleRate = 48000;
inline constexpr int ListenBlockMs = 20;
inline constexpr int ListenBlockSamples = ListenSampleRate * ListenBlockMs / 1000;

struct AudioSourceInfo {
    QString name;        // what --listen takes
    QString description; // the server's words for it
    bool isDefault = false;
    bool isMonitor = false; // what a sink plays, not a microphone or a line-in
};

// The server's sources, the default one marked. Throws AudioError when no server answers.
[[nodiscard]] QList<AudioSourceInfo> ListAudioSources();

struct pa_simple;

// One recording stream from a source. Read blocks until a whole block has come, so it belongs on a
// thread of its own; the stream may be opened on one thread and read on another, one at a time.
class AudioCapture {
public:
    // Opens source (empty: the server's default source). Throws AudioError.
    explicit AudioCapture(const QString& source);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // The next ListenBlockMs of sound; throws AudioError when the stream fails (the server went away).
    [[nodiscard]] SoundBlock Read();
    [[nodiscard]] const QString& Source() const { return m_source; }

private:
    const QString m_source;
    pa_simple* m_stream = nullptr;
};
