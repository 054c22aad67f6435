/*
 * Reduces 16-bit samples to sums that can be added together, and turns those sums into decibel
 * levels. MeasureBlock keeps a block's count, peak and sum of squares; LevelWindow::Add
 * accumulates them and decides there whether the block was voiced. Levels converts the running
 * totals on request and leaves them untouched.
 */
#include "soundlevels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

double ToDbfs(double amplitude) {
    // Negated so that NaN reads the floor as well as zero.
    if (!(amplitude > 0)) {
        return FloorDbfs;
    }
    return std::max(FloorDbfs, 20.0 * std::log10(amplitude / FullScale));
}

SoundBlock MeasureBlock(std::span<const qint16> samples) {
    SoundBlock block;
    block.samples = int(samples.size());
    for (const qint16 sample : samples) {
        // An int, because the magnitude of -32768 does not fit qint16.
        const int magnitude = std::abs(int(sample));
        block.peak = std::max(block.peak, magnitude);
        block.sumSquares += double(sample) * double(sample);
    }
    return block;
}

LevelWindow::LevelWindow(double thresholdDbfs, int sampleRate)
    : m_threshold(thresholdDbfs), m_sampleRate(std::max(1, sampleRate)) {}

void LevelWindow::Add(const SoundBlock& block) {
    if (block.samples <= 0) {
        return;
    }
    m_samples += block.samples;
    m_peak = std::max(m_peak, block.peak);
    m_sumSquares += block.sumSquares;
    if (ToDbfs(std::sqrt(block.sumSquares / block.samples)) >= m_threshold) {
        m_voicedSamples += block.samples;
    }
}

void LevelWindow::Clear() {
    m_samples = 0;
    m_voicedSamples = 0;
    m_peak = 0;
    m_sumSquares = 0;
}

SoundLevels LevelWindow::Levels() const {
    SoundLevels levels;
    // Multiplied first: 320 samples at 16000 Hz give 20 ms, not 0.
    levels.voicedMs = m_voicedSamples * 1000 / m_sampleRate;
    levels.heardMs = m_samples * 1000 / m_sampleRate;
    levels.peakDbfs = ToDbfs(m_peak);
    levels.rmsDbfs = m_samples > 0 ? ToDbfs(std::sqrt(m_sumSquares / double(m_samples))) : FloorDbfs;
    return levels;
}
