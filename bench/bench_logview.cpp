// Goal 1 and its naive forms: the cost of echoing one 259-byte frame into the log, layout and painting
// of the view included, at several lengths of run-on log, on the platform the run is given (offscreen unless
// -platform says otherwise; scripts/bench runs it offscreen and on X11). The goals are ratios measured in the
// one run: 10 MB against an empty log, a naive form against ours.

#include "Unit1.h"
#include "benchsupport.h"
#include "frame.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <functional>

namespace {

enum class Form {
    Ours,         // LogView::AppendAtEnd: one insert, the run-on end in pieces of a few KB
    OneParagraph, // one insert at the end of a log that is one paragraph (the view before the pieces)
    ByteByByte,   // one insert per byte, one paragraph
    WholeText,    // per byte: read the whole text, append, set it as the whole text
};

const char* FormName(Form form) {
    switch (form) {
    case Form::Ours:
        return "ours";
    case Form::OneParagraph:
        return "one_paragraph";
    case Form::ByteByByte:
        return "byte_by_byte";
    case Form::WholeText:
        return "whole_text";
    }
    return "?";
}

QByteArray FrameOf(int textBytes, int seed) {
    QByteArray text(textBytes, Qt::Uninitialized);
    for (int i = 0; i < textBytes; ++i) {
        text[i] = char(0xB0 + (i + seed) % 64);
    }
    QByteArray frame;
    Frame::Build(text, frame);
    return frame;
}

// Run-on echo of about chars characters, made of whole frames as the log would hold them.
QString RunOn(qsizetype chars) {
    const QString echo = Frame::EchoText(FrameOf(253, 0));
    QString text;
    text.reserve(chars + echo.size());
    while (text.size() < chars) {
        text += echo;
    }
    text.truncate(chars - chars % 3);
    return text;
}

// The echo of one frame in each form, as it reaches the view.
void Echo(Form form, LogView& memo, const QByteArray& frame) {
    const QString echo = Frame::EchoText(frame);
    switch (form) {
    case Form::Ours:
        memo.AppendAtEnd(echo);
        return;
    case Form::OneParagraph: {
        QTextCursor end(memo.document());
        end.movePosition(QTextCursor::End);
        end.insertText(echo);
        memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
        return;
    }
    case Form::ByteByByte:
        for (qsizetype i = 0; i < echo.size(); i += 3) {
            QTextCursor end(memo.document());
            end.movePosition(QTextCursor::End);
            end.insertText(echo.mid(i, 3));
            memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
        }
        return;
    case Form::WholeText:
        for (qsizetype i = 0; i < echo.size(); i += 3) {
            const QString whole = memo.document()->toPlainText();
            memo.setPlainText(whole + echo.mid(i, 3));
            memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
        }
        return;
    }
}

// The view lays out and paints the lines it shows now, as it would before the next frame: a repaint of the
// offscreen view at once, then whatever else the edit left queued.
void Settle(LogView& memo) {
    memo.viewport()->repaint();
    QApplication::processEvents();
}

void EchoBench(benchmark::State& state, Form form, qsizetype logChars) {
    Bench::SilentBoxes boxes;
    TForm1 form1(&boxes);
    form1.show();
    if (!QTest::qWaitForWindowExposed(&form1)) {
        state.SkipWithError("window not exposed");
        return;
    }
    LogView& memo = *form1.Memo1;
    if (logChars > 0) {
        if (form == Form::Ours) {
            // As the program fills it: frame by frame, so the log is in the pieces it would be in.
            const QString echo = Frame::EchoText(FrameOf(253, 0));
            for (qsizetype held = 0; held < logChars; held += echo.size()) {
                memo.AppendAtEnd(echo);
            }
        } else {
            memo.setPlainText(QStringLiteral("Memo1\n") + RunOn(logChars));
        }
    }
    Settle(memo);

    std::vector<double> samples;
    int seed = 0;
    for (auto _ : state) {
        const QByteArray frame = FrameOf(253, ++seed);
        const auto start = Bench::Clock::now();
        Echo(form, memo, frame);
        Settle(memo);
        const double ms = Bench::MsBetween(start, Bench::Clock::now());
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    Bench::Report(state, samples);
    Bench::Figures()[QStringLiteral("%1/%2").arg(QLatin1String(FormName(form))).arg(logChars)] =
        Bench::Median(samples);
}

constexpr qsizetype KB = 1024;
constexpr qsizetype MB = 1024 * 1024;

// What an assistive tool asks of a long log: where the caret is, to put it somewhere, a few characters
// around it. Each goes from the log's text offsets to the document's positions or back.
enum class Ask { CursorPosition, SetCursorPosition, TextAround };

const char* AskName(Ask ask) {
    switch (ask) {
    case Ask::CursorPosition:
        return "cursor_position";
    case Ask::SetCursorPosition:
        return "set_cursor_position";
    case Ask::TextAround:
        return "text_around";
    }
    return "?";
}

void OffsetBench(benchmark::State& state, Ask ask, qsizetype logChars) {
    LogView log;
    log.setGeometry(0, 0, 825, 249);
    log.show();
    if (!QTest::qWaitForWindowExposed(&log)) {
        state.SkipWithError("window not exposed");
        return;
    }
    const QString echo = Frame::EchoText(FrameOf(253, 0));
    for (qsizetype held = 0; held < logChars; held += echo.size()) {
        log.AppendAtEnd(echo);
    }
    Settle(log);
    QAccessibleTextInterface* const text = QAccessible::queryAccessibleInterface(&log)->textInterface();
    const int middle = text->characterCount() / 2;
    text->setCursorPosition(middle);

    std::vector<double> samples;
    int step = 0;
    for (auto _ : state) {
        const int at = middle + (++step % 64) * 3;
        const auto start = Bench::Clock::now();
        switch (ask) {
        case Ask::CursorPosition:
            benchmark::DoNotOptimize(text->cursorPosition());
            break;
        case Ask::SetCursorPosition:
            text->setCursorPosition(at);
            break;
        case Ask::TextAround:
            benchmark::DoNotOptimize(text->text(at - 8, at + 8));
            break;
        }
        const double ms = Bench::MsBetween(start, Bench::Clock::now());
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    Bench::Report(state, samples);
    Bench::Figures()[QStringLiteral("%1/%2").arg(QLatin1String(AskName(ask))).arg(logChars)] =
        Bench::Median(samples);
}

struct Run {
    Form form;
    qsizetype logChars;
    int iterations;
};

// The naive forms only where a frame takes seconds at most.
const Run Runs[] = {
    {Form::Ours, 0, 200},
    {Form::Ours, 16 * KB, 200},
    {Form::Ours, 256 * KB, 200},
    {Form::Ours, 1 * MB, 200},
    {Form::Ours, 10 * MB, 200},
    {Form::OneParagraph, 0, 200},
    {Form::OneParagraph, 16 * KB, 50},
    {Form::OneParagraph, 256 * KB, 10},
    {Form::OneParagraph, 1 * MB, 5},
    {Form::ByteByByte, 0, 5},
    {Form::ByteByByte, 16 * KB, 3},
    {Form::WholeText, 0, 5},
    {Form::WholeText, 16 * KB, 3},
};

QString SizeName(qsizetype chars) {
    if (chars >= MB) {
        return QStringLiteral("%1 MB").arg(chars / MB);
    }
    if (chars >= KB) {
        return QStringLiteral("%1 KB").arg(chars / KB);
    }
    return QStringLiteral("empty");
}

void Summary(QString& out) {
    const auto& figures = Bench::Figures();
    const auto figure = [&figures](Form form, qsizetype chars) {
        const auto found =
            figures.find(QStringLiteral("%1/%2").arg(QLatin1String(FormName(form))).arg(chars));
        return found == figures.end() ? -1.0 : found->second;
    };
    out +=
        QStringLiteral("Echo of one 259-byte frame, layout and paint included, on %1 (median ms per frame)\n")
            .arg(QGuiApplication::platformName());
    out += QStringLiteral("log        ours     one_paragraph (x)   byte_by_byte (x)   whole_text (x)\n");
    for (const qsizetype chars : {qsizetype(0), 16 * KB, 256 * KB, 1 * MB, 10 * MB}) {
        const double ours = figure(Form::Ours, chars);
        QString line = QStringLiteral("%1 %2").arg(SizeName(chars), -8).arg(ours, 8, 'f', 3);
        for (const Form naive : {Form::OneParagraph, Form::ByteByByte, Form::WholeText}) {
            const double ms = figure(naive, chars);
            line += ms < 0 ? QStringLiteral("   %1").arg(QStringLiteral("not run"), -16)
                           : QStringLiteral("   %1 (%2x)").arg(ms, 8, 'f', 2).arg(ms / ours, 0, 'f', 0);
        }
        out += line + u'\n';
    }
    // The goals are ratios within this run: absolute times depend on the machine and its load.
    const double empty = figure(Form::Ours, 0);
    const double large = figure(Form::Ours, 10 * MB);
    out += QStringLiteral("goal: ours at 10 MB / ours at empty <= 1.5: %1 (%2)\n")
               .arg(large / empty, 0, 'f', 2)
               .arg(large / empty <= 1.5 ? "met" : "NOT MET");
    const double naive = figure(Form::OneParagraph, MB) / figure(Form::Ours, MB);
    const auto asked = [&figures](Ask ask) {
        const auto found =
            figures.find(QStringLiteral("%1/%2").arg(QLatin1String(AskName(ask))).arg(10 * MB));
        return found == figures.end() ? -1.0 : found->second;
    };
    out += QStringLiteral("goal: one paragraph at 1 MB / ours at 1 MB >= 10: %1 (%2)\n")
               .arg(naive, 0, 'f', 0)
               .arg(naive >= 10 ? "met" : "NOT MET");
    out += QStringLiteral(
               "accessible text at 10 MB (median ms a call): cursorPosition %1, setCursorPosition %2, "
               "text of 16 characters %3\n")
               .arg(asked(Ask::CursorPosition), 0, 'f', 4)
               .arg(asked(Ask::SetCursorPosition), 0, 'f', 4)
               .arg(asked(Ask::TextAround), 0, 'f', 4);
}

} // namespace

int main(int argc, char** argv) {
    for (const Run& run : Runs) {
        benchmark::RegisterBenchmark(
            QStringLiteral("Echo259/%1/%2")
                .arg(QLatin1String(FormName(run.form)))
                .arg(run.logChars)
                .toLatin1(),
            [run](benchmark::State& state) { EchoBench(state, run.form, run.logChars); })
            ->Iterations(run.iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const Ask ask : {Ask::CursorPosition, Ask::SetCursorPosition, Ask::TextAround}) {
        benchmark::RegisterBenchmark(
            QStringLiteral("Offsets/%1/%2").arg(QLatin1String(AskName(ask))).arg(10 * MB).toLatin1(),
            [ask](benchmark::State& state) { OffsetBench(state, ask, 10 * MB); })
            ->Iterations(200)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return Bench::Main(argc, argv, &Summary);
}
