// Pathological texts. Those GBK cannot hold: finding the characters to name, and the refusal up to its box
// on screen, for the text that froze the window (16,383 distinct characters beyond the BMP), beside the
// naive form (two fresh converters and a search of the list so far per character, every character named in
// the box). And a paste of a million letters into the edit box, up to the too-long box.

#include "Unit1.h"
#include "benchsupport.h"
#include "messages.h"
#include "speechoutput.h"
#include "textbytes.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// The naive form: each character alone through fresh converters, and a linear search for repeats.
bool NaiveRoundTrips(QStringView text) {
    QStringEncoder encoder("GBK");
    const QByteArray encoded = encoder.encode(text);
    if (encoder.hasError()) {
        return false;
    }
    QStringDecoder decoder("GBK");
    const QString back = decoder.decode(encoded);
    return !decoder.hasError() && back == text;
}

QStringList NaiveUnencodable(const QString& text) {
    QStringList unencodable;
    if (NaiveRoundTrips(text)) {
        return unencodable;
    }
    for (qsizetype i = 0; i < text.size();) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString character = text.mid(i, pair ? 2 : 1);
        if (!NaiveRoundTrips(character) && !unencodable.contains(character)) {
            unencodable.append(character);
        }
        i += pair ? 2 : 1;
    }
    return unencodable;
}

class NullPort : public IPort {
public:
    [[nodiscard]] bool WritePortData(const char*, quint16) override { return true; }
    [[nodiscard]] PortRefusal Refusal() const override { return PortRefusal::WriteRefused; }
    [[nodiscard]] bool IsBusy() const override { return false; }
};

class NullLog : public ILog {
public:
    void AppendToLog(const QString&) override {}
};

class FixedClock : public IClock {
public:
    [[nodiscard]] qint64 NowMs() const override { return 0; }
};

// Keeps the refusal the speech output reports.
class KeepingBoxes : public Bench::SilentBoxes {
public:
    void ShowTextRefused(const TextRefusal& refusal) override { last = refusal; }
    TextRefusal last;
};

// The refused-text box as MessageBoxes shows it, on screen until its contents are painted.
void ShowBox(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("speechcard"), text, QMessageBox::Ok);
    box.show();
    box.repaint();
    QApplication::processEvents();
    box.hide();
}

QString Ideographs(int count) {
    QString text;
    for (char32_t point = 0x20000; point < char32_t(0x20000 + count); ++point) {
        text += QString::fromUcs4(&point, 1);
    }
    return text;
}

// The texts: the one from the report, a long Chinese text with one bad character, one that fits.
QString TextFor(int kind) {
    switch (kind) {
    case 0:
        return Ideographs(16383);
    case 1: {
        QString text;
        for (int i = 0; i < 32000; ++i) {
            text += QChar(char16_t(0x4E00 + i % 6000)); // CJK ideographs, all in GBK
        }
        text.insert(16000, QStringLiteral("😀"));
        return text;
    }
    case 2:
        return QString(32764, u'的') + QStringLiteral("x");
    default:
        return QString(1'000'000, u'x');
    }
}

const char* const TextNames[] = {"distinct16383", "one_bad_in_32000", "fits_65529_bytes", "letters1000000"};

enum class Step { Find, Refusal, Paste };

const char* StepName(Step step) {
    switch (step) {
    case Step::Find:
        return "find";
    case Step::Refusal:
        return "refusal";
    case Step::Paste:
        break;
    }
    return "paste";
}

// A paste into the edit box of the shown window, painted, then the synthesise button and the refusal's box.
void PasteBench(benchmark::State& state, int kind) {
    KeepingBoxes boxes;
    TForm1 form(&boxes);
    form.show();
    QApplication::clipboard()->setText(TextFor(kind));
    std::vector<double> samples;
    for (auto _ : state) {
        form.Edit1->clear();
        QApplication::processEvents();
        const auto start = Bench::Clock::now();
        form.Edit1->paste();
        form.Edit1->repaint();
        form.Button2->click();
        ShowBox(Messages::TextRefused(boxes.last));
        const double ms = Bench::MsBetween(start, Bench::Clock::now());
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    Bench::Report(state, samples);
    Bench::Figures()[QStringLiteral("paste/ours/%1").arg(QLatin1String(TextNames[kind]))] =
        Bench::Median(samples);
}

void TextBench(benchmark::State& state, Step step, bool naive, int kind) {
    if (step == Step::Paste) {
        PasteBench(state, kind);
        return;
    }
    const QString text = TextFor(kind);
    NullPort port;
    NullLog log;
    KeepingBoxes boxes;
    FixedClock clock;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Bench::Clock::now();
        if (step == Step::Find) {
            const qsizetype found =
                naive ? NaiveUnencodable(text).size() : EncodeTextBytes(text).unencodable.size();
            benchmark::DoNotOptimize(found);
        } else if (naive) {
            ShowBox(Messages::TextUnencodable(NaiveUnencodable(text)));
        } else {
            SpeechOutput speech(port, log, boxes, clock);
            static_cast<void>(speech.QueueText(text));
            ShowBox(Messages::TextRefused(boxes.last));
        }
        const double ms = Bench::MsBetween(start, Bench::Clock::now());
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    Bench::Report(state, samples);
    Bench::Figures()[QStringLiteral("%1/%2/%3")
                         .arg(StepName(step), naive ? "naive" : "ours", QLatin1String(TextNames[kind]))] =
        Bench::Median(samples);
}

struct Run {
    Step step;
    bool naive;
    int kind;
    int iterations;
};

const Run Runs[] = {
    {Step::Find, false, 0, 50},  {Step::Find, true, 0, 3},    {Step::Find, false, 1, 50},
    {Step::Find, true, 1, 3},    {Step::Find, false, 2, 50},  {Step::Refusal, false, 0, 20},
    {Step::Refusal, true, 0, 2}, {Step::Paste, false, 3, 10},
};

void Summary(QString& out) {
    const auto& figures = Bench::Figures();
    const auto figure = [&figures](const char* step, const char* form, int kind) {
        const auto found = figures.find(QStringLiteral("%1/%2/%3").arg(step, form, TextNames[kind]));
        return found == figures.end() ? -1.0 : found->second;
    };
    out += QStringLiteral("Pathological texts (median ms)\n");
    out += QStringLiteral("what                                         ours      naive (x)\n");
    const auto line = [&](const QString& what, double ours, double naive) {
        QString row = QStringLiteral("%1 %2").arg(what, -42).arg(ours, 9, 'f', 2);
        row += naive < 0 ? QStringLiteral("   none")
                         : QStringLiteral("   %1 (%2x)").arg(naive, 9, 'f', 1).arg(naive / ours, 0, 'f', 0);
        out += row + u'\n';
    };
    line(QStringLiteral("find: 16,383 distinct characters"), figure("find", "ours", 0),
         figure("find", "naive", 0));
    line(QStringLiteral("find: one bad in 32,000 Chinese characters"), figure("find", "ours", 1),
         figure("find", "naive", 1));
    line(QStringLiteral("encode: 65,529 bytes that fit"), figure("find", "ours", 2), -1);
    line(QStringLiteral("refusal up to its box shown: 16,383 distinct"), figure("refusal", "ours", 0),
         figure("refusal", "naive", 0));
    line(QStringLiteral("paste of 1,000,000 letters up to its box"), figure("paste", "ours", 3), -1);
    out += QStringLiteral("goal: refusal of 16,383 distinct <= 100 ms: %1\n")
               .arg(figure("refusal", "ours", 0) <= 100 ? "met" : "NOT MET");
}

QtMessageHandler g_previousHandler = nullptr;

// The offscreen platform notes it for every box shown; it says nothing about the figures.
void DropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("propagateSizeHints")) && g_previousHandler != nullptr) {
        g_previousHandler(type, context, message);
    }
}

} // namespace

int main(int argc, char** argv) {
    g_previousHandler = qInstallMessageHandler(&DropSizeHintNotes);
    for (const Run& run : Runs) {
        benchmark::RegisterBenchmark(
            QStringLiteral("TextBytes/%1/%2/%3")
                .arg(StepName(run.step), run.naive ? "naive" : "ours", QLatin1String(TextNames[run.kind]))
                .toLatin1(),
            [run](benchmark::State& state) { TextBench(state, run.step, run.naive, run.kind); })
            ->Iterations(run.iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return Bench::Main(argc, argv, &Summary);
}
