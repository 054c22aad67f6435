// Goal 2: the path to the line, over a pseudo-terminal against the card emulator on its own thread.
// Tick -> the frame at the far end, and the card's "O" -> the next frame at the far end, with the
// user-interface thread idle and with it busy (50 ms of work every 100 ms). --samples=N frames per run
// (100 by default), queued in batches that the 100-slot queue holds. With texts the card speaks in less
// than the pause after a send, the hold is what lets the next text go: frame -> frame at the far end
// less the hold, however the hold's end falls against the 100 ms tick.

#include "Unit1.h"
#include "benchsupport.h"
#include "cardemulator.h"
#include "emulatorthread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Texts of 30 to 37 bytes, spoken at 37 ms a byte: a little longer than the pause after a send, so each
// "O" is what lets the next text go, and at phases to the 100 ms tick that differ from text to text.
constexpr int MsPerByte = 37;
constexpr int LongestText = 37;
// Gated by the hold: 4 to 11 bytes, 0.15 to 0.4 s of speaking.
[[nodiscard]] QString TextOf(int i, bool gatedByHold) {
    return QString((gatedByHold ? 4 : 30) + (i * 7) % 8, u'a');
}
constexpr int BurnMs = 50;
constexpr int BurnEveryMs = 100;
// 10 bits per byte at 9600 baud.
constexpr double WireMsPerByte = 10.0 * 1000.0 / 9600.0;

int Samples = 100;
// Texts queued at a time: well within the queue's 100 slots, with the one still pending from the batch
// before.
constexpr int Batch = 50;

void LineBench(benchmark::State& state, bool busy, bool gatedByHold) {
    CardOptions options;
    options.msPerByte = MsPerByte;
    Bench::EmulatorThread cards(options);
    CardEmulator* const card = cards.Card();
    if (!cards.OpenPtys()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }

    Bench::SilentBoxes boxes;
    TForm1 form(&boxes);
    form.show();

    const int samples = Samples;
    // Frames to wait for before the loop returns: the end of the batch in flight.
    int waitFor = 0;
    std::vector<Bench::Clock::time_point> ticks;    // the tick that sent frame i
    std::vector<Bench::Clock::time_point> arrivals; // frame i at the far end
    std::vector<Bench::Clock::time_point> doneSent; // the card's "O" after frame i
    QEventLoop loop;

    // The far end's times are taken on the card's thread as the bytes come and go, then handed over.
    QObject::connect(
        card, &CardEmulator::FrameReceived, card,
        [&](const CardFrame&) {
            const auto now = Bench::Clock::now();
            QMetaObject::invokeMethod(&form, [&, now] {
                arrivals.push_back(now);
                if (int(arrivals.size()) >= waitFor) {
                    loop.quit();
                }
            });
        },
        Qt::DirectConnection);
    QObject::connect(
        card, &CardEmulator::Sent, card,
        [&](const QByteArray& bytes) {
            if (bytes != options.done) {
                return;
            }
            const auto now = Bench::Clock::now();
            QMetaObject::invokeMethod(&form, [&, now] { doneSent.push_back(now); });
        },
        Qt::DirectConnection);

    // The tick is timed where it starts; a tick that sent leaves one text less waiting.
    QObject::disconnect(form.Timer1, &QTimer::timeout, &form, &TForm1::Timer1Timer);
    QObject::connect(form.Timer1, &QTimer::timeout, &form, [&] {
        const auto now = Bench::Clock::now();
        const bool wasPending = form.Speech().HasPendingText();
        const int before =
            int(std::count_if(form.Speech().PendingTexts().cbegin(), form.Speech().PendingTexts().cend(),
                              [](const QByteArray& text) { return !text.isEmpty(); }));
        form.Timer1Timer();
        const int after =
            int(std::count_if(form.Speech().PendingTexts().cbegin(), form.Speech().PendingTexts().cend(),
                              [](const QByteArray& text) { return !text.isEmpty(); }));
        if (wasPending && after < before) {
            ticks.push_back(now);
        }
    });

    QTimer burner;
    burner.setInterval(BurnEveryMs);
    QObject::connect(&burner, &QTimer::timeout, &form, [] {
        QElapsedTimer spent;
        spent.start();
        while (spent.elapsed() < BurnMs) {
        }
    });

    form.ComboBox1->setEditText(card->PortName());
    form.Button1Click();
    if (!form.Comm1->IsStarted()) {
        state.SkipWithError("port did not open");
    }
    if (busy) {
        burner.start();
    }

    std::vector<double> tickToLine;
    std::vector<double> doneToLine;
    std::vector<double> pastHold;
    for (auto _ : state) {
        // One frame more than the samples: the last "O" needs a next frame. A batch goes in once the one
        // before has reached the far end, before its last "O" comes, so a text is always waiting for it.
        for (int queued = 0; queued < samples + 1;) {
            const int batch = std::min(Batch, samples + 1 - queued);
            for (int i = 0; i < batch; ++i) {
                form.Edit1->setText(TextOf(queued + i, gatedByHold));
                form.Button2Click();
            }
            queued += batch;
            waitFor = queued;
            QTimer timeout;
            timeout.setSingleShot(true);
            QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
            timeout.start(batch * (LongestText * MsPerByte + 300) + 10000);
            loop.exec();
            if (int(arrivals.size()) < queued) {
                state.SkipWithError("frames did not reach the far end in time");
                break;
            }
        }
        burner.stop();
        for (size_t i = 0; i < std::min(ticks.size(), arrivals.size()); ++i) {
            tickToLine.push_back(Bench::MsBetween(ticks[i], arrivals[i]));
        }
        for (size_t i = 0; i < doneSent.size() && i + 1 < arrivals.size(); ++i) {
            doneToLine.push_back(Bench::MsBetween(doneSent[i], arrivals[i + 1]));
        }
        for (size_t i = 1; i < arrivals.size(); ++i) {
            pastHold.push_back(Bench::MsBetween(arrivals[i - 1], arrivals[i]) -
                               double(SpeechOutput::PauseMs));
        }
        // The sends at the hold's end come from the hold's own timer, not from a tick of Timer1.
        state.SetIterationTime((gatedByHold ? Bench::Median(pastHold) : Bench::Median(tickToLine)) / 1000.0);
    }
    const QString mode = busy ? QStringLiteral("busy") : QStringLiteral("idle");
    if (gatedByHold) {
        Bench::Report(state, pastHold);
        Bench::Figures()[mode + QStringLiteral("/hold_median")] = Bench::Median(pastHold);
        Bench::Figures()[mode + QStringLiteral("/hold_p99")] = Bench::Percentile(pastHold, 99);
        Bench::Figures()[mode + QStringLiteral("/hold_samples")] = double(pastHold.size());
        form.Comm1->StopPort();
        cards.Stop();
        return;
    }
    Bench::Report(state, tickToLine);
    state.counters["done_to_line_median_ms"] = Bench::Median(doneToLine);
    state.counters["done_to_line_p99_ms"] = Bench::Percentile(doneToLine, 99);
    state.counters["done_to_line_max_ms"] = Bench::Percentile(doneToLine, 100);
    Bench::Figures()[mode + QStringLiteral("/tick_median")] = Bench::Median(tickToLine);
    Bench::Figures()[mode + QStringLiteral("/tick_p99")] = Bench::Percentile(tickToLine, 99);
    Bench::Figures()[mode + QStringLiteral("/done_median")] = Bench::Median(doneToLine);
    Bench::Figures()[mode + QStringLiteral("/done_p99")] = Bench::Percentile(doneToLine, 99);
    Bench::Figures()[mode + QStringLiteral("/samples")] =
        double(std::min(tickToLine.size(), doneToLine.size()));

    form.Comm1->StopPort();
    cards.Stop();
}

void Summary(QString& out) {
    const auto& figures = Bench::Figures();
    const auto figure = [&figures](const QString& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    const double wire = WireMsPerByte;
    out += QStringLiteral("Path to the line over a pseudo-terminal (ms); first byte's wire time at 9600 baud "
                          "%1 ms\n")
               .arg(wire, 0, 'f', 2);
    // Nearest rank: the p99 of n samples is the ceil(0.99 n)-th smallest, so below 100 samples it is the
    // largest, and is marked so.
    const auto p99 = [&figure](const QString& name, double samples, int precision) {
        return QString::number(figure(name), 'f', precision) + (samples >= 100 ? "" : "=max");
    };
    out += QStringLiteral(
        "UI thread   tick->frame median       p99  \"O\"->next frame median       p99 samples\n");
    for (const QString& mode : {QStringLiteral("idle"), QStringLiteral("busy")}) {
        const double samples = figure(mode + "/samples");
        out += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(mode, -11)
                   .arg(figure(mode + "/tick_median"), 18, 'f', 2)
                   .arg(p99(mode + "/tick_p99", samples, 2), 9)
                   .arg(figure(mode + "/done_median"), 20, 'f', 1)
                   .arg(p99(mode + "/done_p99", samples, 1), 9)
                   .arg(samples, 6, 'f', 0);
    }
    out += QStringLiteral(
        "UI thread   gated by the hold: frame->frame less the hold median       p99 samples\n");
    for (const QString& mode : {QStringLiteral("idle"), QStringLiteral("busy")}) {
        const double samples = figure(mode + "/hold_samples");
        out += QStringLiteral("%1 %2 %3 %4\n")
                   .arg(mode, -11)
                   .arg(figure(mode + "/hold_median"), 42, 'f', 2)
                   .arg(p99(mode + "/hold_p99", samples, 2), 9)
                   .arg(samples, 7, 'f', 0);
    }
    out += QStringLiteral("p99: nearest rank (the ceil(0.99 n)-th smallest of n samples)\n");
    const bool tickMet = figure("idle/tick_median") <= wire + 5 && figure("busy/tick_median") <= wire + 5;
    const bool doneMet = figure("idle/done_p99") <= 205 && figure("busy/done_p99") <= 205;
    out += QStringLiteral("goal: tick->frame median <= %1 ms: %2\n")
               .arg(wire + 5, 0, 'f', 2)
               .arg(tickMet ? "met" : "NOT MET");
    out += QStringLiteral("goal: \"O\"->next frame p99 <= 205 ms: %1\n").arg(doneMet ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--samples=", 10) == 0) {
            Samples = std::max(1, std::atoi(argv[i] + 10));
        } else {
            rest.push_back(argv[i]);
        }
    }
    for (const bool gatedByHold : {false, true}) {
        for (const bool busy : {false, true}) {
            const std::string name =
                std::string(gatedByHold ? "Line/hold/" : "Line/") + (busy ? "ui_busy" : "ui_idle");
            benchmark::RegisterBenchmark(
                name.c_str(),
                [busy, gatedByHold](benchmark::State& state) { LineBench(state, busy, gatedByHold); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return Bench::Main(int(rest.size()), rest.data(), &Summary);
}
