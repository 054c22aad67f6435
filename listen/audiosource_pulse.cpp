/*
 * Lists the sound server's sources and records from one of them through PulseAudio's client
 * library. The listing uses the asynchronous API: it turns a main loop of its own until two
 * queries are answered, their callbacks filling one Listing on the caller's stack. Recording uses
 * the blocking simple API, with one stream per AudioCapture. Error codes from both go through
 * ErrorOf and leave as AudioError.
 */
#include "audiosource.h"

#include "audioerror.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <array>
#include <memory>

namespace {

constexpr const char* ClientName = "speechcard-cli";

AudioErrorKind KindOf(int error) {
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_TIMEOUT:
        return AudioErrorKind::NoServer;
    case PA_ERR_NOENTITY:
        return AudioErrorKind::NoSuchSource;
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
        return AudioErrorKind::NoPermission;
    default:
        break;
    }
    return AudioErrorKind::Failed;
}

AudioError ErrorOf(int error, const QString& source) {
    return AudioError(KindOf(error), source, QString::fromUtf8(pa_strerror(error)));
}

// The listing's state while the main loop runs its callbacks.
struct Listing {
    QList<AudioSourceInfo> sources;
    QString defaultName;
    int pending = 0; // queries not answered yet
    int error = PA_OK;
};

// Called once per source with eol at 0, then once more with eol nonzero when the list ends or the
// query fails. That last call carries no source, so info must not be read before the test of eol.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol != 0) {
        --listing->pending;
        return;
    }
    AudioSourceInfo source;
    source.name = QString::fromUtf8(info->name);
    source.description = QString::fromUtf8(info->description ? info->description : "");
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    listing->sources.append(source);
}

// The count goes down even without an answer to read, or the loop in ListAudioSources would wait
// forever; the default name then stays empty.
void OnServer(pa_context*, const pa_server_info* info, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (info && info->default_source_name) {
        listing->defaultName = QString::fromUtf8(info->default_source_name);
    }
    --listing->pending;
}

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextFree {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

} // namespace

QList<AudioSourceInfo> ListAudioSources() {
    // Declared before the context, and so destroyed after it: the context works through this
    // loop's API until it is released.
    const std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    const std::unique_ptr<pa_context, ContextFree> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), ClientName));
    if (!loop || !context) {
        throw AudioError(AudioErrorKind::Failed, {}, QStringLiteral("cannot set up a sound server client"));
    }
    // A listing must not start a server of its own: it says what is there.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        throw ErrorOf(pa_context_errno(context.get()), {});
    }
    Listing listing;
    bool asked = false;
    // While the connection is being set up pending is still 0, so asked keeps the loop from ending
    // before the queries have gone out. Afterwards each callback takes one off: 2, 1, 0.
    while (!asked || listing.pending > 0) {
        if (pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) {
            throw ErrorOf(pa_context_errno(context.get()), {});
        }
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (!PA_CONTEXT_IS_GOOD(state)) {
            throw ErrorOf(pa_context_errno(context.get()), {});
        }
        if (state == PA_CONTEXT_READY && !asked) {
            asked = true;
            listing.pending = 2;
            // Only the handle is given up here; the query goes on and its callback still runs.
            pa_operation_unref(pa_context_get_server_info(context.get(), OnServer, &listing));
            pa_operation_unref(pa_context_get_source_info_list(context.get(), OnSource, &listing));
        }
    }
    // Marked only now because both answers are needed, the list and the default's name.
    for (AudioSourceInfo& source : listing.sources) {
        source.isDefault = source.name == listing.defaultName;
    }
    return listing.sources;
}

AudioCapture::AudioCapture(const QString& source) : m_source(source) {
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = ListenSampleRate;
    sampleFormat.channels = 1;
    // Blocks as they come: the server hands over each block's worth without gathering more first.
    pa_buffer_attr buffer{};
    // The value -1 leaves a field to the server.
    buffer.maxlength = std::uint32_t(-1);
    // In bytes: 48000 * 20 / 1000 is 960 samples, at 2 bytes each 1920.
    buffer.fragsize = std::uint32_t(ListenBlockSamples * sizeof(qint16));
    buffer.tlength = buffer.prebuf = buffer.minreq = std::uint32_t(-1);
    // Kept in a variable because constData points into it and must stay valid during the call.
    const QByteArray name = source.toUtf8();
    int error = PA_OK;
    m_stream =
        pa_simple_new(nullptr, ClientName, PA_STREAM_RECORD, source.isEmpty() ? nullptr : name.constData(),
                      "listening to the card", &sampleFormat, nullptr, &buffer, &error);
    if (!m_stream) {
        throw ErrorOf(error, source);
    }
}

AudioCapture::~AudioCapture() {
    if (m_stream) {
        pa_simple_free(m_stream);
    }
}

SoundBlock AudioCapture::Read() {
    std::array<qint16, ListenBlockSamples> samples{};
    int error = PA_OK;
    // Returns only when the whole array is filled, so MeasureBlock gets a full block each time.
    if (pa_simple_read(m_stream, samples.data(), sizeof(samples), &error) < 0) {
        throw ErrorOf(error, m_source);
    }
    return MeasureBlock(samples);
}
