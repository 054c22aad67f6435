#include "audiosource.h"

#include "audioerror.h"

// Listening is built on PulseAudio's client library, which this system's build has not got.

namespace {

AudioError NotBuilt(const QString& source) {
    return AudioError(
        AudioErrorKind::Failed, source,
        QStringLiteral("this build listens through PulseAudio only, which it was built without"));
}

} // namespace

QList<AudioSourceInfo> ListAudioSources() {
    throw NotBuilt({});
}

AudioCapture::AudioCapture(const QString& source) : m_source(source) {
    throw NotBuilt(source);
}

AudioCapture::~AudioCapture() {
    Q_UNUSED(m_stream); // there is never a stream to free
}

SoundBlock AudioCapture::Read() {
    throw NotBuilt(m_source);
}
