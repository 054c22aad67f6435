// The level measure on known signals: what counts as voiced, and the peak and RMS levels.

#include "soundlevels.h"

#include <QTest>

#include <cmath>
#include <numbers>
#include <vector>

// ms of a sine whose peak is dbfs (FloorDbfs: silence), part after part.
using Parts = QList<QPair<int, double>>;

namespace {

constexpr int Rate = 16000;
// That is 320 samples. The part lengths in the rows are multiples of 20 ms, so no block straddles
// two parts and the voiced times come out exact.
constexpr int Block = Rate / 50; // 20 ms

std::vector<qint16> Signal(const Parts& parts) {
    std::vector<qint16> samples;
    for (const auto& [ms, dbfs] : parts) {
        // At -20 dBFS the amplitude is 32767 * 0.1 = 3276.7, rounded sample by sample below.
        const double amplitude = dbfs <= FloorDbfs ? 0.0 : FullScale * std::pow(10.0, dbfs / 20.0);
        const int count = Rate * ms / 1000;
        for (int i = 0; i < count; ++i) {
            samples.push_back(
                qint16(std::lround(amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / Rate))));
        }
    }
    return samples;
}

// Goes block by block because voicing is decided per block: handed over as one block, a signal
// with pauses would count as voiced entirely or not at all.
SoundLevels Measure(const std::vector<qint16>& samples, double threshold) {
    LevelWindow window(threshold, Rate);
    for (size_t start = 0; start < samples.size(); start += Block) {
        // The last block may be shorter than the rest; subspan must not reach past the end.
        const size_t count = std::min<size_t>(Block, samples.size() - start);
        window.Add(MeasureBlock(std::span(samples).subspan(start, count)));
    }
    return window.Levels();
}

} // namespace

class TestSoundLevels : public QObject {
    Q_OBJECT
private slots:
    void voicedTime_data();
    void voicedTime();
    void levels_data();
    void levels();
    void emptyWindowReadsTheFloor();
};

void TestSoundLevels::voicedTime_data() {
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<qint64>("voicedMs");
    QTest::addColumn<qint64>("heardMs");

    QTest::newRow("silence") << Parts{{1000, FloorDbfs}} << -40.0 << qint64(0) << qint64(1000);
    QTest::newRow("loud throughout") << Parts{{1000, -6.0}} << -40.0 << qint64(1000) << qint64(1000);
    // A sine's RMS is 3 dB under its peak: a -38 dBFS peak is a -41 dBFS RMS, under -40.
    QTest::newRow("just under the threshold") << Parts{{1000, -38.0}} << -40.0 << qint64(0) << qint64(1000);
    // The RMS is about -39 dBFS. A block holds 8.8 periods of the sine, so its own RMS strays
    // slightly from that, well within the 1 dB to spare.
    QTest::newRow("just over the threshold") << Parts{{1000, -36.0}} << -40.0 << qint64(1000) << qint64(1000);
    // Voiced are the 400 and 600 ms tones; the -70 dBFS tail counts only towards the 1600 ms
    // heard.
    QTest::newRow("words and pauses")
        << Parts{{200, FloorDbfs}, {400, -10.0}, {300, FloorDbfs}, {600, -20.0}, {100, -70.0}} << -40.0
        << qint64(1000) << qint64(1600);
    // A -55 dBFS peak has an RMS near -58, over -60; a threshold of -40 would leave only the first
    // 400 ms voiced.
    QTest::newRow("a lower threshold hears the murmur")
        << Parts{{400, -10.0}, {600, -55.0}} << -60.0 << qint64(1000) << qint64(1000);
}

void TestSoundLevels::voicedTime() {
    QFETCH(Parts, parts);
    QFETCH(double, threshold);
    QFETCH(qint64, voicedMs);
    QFETCH(qint64, heardMs);
    const SoundLevels levels = Measure(Signal(parts), threshold);
    QCOMPARE(levels.voicedMs, voicedMs);
    QCOMPARE(levels.heardMs, heardMs);
}

void TestSoundLevels::levels_data() {
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<double>("peakDbfs");
    QTest::addColumn<double>("rmsDbfs");

    // A sine's RMS is its amplitude divided by the square root of 2, and 20 * log10(0.7071) is
    // -3.01.
    QTest::newRow("full-scale sine") << Parts{{1000, 0.0}} << 0.0 << -3.01;
    QTest::newRow("sine at -20") << Parts{{1000, -20.0}} << -20.0 << -23.01;
    // Half the time silent: the power halves, 3 dB less; the peak stays.
    QTest::newRow("half silent") << Parts{{500, -20.0}, {500, FloorDbfs}} << -20.0 << -26.02;
    QTest::newRow("digital silence") << Parts{{1000, FloorDbfs}} << FloorDbfs << FloorDbfs;
}

void TestSoundLevels::levels() {
    QFETCH(Parts, parts);
    QFETCH(double, peakDbfs);
    QFETCH(double, rmsDbfs);
    // The threshold affects only voicedMs, so its value has no bearing on the levels compared
    // here.
    const SoundLevels levels = Measure(Signal(parts), -40.0);
    // The tolerance takes up the rounding to whole samples and the two decimals of the expected
    // values.
    QVERIFY2(std::abs(levels.peakDbfs - peakDbfs) < 0.05, qPrintable(QString::number(levels.peakDbfs)));
    QVERIFY2(std::abs(levels.rmsDbfs - rmsDbfs) < 0.05, qPrintable(QString::number(levels.rmsDbfs)));
}

void TestSoundLevels::emptyWindowReadsTheFloor() {
    // With no block added, the RMS would be 0 / 0; Levels checks the sample count and answers the
    // floor instead.
    const LevelWindow window(-40.0, Rate);
    QVERIFY(window.IsEmpty());
    const SoundLevels levels = window.Levels();
    QCOMPARE(levels.voicedMs, qint64(0));
    QCOMPARE(levels.heardMs, qint64(0));
    QCOMPARE(levels.peakDbfs, FloorDbfs);
    QCOMPARE(levels.rmsDbfs, FloorDbfs);
}

QTEST_GUILESS_MAIN(TestSoundLevels)
#include "tst_soundlevels.moc"
