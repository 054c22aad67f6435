#pragma once

#include <QtGlobal>

#include <span>

// Levels are in dBFS: 0 is a sample at full scale (32767); quieter is negative. Digital silence has no
// finite level, so everything below FloorDbfs reads FloorDbfs.
inline constexpr double FloorDbfs = -120.0;
inline constexpr double FullScale = 32767.0;

[[nodiscard]] double ToDbfs(double amplitude);

// One block of 16-bit mono samples as the capture measured it: enough to add blocks together later.
struct SoundBlock {
    int samples = 0;
    int peak = 0;          // the largest magnitude
    double sumSquares = 0; // of the samples, in sample units
};

[[nodiscard]] SoundBlock MeasureBlock(std::span<const qint16> samples);

// What was heard in one window of time.
struct SoundLevels {
    qint64 voicedMs = 0; // time in blocks whose RMS reached the threshold
    qint64 heardMs = 0;  // time measured in all
    qint64 windowMs = 0; // the time the window spanned: heard less than that, the source fell behind
    double peakDbfs = FloorDbfs;
    double rmsDbfs = FloorDbfs;
};

// Adds blocks up into a window's levels. A block counts as voiced as a whole when its own RMS reaches the
// threshold: blocks are short (ListenBlockMs) so that the voiced time is exact to that much.
class LevelWindow {
public:
    LevelWindow(double thresholdDbfs, int sampleRate);

    void Add(const SoundBlock& block);
    void Clear();
    [[nodiscard]] SoundLevels Levels() const;
    [[nodiscard]] bool IsEmpty() const { return m_samples == 0; }

private:
    const double m_threshold;
    const int m_sampleRate;
    qint64 m_samples = 0;
    qint64 m_voicedSamples = 0;
    int m_peak = 0;
    double m_sumSquares = 0;
};
