/*
 * Reduces a benchmark's timings to nearest-rank figures and runs the whole program around them.
 * Main takes out its own option, starts Qt, lets Google Benchmark run, and only then calls the
 * summary, which can read what the benchmarks left in the shared map.
 */
#include "benchsupport.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Bench {

double Percentile(std::vector<double> samples, double percent) {
    // Must come before the clamp, whose bounds would be 1 and 0 here.
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    // With 50 samples, the 99th percentile gives ceil(49.5) = 50, the largest sample. Percent 0
    // gives rank 0, raised to 1 so that the index does not wrap.
    const auto rank = size_t(std::ceil(percent / 100.0 * double(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

void Report(benchmark::State& state, const std::vector<double>& samples) {
    state.counters["median_ms"] = Median(samples);
    state.counters["p90_ms"] = Percentile(samples, 90);
    state.counters["p99_ms"] = Percentile(samples, 99);
    state.counters["max_ms"] = Percentile(samples, 100);
    state.counters["samples"] = double(samples.size());
}

std::map<QString, double>& Figures() {
    static std::map<QString, double> figures;
    return figures;
}

int Main(int argc, char** argv, void (*summary)(QString& out)) {
    QString summaryPath;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--summary=", 10) == 0) {
            summaryPath = QString::fromLocal8Bit(argv[i] + 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    // Offscreen unless the run names a platform (-platform xcb), which QApplication takes from the arguments.
    const bool platformGiven = std::any_of(
        rest.cbegin(), rest.cend(), [](const char* arg) { return std::strcmp(arg, "-platform") == 0; });
    if (!platformGiven) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication takes the count by reference and removes the options it handles, so Google
    // Benchmark sees only what remains.
    QApplication application(restCount, rest.data());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    QString out;
    summary(out);
    std::fputs(out.toLocal8Bit().constData(), stdout);
    if (!summaryPath.isEmpty()) {
        QFile file(summaryPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "bench: cannot write %s\n", qPrintable(summaryPath));
            return 1;
        }
        file.write(out.toUtf8());
    }
    return 0;
}

} // namespace Bench
