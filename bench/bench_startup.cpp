// Start-up and memory, measured from outside on bench_showwindow, which starts the window as the program
// does, offscreen and (when a display is given) on X11. Start-up: from the spawn to the first paint of the
// log, side by side with bench_barewindow, a bare Qt program showing one QPlainTextEdit. Memory: resident
// size with an empty log, with a 10 MB log echoed frame by frame, after select-all and copy of it and after
// the clipboard is cleared, beside a plain one-paragraph text box holding the same.

#include "benchsupport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Each benchmark body spawns a child through Run, which collects the child's standard output over
// a pipe and times its first line. StartupBench keeps those times, while MemoryBench parses the
// figures the child prints. Both store results in Bench::Figures() under keys joined with slashes,
// and Summary looks the same keys up again to print tables and judge the goals. The keys are the
// only link between the two sides, so a change to a key's spelling must be made in both. A key
// that was never stored reads as -1 there.
extern char** environ;

namespace {

// The defaults describe a failed run: Run returns them untouched when the pipe or the spawn fails.
// msToLine also stays at -1 when the output ends without a newline.
struct Child {
    double msToLine = -1; // spawn to the first line of its output
    QByteArray output;    // everything it printed
    bool ok = false;      // ended with status 0
};

// Runs program (bench_showwindow by default) with args on platform (offscreen or xcb); timed to its first
// line of output.
Child Run(const std::vector<std::string>& args, const char* platform,
          const char* program = SPEECHCARD_SHOWWINDOW) {
    // The child gets a copy of this environment with the platform replaced. The inherited entry is
    // dropped first, since with two entries of one name it would be open which one the child
    // reads. The 16 is the length of "QT_QPA_PLATFORM=" with its equals sign, so variables whose
    // names are merely longer are kept.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
    // Pointers are taken only once env is complete: a later push_back could move the strings and
    // leave these pointers dangling. env must also outlive the spawn.
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    // posix_spawn finds the end of both arrays by a null pointer.
    envp.push_back(nullptr);
    // The program's path is both argv[0] and the file to spawn, so it is used as given, with no
    // search of PATH.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStore) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    Child child;
    int out[2];
    // With O_CLOEXEC both original ends close when the child's program starts. The copy that dup2
    // puts on standard output does not carry the flag, so the child keeps that one.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The clock starts before the spawn, so creating the process and loading its libraries count
    // in the time.
    const auto start = Bench::Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the reading starts: while it is open the pipe still
    // has a writer, and read would never report the end of the output.
    close(out[1]);
    // No process exists in this case, so there is nothing to wait for and only the read end is
    // left to close.
    if (spawned != 0) {
        close(out[0]);
        return child;
    }
    char buffer[4096];
    // Reading goes on to the end of the output, not just to the first line. This collects later
    // reports and keeps the child from blocking on a full pipe.
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        // Only the first newline is timed, because msToLine is no longer negative afterwards. If
        // "pain" and "ted\n" arrive in two reads, the second one sets the time.
        if (child.msToLine < 0 && std::memchr(buffer, '\n', size_t(got)) != nullptr) {
            child.msToLine = Bench::MsBetween(start, Bench::Clock::now());
        }
        child.output.append(buffer, got);
    }
    close(out[0]);
    int status = 0;
    // waitpid blocks until the child has ended and reaps it. A child killed by a signal leaves ok
    // false, however complete its output was.
    child.ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return child;
}

// An empty DISPLAY counts as none. Whether a server answers at that display is not tried.
bool HasDisplay() {
    const char* const display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Each iteration starts the bare program and the window one after the other, so that both meet the same
// load on the machine; the iteration's time is the window's, and the ratio of the medians is the figure.
void StartupBench(benchmark::State& state, const char* platform) {
    // Returning before the loop stores no figures, so Summary prints this platform as not run.
    if (std::strcmp(platform, "xcb") == 0 && !HasDisplay()) {
        state.SkipWithError("no DISPLAY: scripts/bench starts Xvfb for this");
        return;
    }
    std::vector<double> samples;
    std::vector<double> bareSamples;
    for (auto _ : state) {
        const Child bare = Run({}, platform, SPEECHCARD_BAREWINDOW);
        const Child child = Run({}, platform);
        // One bad run of either program ends the benchmark before any figure is stored, so no
        // median is taken from a shortened set of pairs.
        if (!child.ok || !child.output.startsWith("painted") || !bare.ok ||
            !bare.output.startsWith("painted")) {
            state.SkipWithError(
                "bench_showwindow or bench_barewindow did not paint its window and end cleanly");
            return;
        }
        // The benchmark library takes seconds: 250 ms is passed as 0.25.
        state.SetIterationTime(child.msToLine / 1000.0);
        samples.push_back(child.msToLine);
        bareSamples.push_back(bare.msToLine);
    }
    Bench::Report(state, samples);
    const double median = Bench::Median(samples);
    const double bareMedian = Bench::Median(bareSamples);
    state.counters["bare_median_ms"] = bareMedian;
    // A window median of 240 ms over a bare one of 200 ms gives 1.2. Zero stands in when there is
    // no bare time to divide by.
    state.counters["ratio"] = bareMedian > 0 ? median / bareMedian : 0;
    const QString on = QLatin1String(platform);
    Bench::Figures()[QStringLiteral("startup_median/%1").arg(on)] = median;
    Bench::Figures()[QStringLiteral("startup_p90/%1").arg(on)] = Bench::Percentile(samples, 90);
    Bench::Figures()[QStringLiteral("startup_bare_median/%1").arg(on)] = bareMedian;
    Bench::Figures()[QStringLiteral("startup_bare_p90/%1").arg(on)] = Bench::Percentile(bareSamples, 90);
}

// The largest frame's text: 65,529 bytes make a frame of 65,535.
constexpr int LargestText = 65529;

// One child goes through the whole sequence of memory states and prints them together after
// "rss_kb ", as name=value fields in KB. Each field becomes a counter and a figure, so a new field
// in the child's report needs no change here, only a row or column in Summary.
void MemoryBench(benchmark::State& state, qsizetype logBytes, bool plain, int textBytes,
                 const char* platform) {
    if (std::strcmp(platform, "xcb") == 0 && !HasDisplay()) {
        state.SkipWithError("no DISPLAY: scripts/bench starts Xvfb for this");
        return;
    }
    // The key starts with platform, kind and log size, as in "xcb/largest/10485760". plain is
    // tested first, so a plain run keeps that name whatever its text size.
    const QString name = QStringLiteral("%1/%2/%3")
                             .arg(QLatin1String(platform))
                             .arg(plain                      ? "plain"
                                  : textBytes == LargestText ? "largest"
                                                             : "log")
                             .arg(logBytes);
    for (auto _ : state) {
        std::vector<std::string> args{"--log-bytes=" + std::to_string(logBytes),
                                      "--text-bytes=" + std::to_string(textBytes)};
        if (plain) {
            args.emplace_back("--plain");
        }
        const auto start = Bench::Clock::now();
        const Child child = Run(args, platform);
        // The time covers the child's whole life up to its reaping, unlike the start-up runs,
        // which use the time to the first line.
        state.SetIterationTime(Bench::MsBetween(start, Bench::Clock::now()) / 1000.0);
        const qsizetype at = child.output.indexOf("rss_kb ");
        if (!child.ok || at < 0) {
            state.SkipWithError("bench_showwindow did not report its memory");
            return;
        }
        // The 7 skips "rss_kb " itself. Everything from there to the end of the output is split at
        // spaces, so "shown=20480 filled=30720" gives two fields; trimming removes the final
        // newline from the last value.
        const QList<QByteArray> fields = child.output.mid(at + 7).trimmed().split(' ');
        for (const QByteArray& field : fields) {
            const QList<QByteArray> pair = field.split('=');
            // Pieces that are not exactly one name and one value are passed over.
            if (pair.size() == 2) {
                state.counters[pair.at(0).toStdString() + "_kb"] = pair.at(1).toDouble();
                Bench::Figures()[name + u'/' + QString::fromLatin1(pair.at(0))] = pair.at(1).toDouble();
            }
        }
    }
}

// This number is part of the figure keys as well as the size of the runs, so main and Summary have
// to share it.
constexpr qsizetype TenMB = 10 * 1024 * 1024;

void Summary(QString& out) {
    const auto& figures = Bench::Figures();
    // -1 can mark a missing figure because times and sizes are not negative.
    const auto figure = [&figures](const QString& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    // Turns KB into MB with one decimal: 61440 prints as 60.0.
    const auto mb = [&figure](const QString& name) {
        const double kb = figure(name);
        return kb < 0 ? QStringLiteral("n/a") : QStringLiteral("%1").arg(kb / 1024.0, 0, 'f', 1);
    };
    for (const char* platform : {"offscreen", "xcb"}) {
        const double median = figure(QStringLiteral("startup_median/%1").arg(QLatin1String(platform)));
        out += median < 0 ? QStringLiteral("Start-up to the log's first paint, %1: not run\n").arg(platform)
                          : QStringLiteral("Start-up to the log's first paint, %1: median %2 ms, p90 %3 ms "
                                           "(20 runs)\n")
                                .arg(QLatin1String(platform))
                                .arg(median, 0, 'f', 1)
                                .arg(figure(QStringLiteral("startup_p90/%1").arg(QLatin1String(platform))), 0,
                                     'f', 1);
    }
    const double offscreen = figure("startup_median/offscreen");
    const double x11 = figure("startup_median/xcb");
    // The tests against zero matter: a platform that was not run reads as -1, which would
    // otherwise pass as under 300 ms.
    out += QStringLiteral("goal: start-up to the first paint <= 300 ms (median), offscreen and X11: %1\n")
               .arg(offscreen > 0 && offscreen <= 300 && x11 > 0 && x11 <= 300 ? "met" : "NOT MET");
    // Starts true and can only turn false, so one platform that misses the limit or was not run
    // fails the goal for both.
    bool ratiosMet = true;
    for (const char* platform : {"offscreen", "xcb"}) {
        const QString on = QLatin1String(platform);
        const double window = figure(QStringLiteral("startup_median/%1").arg(on));
        const double bare = figure(QStringLiteral("startup_bare_median/%1").arg(on));
        // bare <= 0 catches a missing figure and also guards the division below.
        if (window < 0 || bare <= 0) {
            out += QStringLiteral("Start-up beside a bare QPlainTextEdit program, %1: not run\n").arg(on);
            ratiosMet = false;
            continue;
        }
        const double ratio = window / bare;
        ratiosMet = ratiosMet && ratio <= 1.2;
        out += QStringLiteral("Start-up beside a bare QPlainTextEdit program, %1: window %2 ms, bare %3 ms "
                              "(p90 %4), ratio %5\n")
                   .arg(on)
                   .arg(window, 0, 'f', 1)
                   .arg(bare, 0, 'f', 1)
                   .arg(figure(QStringLiteral("startup_bare_p90/%1").arg(on)), 0, 'f', 1)
                   .arg(ratio, 0, 'f', 2);
    }
    out += QStringLiteral("goal: window / bare program start-up <= 1.2 (medians), offscreen and X11: %1\n")
               .arg(ratiosMet ? "met" : "NOT MET");
    const QString ten = QString::number(TenMB);
    for (const char* platform : {"offscreen", "xcb"}) {
        // Here the platform name carries its slash, ready to be the front of a memory key.
        const QString on = QLatin1String(platform) + u'/';
        // The heading uses the same field widths as the rows below, so a width changed in one must
        // change in the other. A negative width aligns to the left.
        out += QStringLiteral("%1 %2  %3  %4  %5  %6\n")
                   .arg(QStringLiteral("Resident memory (MB), %1").arg(QLatin1String(platform)), -34)
                   .arg(QStringLiteral("shown"), 5)
                   .arg(QStringLiteral("filled"), 6)
                   .arg(QStringLiteral("+copy"), 6)
                   .arg(QStringLiteral("cleared"), 6)
                   .arg(QStringLiteral("peak"), 6);
        out += QStringLiteral("%1 %2\n").arg(QStringLiteral("empty log"), -34).arg(mb(on + "log/0/shown"), 5);
        // These words are the kinds MemoryBench writes into its keys, so they must stay spelled
        // the same.
        for (const char* kind : {"log", "largest", "plain"}) {
            // Gives, for example, "offscreen/log/10485760/", to which the name of a field is
            // added.
            const QString run = on + QLatin1String(kind) + u'/' + ten + u'/';
            const QLatin1String label(
                QLatin1String(kind) == QLatin1String("log")       ? "10 MB log, 259-byte frames"
                : QLatin1String(kind) == QLatin1String("largest") ? "10 MB log, 65,535-byte frames"
                                                                  : "plain paragraph, 10 MB at once");
            out += QStringLiteral("%1 %2  %3  %4  %5  %6\n")
                       .arg(label, -34)
                       .arg(mb(run + "shown"), 5)
                       .arg(mb(run + "filled"), 6)
                       .arg(mb(run + "copied"), 6)
                       .arg(mb(run + "cleared"), 6)
                       .arg(mb(run + "peak"), 6);
        }
    }
    const double held = figure("offscreen/log/" + ten + "/filled");
    const double heldX11 = figure("xcb/log/" + ten + "/filled");
    // The figures are in KB, so the limit of 60 MB is compared as 61440. A run that is missing
    // reads as -1 and fails the test against zero.
    out += QStringLiteral("goal: 10 MB log filled frame by frame holds < 60 MB, offscreen and X11: %1\n")
               .arg(held > 0 && held < 60 * 1024 && heldX11 > 0 && heldX11 < 60 * 1024 ? "met" : "NOT MET");
    // The largest frames' echoes are cut into pieces like the short ones: the log holds about the same.
    const double largest = figure("offscreen/largest/" + ten + "/filled") / held;
    const double largestX11 = figure("xcb/largest/" + ten + "/filled") / heldX11;
    out += QStringLiteral(
               "goal: the same in 65,535-byte frames holds <= 1.1x that, offscreen and X11: %1 / %2 (%3)\n")
               .arg(largest, 0, 'f', 2)
               .arg(largestX11, 0, 'f', 2)
               .arg(largest > 0 && largest <= 1.1 && largestX11 > 0 && largestX11 <= 1.1 ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv) {
    // The lambdas run later, inside Bench::Main, so they hold copies of the platform pointer; the
    // string literals it points to last for the whole program. Summary's text says "20 runs" in
    // words, so it has to follow the iteration count given here.
    for (const char* platform : {"offscreen", "xcb"}) {
        benchmark::RegisterBenchmark(QStringLiteral("Startup/to_first_paint/%1").arg(platform).toLatin1(),
                                     [platform](benchmark::State& state) { StartupBench(state, platform); })
            ->Iterations(20)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    // Each row is log size, plain or not, and text size. A text of 253 bytes makes the 259-byte
    // frame, six bytes more, just as LargestText makes 65,535.
    const struct {
        qsizetype bytes;
        bool plain;
        int textBytes;
    } memoryRuns[] = {{0, false, 253}, {TenMB, false, 253}, {TenMB, false, LargestText}, {TenMB, true, 253}};
    for (const char* platform : {"offscreen", "xcb"}) {
        for (const auto& run : memoryRuns) {
            benchmark::RegisterBenchmark(QStringLiteral("Memory/%1/%2/%3")
                                             .arg(platform)
                                             .arg(run.plain                      ? "plain"
                                                  : run.textBytes == LargestText ? "largest"
                                                                                 : "log")
                                             .arg(run.bytes)
                                             .toLatin1(),
                                         [run, platform](benchmark::State& state) {
                                             // run and platform are copied into the lambda because
                                             // both loops are over by the time it is called.
                                             MemoryBench(state, run.bytes, run.plain, run.textBytes,
                                                         platform);
                                         })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return Bench::Main(argc, argv, &Summary);
}
