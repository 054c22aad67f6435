// What listening costs and how well it hears, against a PulseAudio server of the benchmark's own (a null
// sink, no sound hardware).
//
// CPU: speechcard-cli against the card emulator on a pseudo-terminal, the same texts with and without
// --listen on the sink's monitor; the program's user and system time (getrusage of the waited-for child)
// per second of the run, and the sound server's own for the stream (/proc/PID/stat).
// Voiced time: cardsim --speak playing espeak-ng's voice into the sink, speechcard-cli --listen on its
// monitor, against espeak-ng's own output for the same text (espeak-ng -w), measured the same way.

#include "audiosource.h"
#include "benchsupport.h"
#include "cardemulator.h"
#include "emulatorthread.h"
#include "pulseserver.h"
#include "soundlevels.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <vector>

namespace {

// A run's length follows from this: 12 texts at 1.2 s are at least 14.4 s of speaking, and
// CpuBench expects one JSON line more than this, 13.
constexpr int CpuTexts = 12;
constexpr int MsPerByte = 60; // 20 bytes a text: 1.2 s of speaking each, longer than the hold

// VoicedBench files its figures under a text's index here and Summary walks the same list, so
// position is what ties a result to its text.
const QStringList Spoken{QStringLiteral("你好"),
                         QStringLiteral("再见"),
                         QStringLiteral("今天天气很好"),
                         QStringLiteral("欢迎使用语音合成卡的测试"),
                         QStringLiteral("请在听到提示音后说出您的名字"),
                         QStringLiteral("今天天气很好，我们一起去公园散步吧。")};

// Started on the first call and then shared by the benchmarks. A failed start is remembered as
// null, so the next benchmark skips at once instead of trying again.
PulseServer* Server() {
    static PulseServer* server = [] {
        auto* started = new PulseServer;
        QString why;
        if (!started->Start(&why)) {
            qWarning("bench_listen: %s", qPrintable(why));
            delete started;
            return static_cast<PulseServer*>(nullptr);
        }
        return started;
    }();
    return server;
}

// The kernel's total over children that have ended and been waited for. It only grows, so CpuBench
// takes the difference around RunCli; a process still running is not in it, which is why the sound
// server is read through /proc.
double ChildrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0) +
           (double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
}

// utime + stime of a running process, in ms.
double ProcessCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or brackets, so the split
    // starts after the last one. Index 0 is then the state, the third field of the line, and 11
    // and 12 are utime and stime, the 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // The kernel counts in clock ticks: at 100 a second, 25 ticks are 250 ms.
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Runs the program to its end; its JSON lines, or nothing when it did not end with exit status expected.
QList<QJsonObject> RunCli(const QStringList& arguments, const QProcessEnvironment& environment,
                          int timeoutMs) {
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.setProgram(QStringLiteral(SPEECHCARD_CLI_PROGRAM));
    cli.setArguments(arguments);
    cli.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
    // Ends the wait when finished does not come, as with a program that hangs or cannot be
    // started. The loop is the timer's context, so a timer still pending when this returns is
    // dropped with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    cli.start();
    loop.exec();
    // Still running means the time ran out. The child is killed and waited for, and the empty list
    // then fails the callers' check on the number of lines.
    if (cli.state() != QProcess::NotRunning) {
        cli.kill();
        cli.waitForFinished();
        return {};
    }
    // The process's exit code is not looked at here: CpuBench reads exit_status from the last JSON
    // line, and VoicedBench goes by the number of lines.
    QList<QJsonObject> lines;
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
        // The newline that ends the output leaves an empty last piece, which must not count as a
        // line. A line that is not a JSON object does count, as an empty object.
        if (!line.isEmpty()) {
            lines << QJsonDocument::fromJson(line).object();
        }
    }
    return lines;
}

// Runs the same texts with or without --listen, so the two modes differ in that one argument and
// their difference is the cost of listening. The card answers from its own thread while this one
// waits in RunCli.
void CpuBench(benchmark::State& state, bool listen) {
    PulseServer* server = Server();
    if (!server) {
        state.SkipWithError("no PulseAudio server");
        return;
    }
    CardOptions options;
    options.msPerByte = MsPerByte;
    Bench::EmulatorThread cards(options);
    CardEmulator* const card = cards.Card();
    if (!cards.OpenPtys()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QStringList arguments{QStringLiteral("--port"), card->PortName(), QStringLiteral("--json")};
    if (listen) {
        arguments << QStringLiteral("--listen=%1").arg(QLatin1String(PulseServer::Monitor));
    }
    for (int i = 0; i < CpuTexts; ++i) {
        arguments << QString(20, u'a');
    }
    std::vector<double> cpuPerSecond;
    std::vector<double> serverPerSecond;
    std::vector<double> doneMs;
    for (auto _ : state) {
        const double before = ChildrenCpuMs();
        const double serverBefore = ProcessCpuMs(server->Pid());
        const auto started = Bench::Clock::now();
        // RunCli returns with the child already waited for, so its CPU time is in ChildrenCpuMs by
        // the time that is read again below. The limit is 12 * 5000 + 30000 = 90000 ms.
        const QList<QJsonObject> lines = RunCli(arguments, server->Environment(), CpuTexts * 5000 + 30000);
        const double wallMs = Bench::MsBetween(started, Bench::Clock::now());
        if (lines.size() != CpuTexts + 1 ||
            lines.constLast().value(QStringLiteral("exit_status")).toInt() != (listen ? 1 : 0)) {
            // Listening to a silent sink: every text is silent, which is what the cost is measured on.
            state.SkipWithError("speechcard-cli did not run every text");
            break;
        }
        // Starts at the second text: the first frame of a run can wait in the line for the
        // emulator's probe, which is not the program's time. That leaves 11 values a run.
        for (qsizetype i = 1; i < CpuTexts; ++i) {
            doneMs.push_back(lines.at(i).value(QStringLiteral("o_ms")).toDouble());
        }
        // CPU time per second of wall time, so runs of different length compare: 45 ms over a run
        // of 15000 ms gives 3.
        cpuPerSecond.push_back((ChildrenCpuMs() - before) * 1000.0 / wallMs);
        // This is all the server did during the run, not only its work for the stream; the plain
        // mode shows what it uses without one.
        serverPerSecond.push_back((ProcessCpuMs(server->Pid()) - serverBefore) * 1000.0 / wallMs);
        state.SetIterationTime(wallMs / 1000.0);
    }
    // Summary looks the figures up by these same prefixes and prints -1 for a key it does not
    // find.
    const QString mode = listen ? QStringLiteral("listen") : QStringLiteral("plain");
    Bench::Figures()[mode + QStringLiteral("/cpu_ms_per_s")] = Bench::Median(cpuPerSecond);
    Bench::Figures()[mode + QStringLiteral("/server_ms_per_s")] = Bench::Median(serverPerSecond);
    Bench::Figures()[mode + QStringLiteral("/o_median")] = Bench::Median(doneMs);
    cards.Stop();
}

// espeak-ng's own output for text: its length, and its voiced time measured as the listening measures.
bool OwnOutput(const QString& text, double& lengthMs, double& voicedMs) {
    // Removes itself and the WAV file on every return.
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("text.wav"));
    QProcess espeak;
    // The Mandarin voice, with the input declared as UTF-8 to match toUtf8 below.
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-b"), QStringLiteral("1"),
                  QStringLiteral("-w"), wav, QStringLiteral("--stdin")});
    espeak.write(text.toUtf8());
    // With --stdin espeak-ng reads up to the end of its input, so the channel has to be closed
    // before waiting for it.
    espeak.closeWriteChannel();
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0) {
        return false;
    }
    QFile file(wav);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A plain 44-byte header: 16-bit mono at the rate in bytes 24..27.
    if (bytes.size() < 44) {
        return false;
    }
    const int rate = int(qFromLittleEndian<quint32>(bytes.constData() + 24));
    // Points into bytes without a copy, so bytes has to stay alive and unchanged while the blocks
    // are measured.
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData() + 44);
    const qsizetype count = (bytes.size() - 44) / 2;
    LevelWindow window(-40.0, rate);
    const qsizetype block = rate * ListenBlockMs / 1000;
    for (qsizetype start = 0; start < count; start += block) {
        // The last block is cut to what is left: with 1000 samples and blocks of 220, four are
        // full and the fifth has 120.
        window.Add(
            MeasureBlock(std::span<const qint16>(samples + start, size_t(std::min(block, count - start)))));
    }
    lengthMs = double(count) * 1000.0 / rate;
    voicedMs = double(window.Levels().voicedMs);
    return true;
}

// Has one cardsim speak the whole list in a single run of the program, then sets the voiced time
// heard for each text against what OwnOutput measures for it.
void VoicedBench(benchmark::State& state) {
    PulseServer* server = Server();
    if (!server) {
        state.SkipWithError("no PulseAudio server");
        return;
    }
    QProcess card;
    // Both cardsim and the program get this server's environment, so the voice goes into the sink
    // whose monitor is being listened to.
    card.setProcessEnvironment(server->Environment());
    // The ready line is then found whether it is written to standard output or standard error.
    card.setProcessChannelMode(QProcess::MergedChannels);
    card.start(QStringLiteral(SPEECHCARD_CARDSIM_PROGRAM), {QStringLiteral("--speak")});
    QString port;
    static const QRegularExpression ready(QStringLiteral("^card ready on (\\S+)"));
    if (card.waitForReadyRead(10000)) {
        // Only the first line is tried; if it is not the ready line, port stays empty and the
        // benchmark is skipped.
        port = ready.match(QString::fromUtf8(card.readLine())).captured(1);
    }
    if (port.isEmpty()) {
        state.SkipWithError("cardsim did not start");
        return;
    }
    std::vector<double> ratios;
    for (auto _ : state) {
        const QList<QJsonObject> lines =
            RunCli(QStringList{QStringLiteral("--port"), port, QStringLiteral("--json"),
                               QStringLiteral("--listen=%1").arg(QLatin1String(PulseServer::Monitor))} +
                       Spoken,
                   server->Environment(), 120000);
        // One line for each text, in order, and a closing one: 7 for the 6 texts. Line i below is
        // therefore text i.
        if (lines.size() != Spoken.size() + 1) {
            state.SkipWithError("speechcard-cli did not run every text");
            break;
        }
        for (qsizetype i = 0; i < Spoken.size(); ++i) {
            double lengthMs = 0;
            double ownVoicedMs = 0;
            if (!OwnOutput(Spoken.at(i), lengthMs, ownVoicedMs)) {
                state.SkipWithError("espeak-ng -w did not write its output");
                break;
            }
            const double heardMs = lines.at(i).value(QStringLiteral("voiced_ms")).toDouble();
            const QString key = QStringLiteral("voiced/%1/").arg(i);
            Bench::Figures()[key + QStringLiteral("length")] = lengthMs;
            Bench::Figures()[key + QStringLiteral("own")] = ownVoicedMs;
            Bench::Figures()[key + QStringLiteral("heard")] = heardMs;
            Bench::Figures()[key + QStringLiteral("o")] =
                lines.at(i).value(QStringLiteral("o_ms")).toDouble();
            // 1 is a perfect match: 950 ms heard against 1000 ms of its own gives 0.95.
            ratios.push_back(heardMs / ownVoicedMs);
        }
        // Manual timing wants a time for the iteration, but the result here is in the figures, so
        // a fixed second is given.
        state.SetIterationTime(1);
    }
    // Ends cardsim while the sound server it plays into is still up; main deletes the server
    // later.
    card.terminate();
    card.waitForFinished(10000);
    double worst = 0;
    for (const double ratio : ratios) {
        // Too much and too little count alike: ratios of 0.93 and 1.04 give 0.07, stored as 7
        // percent.
        worst = std::max(worst, std::abs(ratio - 1.0));
    }
    Bench::Figures()[QStringLiteral("voiced/worst")] = worst * 100.0;
}

void Summary(QString& out) {
    const auto& figures = Bench::Figures();
    // -1 marks a figure that was not recorded, for instance because its benchmark was skipped or
    // filtered out.
    const auto figure = [&figures](const QString& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    out += QStringLiteral("speechcard-cli --listen: CPU per second of a run of %1 texts, ms (% of one core "
                          "= ms/10)\n")
               .arg(CpuTexts);
    out += QStringLiteral("run          program  sound server  send->\"O\" median\n");
    for (const QString& mode : {QStringLiteral("plain"), QStringLiteral("listen")}) {
        out += QStringLiteral("%1 %2 %3 %4\n")
                   .arg(mode == QLatin1String("plain") ? QStringLiteral("no --listen")
                                                       : QStringLiteral("--listen"),
                        -12)
                   .arg(figure(mode + "/cpu_ms_per_s"), 7, 'f', 2)
                   .arg(figure(mode + "/server_ms_per_s"), 13, 'f', 2)
                   .arg(figure(mode + "/o_median"), 17, 'f', 0);
    }
    // The second number is a share of one core: 8 ms of CPU in a second of 1000 ms is 0.8 %.
    out += QStringLiteral("listening adds %1 ms of the program's CPU a second (%2 % of a core)\n")
               .arg(figure("listen/cpu_ms_per_s") - figure("plain/cpu_ms_per_s"), 0, 'f', 2)
               .arg((figure("listen/cpu_ms_per_s") - figure("plain/cpu_ms_per_s")) / 10.0, 0, 'f', 2);
    out += QStringLiteral("\nvoiced time heard from cardsim --speak against espeak-ng's own output (ms)\n");
    out += QStringLiteral("text  bytes  output length  its voiced  heard voiced  heard/own  send->\"O\"\n");
    for (qsizetype i = 0; i < Spoken.size(); ++i) {
        const QString key = QStringLiteral("voiced/%1/").arg(i);
        const double own = figure(key + "own");
        out += QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(i + 1, 4)
                   .arg(Spoken.at(i).size() * 2, 6)
                   .arg(figure(key + "length"), 14, 'f', 0)
                   .arg(own, 11, 'f', 0)
                   .arg(figure(key + "heard"), 13, 'f', 0)
                   .arg(own > 0 ? figure(key + "heard") / own : 0.0, 10, 'f', 3)
                   .arg(figure(key + "o"), 10, 'f', 0);
    }
    const double worst = figure("voiced/worst");
    out += QStringLiteral("goal: heard voiced time within 10 % of espeak-ng's own, measured alike: %1 "
                          "(worst %2 %)\n")
               .arg(worst >= 0 && worst <= 10 ? "met" : "NOT MET")
               .arg(worst, 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv) {
    for (const bool listen : {false, true}) {
        benchmark::RegisterBenchmark(listen ? "Listen/cpu_listening" : "Listen/cpu_plain",
                                     [listen](benchmark::State& state) { CpuBench(state, listen); })
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Listen/voiced_time", VoicedBench)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const int status = Bench::Main(argc, argv, &Summary);
    // Has to be the last use of Server, since its static pointer is not reset. If the server never
    // started this deletes null, which does nothing.
    delete Server();
    return status;
}
