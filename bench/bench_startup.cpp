// Goal 3: start-up, from process start to the window shown, measured from outside on the offscreen
// platform; and peak memory with an empty log and with a 10 MB log.

#include "Unit1.h"
#include "benchsupport.h"
#include "frame.h"

#include <QApplication>
#include <QTest>

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

struct Child {
    double ms = -1;
    long maxRssKb = -1;
};

// Runs argv with extra environment entries; wall time to its end and its peak memory.
Child RunChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStore(args);
    std::vector<char*> argv;
    for (std::string& arg : argStore) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    Child child;
    const auto start = Bench::Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return child;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return child;
    }
    child.ms = Bench::MsBetween(start, Bench::Clock::now());
    child.maxRssKb = usage.ru_maxrss;
    return child;
}

std::string SelfPath;

void StartupBench(benchmark::State& state) {
    std::vector<double> samples;
    long rss = 0;
    for (auto _ : state) {
        const Child child =
            RunChild({SPEECHCARD_PROGRAM}, {"QT_QPA_PLATFORM=offscreen", "SPEECHCARD_EXIT_AFTER_SHOW=1"});
        if (child.ms < 0) {
            state.SkipWithError("speechcard did not start and end cleanly");
            return;
        }
        state.SetIterationTime(child.ms / 1000.0);
        samples.push_back(child.ms);
        rss = std::max(rss, child.maxRssKb);
    }
    Bench::Report(state, samples);
    state.counters["maxrss_kb"] = double(rss);
    Bench::Figures()[QStringLiteral("startup_median")] = Bench::Median(samples);
    Bench::Figures()[QStringLiteral("startup_rss_kb")] = double(rss);
}

void MemoryBench(benchmark::State& state, qsizetype logChars) {
    Child child;
    for (auto _ : state) {
        child = RunChild({SelfPath, "--hold-log=" + std::to_string(logChars)}, {"QT_QPA_PLATFORM=offscreen"});
        if (child.ms < 0) {
            state.SkipWithError("the log holder failed");
            return;
        }
        state.SetIterationTime(child.ms / 1000.0);
    }
    state.counters["maxrss_kb"] = double(child.maxRssKb);
    Bench::Figures()[QStringLiteral("rss_kb/%1").arg(logChars)] = double(child.maxRssKb);
}

// The child of MemoryBench: the window shown with logChars of run-on echo in its log, echoed frame by frame.
int HoldLog(int argc, char** argv, qsizetype logChars) {
    QApplication application(argc, argv);
    Bench::SilentBoxes boxes;
    TForm1 form(&boxes);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        return 1;
    }
    QByteArray text(253, 'a');
    QByteArray frame;
    Frame::Build(text, frame);
    const QString echo = Frame::EchoText(frame);
    // Whole frames of echo at a time, joined into larger appends so the filling takes seconds, not minutes.
    QString chunk;
    while (chunk.size() < 64 * 1024) {
        chunk += echo;
    }
    for (qsizetype held = 0; held < logChars; held += chunk.size()) {
        form.Memo1->AppendAtEnd(chunk);
    }
    form.Memo1->viewport()->repaint();
    QApplication::processEvents();
    return 0;
}

void Summary(QString& out) {
    const auto& figures = Bench::Figures();
    const auto figure = [&figures](const QString& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    const double startup = figure("startup_median");
    out +=
        QStringLiteral("Start-up to the window shown (median of runs): %1 ms, peak memory %2 MB; goal <= 300 "
                       "ms: %3\n")
            .arg(startup, 0, 'f', 1)
            .arg(figure("startup_rss_kb") / 1024.0, 0, 'f', 1)
            .arg(startup <= 300 ? "met" : "NOT MET");
    out += QStringLiteral("Peak memory, window shown: empty log %1 MB, 10 MB log %2 MB\n")
               .arg(figure("rss_kb/0") / 1024.0, 0, 'f', 1)
               .arg(figure(QStringLiteral("rss_kb/%1").arg(10 * 1024 * 1024)) / 1024.0, 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--hold-log=", 11) == 0) {
            return HoldLog(argc, argv, std::atoll(argv[i] + 11));
        }
    }
    SelfPath = argv[0];
    benchmark::RegisterBenchmark("Startup/to_window_shown", StartupBench)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const qsizetype chars : {qsizetype(0), qsizetype(10 * 1024 * 1024)}) {
        benchmark::RegisterBenchmark(QStringLiteral("Memory/log_%1").arg(chars).toLatin1(),
                                     [chars](benchmark::State& state) { MemoryBench(state, chars); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return Bench::Main(argc, argv, &Summary);
}
