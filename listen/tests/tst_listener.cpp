// Listening through a real PulseAudio server the test starts: a null sink, its monitor as the source, and
// tones played into the sink from the test itself.

#include "audioerror.h"
#include "audiosource.h"
#include "listener.h"
#include "pulseserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <numbers>

namespace {

// ms of a 440 Hz sine whose peak is dbfs, as raw 16-bit mono samples at the listening rate.
QByteArray Tone(int ms, double dbfs) {
    const double amplitude = FullScale * std::pow(10.0, dbfs / 20.0);
    const int count = ListenSampleRate * ms / 1000;
    QByteArray bytes(count * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    for (int i = 0; i < count; ++i) {
        samples[i] =
            qint16(std::lround(amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / ListenSampleRate)));
    }
    return bytes;
}

// Waits, running the event loop, until condition holds; false after a generous bound.
template <typename F> bool WaitFor(F condition, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TestListener : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listsTheSources();
    void hearsWhatThePlayerPlays_data();
    void hearsWhatThePlayerPlays();
    void blocksComeInSilenceToo();
    void windowEdgesInThePast_data();
    void windowEdgesInThePast();
    void sourceThatCannotBeOpened_data();
    void sourceThatCannotBeOpened();
    void serverGoneWhileListening();

private:
    bool Play(const QByteArray& samples);

    PulseServer m_server;
    QTemporaryDir m_empty;
};

void TestListener::initTestCase() {
    QString why;
    if (!m_server.Start(&why)) {
        QSKIP(qPrintable(why));
    }
    m_server.UseInThisProcess();
}

// Played from this process, not by a player program: a test that starts a process while the listener's
// threads run would fork a process with threads, which ThreadSanitizer cannot follow.
bool TestListener::Play(const QByteArray& samples) {
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = ListenSampleRate;
    sampleFormat.channels = 1;
    int error = 0;
    pa_simple* player = pa_simple_new(nullptr, "tst_listener", PA_STREAM_PLAYBACK, PulseServer::Sink, "tone",
                                      &sampleFormat, nullptr, nullptr, &error);
    if (!player) {
        qWarning("cannot play: %s", pa_strerror(error));
        return false;
    }
    // The drain returns once the sink has played the last sample: the tone's end.
    const bool played = pa_simple_write(player, samples.constData(), size_t(samples.size()), &error) == 0 &&
                        pa_simple_drain(player, &error) == 0;
    pa_simple_free(player);
    return played;
}

void TestListener::listsTheSources() {
    const QList<AudioSourceInfo> sources = ListAudioSources();
    QCOMPARE(sources.size(), 1);
    QCOMPARE(sources.constFirst().name, QLatin1String(PulseServer::Monitor));
    QVERIFY(sources.constFirst().isMonitor);
    QVERIFY(sources.constFirst().isDefault);
    QVERIFY(!sources.constFirst().description.isEmpty());
}

void TestListener::hearsWhatThePlayerPlays_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("toneDbfs");
    QTest::addColumn<bool>("voiced");

    QTest::newRow("loud tone, named source") << QString::fromLatin1(PulseServer::Monitor) << -12.0 << true;
    QTest::newRow("loud tone, default source") << QString() << -12.0 << true;
    QTest::newRow("tone under the threshold") << QString::fromLatin1(PulseServer::Monitor) << -50.0 << false;
}

void TestListener::hearsWhatThePlayerPlays() {
    QFETCH(QString, source);
    QFETCH(double, toneDbfs);
    QFETCH(bool, voiced);
    constexpr int ToneMs = 1500;

    Listener listener(-40.0);
    listener.Start(source);
    QVERIFY(WaitFor([&listener] { return listener.BlockCount() > 0; }));
    listener.BeginWindow();
    QVERIFY(Play(Tone(ToneMs, toneDbfs)));
    // What the sink played last is still on its way through the monitor.
    const qint64 after = listener.BlockCount();
    QVERIFY(WaitFor([&] { return listener.BlockCount() >= after + 25; }));
    const SoundLevels levels = listener.EndWindow();
    QVERIFY(!listener.Failure());

    const QString seen = QStringLiteral("voiced %1 ms, peak %2 dBFS, RMS %3 dBFS")
                             .arg(levels.voicedMs)
                             .arg(levels.peakDbfs)
                             .arg(levels.rmsDbfs);
    if (voiced) {
        // The tone's length to a few blocks; the peak as played, give or take the server's resampling.
        QVERIFY2(std::abs(levels.voicedMs - ToneMs) <= 200, qPrintable(seen));
        QVERIFY2(std::abs(levels.peakDbfs - toneDbfs) <= 2.0, qPrintable(seen));
        QVERIFY2(levels.rmsDbfs < levels.peakDbfs, qPrintable(seen));
    } else {
        QVERIFY2(levels.voicedMs == 0, qPrintable(seen));
        QVERIFY2(levels.peakDbfs > -60.0, qPrintable(seen)); // heard, only not loud enough
    }
    QVERIFY2(levels.heardMs >= ToneMs, qPrintable(seen));
}

void TestListener::blocksComeInSilenceToo() {
    // Silence is measured, not skipped: a window over a silent sink holds time, and none of it voiced.
    Listener listener(-40.0);
    listener.Start(QString::fromLatin1(PulseServer::Monitor));
    listener.BeginWindow();
    QVERIFY(WaitFor([&listener] { return listener.BlockCount() >= 25; }));
    const SoundLevels levels = listener.EndWindow();
    QVERIFY(levels.heardMs >= 400);
    QCOMPARE(levels.voicedMs, qint64(0));
}

void TestListener::windowEdgesInThePast_data() {
    QTest::addColumn<bool>("beginAfterTheTone");
    QTest::addColumn<bool>("voiced");
    // A reply the line tells of late: the window still begins when it came, and so hears the tone.
    QTest::newRow("begun after the tone, reaching back") << true << true;
    // An "O" the line tells of late: the window ends when it came, before the tone that followed.
    QTest::newRow("ended before the tone") << false << false;
}

void TestListener::windowEdgesInThePast() {
    QFETCH(bool, beginAfterTheTone);
    QFETCH(bool, voiced);
    constexpr int ToneMs = 300;
    Listener listener(-40.0);
    listener.Start(QString::fromLatin1(PulseServer::Monitor));
    QVERIFY(WaitFor([&listener] { return listener.BlockCount() > 0; }));
    QElapsedTimer clock;
    if (!beginAfterTheTone) {
        listener.BeginWindow();
        clock.start();
    }
    QVERIFY(Play(Tone(ToneMs, -12.0)));
    const qint64 after = listener.BlockCount();
    QVERIFY(WaitFor([&] { return listener.BlockCount() >= after + 5; }));
    SoundLevels levels;
    if (beginAfterTheTone) {
        listener.BeginWindow(Listener::KeptMs);
        levels = listener.EndWindow();
    } else {
        // Ended back at the moment the window began: nothing the player played comes into it.
        levels = listener.EndWindow(clock.elapsed());
    }
    const QString seen = QStringLiteral("voiced %1 ms of %2 ms").arg(levels.voicedMs).arg(levels.heardMs);
    if (voiced) {
        QVERIFY2(levels.voicedMs >= ToneMs / 2, qPrintable(seen));
    } else {
        QVERIFY2(levels.voicedMs == 0, qPrintable(seen));
    }
}

void TestListener::sourceThatCannotBeOpened_data() {
    QTest::addColumn<bool>("serverThere");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("kind");

    QTest::newRow("no such source") << true << QStringLiteral("nosuch.monitor")
                                    << int(AudioErrorKind::NoSuchSource);
    QTest::newRow("no server at all") << false << QString() << int(AudioErrorKind::NoServer);
}

void TestListener::sourceThatCannotBeOpened() {
    QFETCH(bool, serverThere);
    QFETCH(QString, source);
    QFETCH(int, kind);
    if (!serverThere) {
        qputenv("PULSE_SERVER", ("unix:" + m_empty.filePath(QStringLiteral("native"))).toLocal8Bit());
    }
    const auto restore = qScopeGuard([this] { m_server.UseInThisProcess(); });
    Listener listener(-40.0);
    try {
        listener.Start(source);
        QFAIL("the source opened");
    } catch (const AudioError& error) {
        QCOMPARE(int(error.Kind()), kind);
        QVERIFY(!error.Message().isEmpty());
    }
    if (!serverThere) {
        QVERIFY_THROWS_EXCEPTION(AudioError, (void)ListAudioSources());
    }
}

void TestListener::serverGoneWhileListening() {
    // A second server of its own, killed under the listener (a signal: no helper process may start while
    // the listener's threads run): the stream says so once, and ends.
    PulseServer server;
    QString why;
    QVERIFY2(server.Start(&why), qPrintable(why));
    server.UseInThisProcess();
    const auto restore = qScopeGuard([this] { m_server.UseInThisProcess(); });
    Listener listener(-40.0);
    listener.Start(QString::fromLatin1(PulseServer::Monitor));
    QSignalSpy failed(&listener, &Listener::Failed);
    QVERIFY(WaitFor([&listener] { return listener.BlockCount() > 0; }));
    server.Kill();
    QVERIFY(WaitFor([&failed] { return failed.size() > 0; }));
    QCOMPARE(failed.size(), 1);
    QVERIFY(listener.Failure());
}

QTEST_GUILESS_MAIN(TestListener)
#include "tst_listener.moc"
