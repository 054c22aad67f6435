// The command-line program's own cost on the way to the card and back: speechcard-cli as a child process
// against the card emulator on a pseudo-terminal, the emulator on its own thread taking the far end's
// times.
//
// send -> "O" overhead: the program's own send -> "O" (its JSON report) less the card's own time from
// taking the frame to writing "O". "O" -> next frame, and frame -> frame less the one-second hold, at
// the far end: how soon the next text goes once the card or the hold allows it.

#include "benchsupport.h"
#include "cardemulator.h"
#include "emulatorthread.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <vector>

namespace {

constexpr int MsPerByte = 37;
constexpr int HoldMs = 1000;

// Gated by "O": 30 to 37 bytes, 1.1 to 1.4 s of speaking, longer than the hold. Gated by the hold: 4 to
// 11 bytes, 0.15 to 0.4 s. The lengths vary, so the replies fall at phases to the tick that differ.
[[nodiscard]] QString TextOf(int i, bool gatedByDone) {
    return QString((gatedByDone ? 30 : 4) + (i * 7) % 8, u'a');
}

int SampleCount() {
    const QByteArray given = qgetenv("SPEECHCARD_BENCH_CLI_SAMPLES");
    const int count = given.isEmpty() ? 30 : given.toInt();
    return count > 1 ? count : 30;
}

void CliBench(benchmark::State& state, bool gatedByDone) {
    CardOptions options;
    options.msPerByte = MsPerByte;
    Bench::EmulatorThread cards(options);
    CardEmulator* const card = cards.Card();
    if (!cards.OpenPtys()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }

    // The far end's times are taken on the card's thread as the bytes come and go, then handed over.
    QObject dispatcher;
    std::vector<Bench::Clock::time_point> arrivals;
    std::vector<Bench::Clock::time_point> doneSent;
    QObject::connect(
        card, &CardEmulator::FrameReceived, card,
        [&](const CardFrame&) {
            const auto now = Bench::Clock::now();
            QMetaObject::invokeMethod(&dispatcher, [&, now] { arrivals.push_back(now); });
        },
        Qt::DirectConnection);
    QObject::connect(
        card, &CardEmulator::Sent, card,
        [&](const QByteArray& bytes) {
            if (bytes != options.done) {
                return;
            }
            const auto now = Bench::Clock::now();
            QMetaObject::invokeMethod(&dispatcher, [&, now] { doneSent.push_back(now); });
        },
        Qt::DirectConnection);

    const int samples = SampleCount();
    QStringList arguments{QStringLiteral("--port"), card->PortName(), QStringLiteral("--json")};
    for (int i = 0; i < samples; ++i) {
        arguments << TextOf(i, gatedByDone);
    }
    std::vector<double> overhead;
    std::vector<double> reported;
    std::vector<double> doneToFrame;
    std::vector<double> holdToFrame;
    for (auto _ : state) {
        QProcess cli;
        cli.setProgram(QStringLiteral(SPEECHCARD_CLI_PROGRAM));
        cli.setArguments(arguments);
        cli.setStandardInputFile(QProcess::nullDevice());
        QEventLoop loop;
        QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(samples * (37 * MsPerByte + HoldMs + 500) + 10000, &loop, &QEventLoop::quit);
        cli.start();
        loop.exec();
        // The last "O" may still be on its way to this thread.
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        if (cli.state() != QProcess::NotRunning || cli.exitCode() != 0) {
            state.SkipWithError("speechcard-cli did not speak every text");
            break;
        }
        std::vector<double> doneMs;
        for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("type")).toString() == QLatin1String("text")) {
                doneMs.push_back(object.value(QStringLiteral("o_ms")).toDouble());
            }
        }
        // The first frame of a run waits in the line until the emulator's probe (every 50 ms) sees the
        // program's side open: the emulator's time, not the program's.
        for (size_t i = 1; i < doneMs.size() && i < arrivals.size() && i < doneSent.size(); ++i) {
            reported.push_back(doneMs[i]);
            overhead.push_back(doneMs[i] - Bench::MsBetween(arrivals[i], doneSent[i]));
        }
        for (size_t i = 0; i + 1 < arrivals.size() && i < doneSent.size(); ++i) {
            doneToFrame.push_back(Bench::MsBetween(doneSent[i], arrivals[i + 1]));
            holdToFrame.push_back(Bench::MsBetween(arrivals[i], arrivals[i + 1]) - HoldMs);
        }
        state.SetIterationTime(Bench::Median(overhead) / 1000.0);
    }
    Bench::Report(state, overhead);
    const QString mode = gatedByDone ? QStringLiteral("done") : QStringLiteral("hold");
    Bench::Figures()[mode + QStringLiteral("/overhead_median")] = Bench::Median(overhead);
    Bench::Figures()[mode + QStringLiteral("/overhead_p99")] = Bench::Percentile(overhead, 99);
    Bench::Figures()[mode + QStringLiteral("/reported_median")] = Bench::Median(reported);
    Bench::Figures()[mode + QStringLiteral("/next_median")] =
        Bench::Median(gatedByDone ? doneToFrame : holdToFrame);
    Bench::Figures()[mode + QStringLiteral("/next_p99")] =
        Bench::Percentile(gatedByDone ? doneToFrame : holdToFrame, 99);
    Bench::Figures()[mode + QStringLiteral("/samples")] = double(overhead.size());
    cards.Stop();
}

void Summary(QString& out) {
    const auto& figures = Bench::Figures();
    const auto figure = [&figures](const QString& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    out += QStringLiteral("speechcard-cli against the card emulator over a pseudo-terminal (ms)\n");
    out += QStringLiteral("texts gated by  send->\"O\" overhead median  p99    next frame median  p99   "
                          "samples\n");
    for (const QString& mode : {QStringLiteral("done"), QStringLiteral("hold")}) {
        out += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(mode == QLatin1String("done") ? QStringLiteral("\"O\"") : QStringLiteral("the hold"),
                        -15)
                   .arg(figure(mode + "/overhead_median"), 25, 'f', 1)
                   .arg(figure(mode + "/overhead_p99"), 6, 'f', 1)
                   .arg(figure(mode + "/next_median"), 18, 'f', 1)
                   .arg(figure(mode + "/next_p99"), 6, 'f', 1)
                   .arg(figure(mode + "/samples"), 8, 'f', 0);
    }
    out += QStringLiteral("next frame: after the card's \"O\" (gated by \"O\"), or past the one-second hold "
                          "(gated by the hold)\n");
    // The card's line ends a read 100 ms after its last byte; what is beyond that is the program's. The
    // p99 of a few dozen samples is the slowest of them, and on a shared machine that is the scheduler's.
    const bool met = figure("done/overhead_median") <= 105 && figure("hold/overhead_median") <= 105;
    out += QStringLiteral("goal: send->\"O\" overhead median <= 100 ms read interval + 5 ms: %1\n")
               .arg(met ? "met" : "NOT MET");
    const bool nextMet = figure("done/next_p99") <= 205 && figure("hold/next_p99") <= 15;
    out += QStringLiteral("goal: next frame p99 <= 205 ms after \"O\", <= 15 ms past the hold: %1\n")
               .arg(nextMet ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv) {
    for (const bool gatedByDone : {true, false}) {
        benchmark::RegisterBenchmark(gatedByDone ? "Cli/gated_by_done" : "Cli/gated_by_hold",
                                     [gatedByDone](benchmark::State& state) { CliBench(state, gatedByDone); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return Bench::Main(argc, argv, &Summary);
}
