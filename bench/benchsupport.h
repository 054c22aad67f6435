#pragma once

// What the benchmarks share: a main that starts Qt before Google Benchmark, the figures of a run in
// milliseconds, and a summary file that puts each figure beside its goal and its naive form.

#include "noboxes.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <map>
#include <vector>

namespace Bench {

using Clock = std::chrono::steady_clock;

[[nodiscard]] inline double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Nearest-rank percentile (0 to 100) of samples; 0 for none.
[[nodiscard]] double Percentile(std::vector<double> samples, double percent);
[[nodiscard]] inline double Median(const std::vector<double>& samples) {
    return Percentile(samples, 50);
}

// Puts median, p90, p99 and max of samples (ms) on the state's counters and reports the median as the
// iteration time (the benchmark must use manual time).
void Report(benchmark::State& state, const std::vector<double>& samples);

// Figures noted during the run for the summary, by name.
std::map<QString, double>& Figures();

// Boxes nobody sees: a benchmark never opens one.
using SilentBoxes = NoBoxes;

// Starts a QApplication on the offscreen platform (or the one -platform names), runs the benchmarks, then
// hands the figures to summary (which writes the summary file named by --summary=PATH, if given). Returns the
// exit code.
int Main(int argc, char** argv, void (*summary)(QString& out));

} // namespace Bench
