// Many cards in one speechcard-cli run: 16 card emulators on pseudo-terminals, the program as a child
// process driving them all at once, against the same program driving one. Each card must be paced as the
// window paces one card: at least the one-second hold between its frames, with a median gap within 5 ms
// of the single card's. The CPU the program spends per card comes from its rusage once it has ended.
//
// The texts are short (0.15 s of speaking), so the hold, not the card, sets every gap.

#include "benchsupport.h"
#include "cardemulator.h"
#include "emulatorthread.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

// Pace given to every emulator and used again in the run's time limit. At 37 ms a byte the longest
// text, 11 letters, takes 407 ms, well inside the hold; raising either the pace or the lengths
// until speaking outlasts HoldMs would make the card set the gaps instead.
constexpr int MsPerByte = 37;
constexpr int HoldMs = 1000;

// Number of texts each card is sent. A gap needs two frames, so 1 falls back to 20, as do zero,
// negatives and anything toInt cannot read (it gives 0).
int SampleCount() {
    const QByteArray given = qgetenv("SPEECHCARD_BENCH_STATION_SAMPLES");
    const int count = given.isEmpty() ? 20 : given.toInt();
    return count > 1 ? count : 20;
}

// User plus system time of the children that have ended and been waited for, summed since this
// process began. A running child is not in it, so the caller subtracts a reading taken before the
// start from one taken after the end.
double CpuSecondsOfChildren() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the program once against cardCount emulators and gathers gaps from two clocks: arrivals
// stamped at the cards, and the sent_ms values the program prints. The results go into Figures
// under "<cardCount>/...", the keys Summary looks up.
void StationBench(benchmark::State& state, int cardCount) {
    CardOptions options;
    options.msPerByte = MsPerByte;
    // Every emulator on one thread of their own, away from the program and from this loop.
    Bench::EmulatorThread cards(options, cardCount);
    // Needs no lock: the emulators' thread only posts to dispatcher, and the posted calls fill the
    // map while an event loop runs here.
    std::map<int, std::vector<Bench::Clock::time_point>> arrivals; // by card, on this thread
    QObject dispatcher;
    for (int card = 0; card < cardCount; ++card) {
        CardEmulator* const emulator = cards.Card(card);
        // The direct connection runs the lambda in the thread that emits the signal, so the time
        // is read as the frame arrives and not when this thread's loop gets round to it.
        QObject::connect(
            emulator, &CardEmulator::FrameReceived, emulator,
            [&dispatcher, &arrivals, card](const CardFrame&) {
                const auto now = Bench::Clock::now();
                QMetaObject::invokeMethod(&dispatcher,
                                          [&arrivals, card, now] { arrivals[card].push_back(now); });
            },
            Qt::DirectConnection);
    }
    if (!cards.OpenPtys()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }

    const int samples = SampleCount();
    QStringList arguments{QStringLiteral("--json")};
    for (const CardEmulator* emulator : cards.Cards()) {
        arguments << QStringLiteral("--port") << emulator->PortName();
    }
    // Since 7 and 8 share no factor, the lengths run through all of 4 to 11 before repeating: 4,
    // 11, 10, 9, 8, 7, 6, 5, then 4 again.
    for (int i = 0; i < samples; ++i) {
        arguments << QString(4 + (i * 7) % 8, u'a');
    }

    std::vector<double> farGaps;     // every gap between two frames at a card, all cards
    std::vector<double> programGaps; // the same by the program's own clock (its sent_ms)
    std::vector<double> cardMedians; // each card's median far-end gap
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuBefore = CpuSecondsOfChildren();
        QProcess cli;
        cli.setProgram(QStringLiteral(SPEECHCARD_CLI_PROGRAM));
        cli.setArguments(arguments);
        // With the null device as its input the child meets end of file at once and cannot wait
        // for typed text.
        cli.setStandardInputFile(QProcess::nullDevice());
        QEventLoop loop;
        QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
        // Ends the wait if the child never finishes. For 20 texts: 20 * (12 * 37 + 1000 + 500) +
        // 20000 = 58,880 ms.
        QTimer::singleShot(samples * (12 * MsPerByte + HoldMs + 500) + 20000, &loop, &QEventLoop::quit);
        cli.start();
        loop.exec();
        // A further 100 ms of event loop, so that arrivals still queued from the emulators' thread
        // reach the map before it is read below.
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        if (cli.state() != QProcess::NotRunning || cli.exitCode() != 0) {
            state.SkipWithError("speechcard-cli did not speak every text on every card");
            break;
        }
        // Taken after the child has finished, when its time has been added to that of the ended
        // children.
        cpuSeconds = CpuSecondsOfChildren() - cpuBefore;
        // Kept apart by port, because a gap only means something between two frames of the same
        // card.
        std::map<QString, std::vector<double>> sent;
        // The empty piece after the last newline parses to an empty object, has no type and is
        // passed over like any other record that is not a text.
        for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("type")).toString() == QLatin1String("text")) {
                sent[object.value(QStringLiteral("port")).toString()].push_back(
                    object.value(QStringLiteral("sent_ms")).toDouble());
            }
        }
        for (const auto& [port, times] : sent) {
            for (size_t i = 1; i < times.size(); ++i) {
                programGaps.push_back(times[i] - times[i - 1]);
            }
        }
        // Frames at n times give n - 1 gaps: 20 texts make 19 a card, 304 for 16 cards. The pooled
        // gaps show the extremes, while the medians by card reveal a single card that lags behind
        // the others.
        for (const auto& [card, times] : arrivals) {
            std::vector<double> gaps;
            for (size_t i = 1; i < times.size(); ++i) {
                gaps.push_back(Bench::MsBetween(times[i - 1], times[i]));
            }
            farGaps.insert(farGaps.end(), gaps.begin(), gaps.end());
            cardMedians.push_back(Bench::Median(gaps));
        }
        state.SetIterationTime(Bench::Median(farGaps) / 1000.0);
    }
    cards.Stop();

    Bench::Report(state, farGaps);
    const QString name = QString::number(cardCount);
    auto& figures = Bench::Figures();
    figures[name + QStringLiteral("/gap_median")] = Bench::Median(farGaps);
    figures[name + QStringLiteral("/gap_min")] = Bench::Percentile(farGaps, 0);
    figures[name + QStringLiteral("/gap_p99")] = Bench::Percentile(farGaps, 99);
    figures[name + QStringLiteral("/program_gap_min")] = Bench::Percentile(programGaps, 0);
    figures[name + QStringLiteral("/card_median_max")] = Bench::Percentile(cardMedians, 100);
    figures[name + QStringLiteral("/card_median_min")] = Bench::Percentile(cardMedians, 0);
    figures[name + QStringLiteral("/cpu_ms_per_card")] = cpuSeconds * 1000.0 / cardCount;
    // CPU spread over the nominal holding time, samples * HoldMs. For example, 480 ms for 16 cards
    // is 30 ms a card, and over 20 texts of one second 1.5 ms per card-second.
    figures[name + QStringLiteral("/cpu_ms_per_card_second")] =
        cpuSeconds * 1000.0 / cardCount / (double(samples) * HoldMs / 1000.0);
    figures[name + QStringLiteral("/gaps")] = double(farGaps.size());
}

void Summary(QString& out) {
    const auto& figures = Bench::Figures();
    // Gives -1 for a figure that was not recorded, for instance when a filter left that benchmark
    // out; no measured gap is negative.
    const auto figure = [&figures](const QString& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    out += QStringLiteral("speechcard-cli driving many cards at once, emulators on pseudo-terminals (ms)\n");
    out += QStringLiteral("cards  gap median  min     p99     per-card median min..max  program's min  "
                          "CPU per card  per card-second  gaps\n");
    for (const QString& cards : {QStringLiteral("1"), QStringLiteral("16")}) {
        out += QStringLiteral("%1 %2 %3 %4 %5..%6 %7 %8 %9 %10\n")
                   .arg(cards, -6)
                   .arg(figure(cards + "/gap_median"), 10, 'f', 1)
                   .arg(figure(cards + "/gap_min"), 7, 'f', 1)
                   .arg(figure(cards + "/gap_p99"), 7, 'f', 1)
                   .arg(figure(cards + "/card_median_min"), 17, 'f', 1)
                   .arg(figure(cards + "/card_median_max"), -7, 'f', 1)
                   .arg(figure(cards + "/program_gap_min"), 14, 'f', 1)
                   .arg(figure(cards + "/cpu_ms_per_card"), 13, 'f', 1)
                   .arg(figure(cards + "/cpu_ms_per_card_second"), 16, 'f', 2)
                   .arg(figure(cards + "/gaps"), 5, 'f', 0);
    }
    out += QStringLiteral(
        "gap: between two frames at one card, taken at the far end; program's: by its own clock\n");
    // Judged by the program's clock, since delivery can shorten a gap at the far end: a frame that
    // arrives 3 ms late followed by one on time shows 997 ms although the hold was kept.
    const bool held = figure("16/program_gap_min") >= HoldMs && figure("1/program_gap_min") >= HoldMs;
    out += QStringLiteral("goal: every gap >= 1000 ms by the program's clock: %1\n")
               .arg(held ? "met" : "NOT MET");
    // Positive when sixteen cards are slower than one; the sign is printed, but the goal takes the
    // size in either direction.
    const double drift = figure("16/gap_median") - figure("1/gap_median");
    out += QStringLiteral("goal: 16 cards' median gap within 5 ms of one card's (%1 ms): %2\n")
               .arg(drift, 0, 'f', 1)
               .arg(std::abs(drift) <= 5 ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv) {
    // One iteration already holds a whole run of samples. More would not do as the code stands:
    // arrivals is not cleared between iterations, so the pause between two runs would count as a
    // gap and earlier gaps would be added again.
    for (const int cards : {1, 16}) {
        benchmark::RegisterBenchmark(cards == 1 ? "Station/one_card" : "Station/sixteen_cards",
                                     [cards](benchmark::State& state) { StationBench(state, cards); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return Bench::Main(argc, argv, &Summary);
}
