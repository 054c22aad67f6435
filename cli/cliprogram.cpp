#include "cliprogram.h"

#include "audioerror.h"
#include "audiosource.h"
#include "cardsrun.h"
#include "clioptions.h"
#include "console.h"
#include "frame.h"
#include "portlisting.h"
#include "portnames.h"
#include "printable.h"
#include "report.h"
#include "reportprinter.h"
#include "stationreport.h"
#include "steadyclock.h"
#include "stoppableinput.h"
#include "stopsignals.h"
#include "textbytes.h"
#include "textinput.h"
#include "tracetarget.h"
#include "wording.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <functional>
#include <optional>

namespace {

// Whether the arguments ask for JSON, for an error found before they could be read.
bool AsksForJson(const QStringList& arguments) {
    // Skips the program's own name. The min keeps the call valid for an empty list, where
    // sliced(1) would be out of range.
    for (const QString& argument : arguments.sliced(std::min<qsizetype>(1, arguments.size()))) {
        // What follows -- is text to speak: in "-- --json" the second word does not ask for JSON.
        if (argument == QLatin1String("--")) {
            break;
        }
        if (argument == QLatin1String("--json")) {
            return true;
        }
    }
    return false;
}

// Hands each text to each as it is read, so that a check reports a line as soon as it is read; the
// reason the input cannot be used, or nothing.
std::optional<QString> EachText(const CliOptions& options, Console& console,
                                const std::function<void(const InputText&)>& each) {
    if (!options.texts.isEmpty()) {
        for (const QString& text : options.texts) {
            each(InputText{text, 0, std::nullopt});
        }
        return std::nullopt;
    }
    QFile file;
    QString source;
    if (!options.file.isEmpty() && options.file != QLatin1String("-")) {
        file.setFileName(options.file);
        source = options.file;
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            return QStringLiteral("cannot read %1: %2").arg(options.file, file.errorString());
        }
    } else {
#ifdef Q_OS_UNIX
        if (options.file.isEmpty() && console.InputIsTerminal()) {
            console.Error(QStringLiteral("reading texts from the terminal, one a line; end with Ctrl-D"));
        }
#else
        Q_UNUSED(console);
#endif
        source = QStringLiteral("standard input");
        // Unbuffered: a read answers with what the pipe or terminal has, so texts come as they are typed.
        if (!file.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            return QStringLiteral("cannot read standard input: %1").arg(file.errorString());
        }
    }
    StoppableInput input(file);
    TextReader reader(input, source);
    while (const auto text = reader.Next()) {
        each(*text);
    }
    if (!reader.Error().isEmpty()) {
        return reader.Error();
    }
    return std::nullopt;
}

// Turns one input into what the run works with: the text, its encoded bytes or the reason it is
// refused. A text the reader cut short skips CheckText, because checking the part that was kept
// could pass a text that is really too long. A refused text is still returned and takes its place
// in the report.
RunText Checked(const InputText& input) {
    if (input.cutAfterBytes) {
        // Longer than any frame, whatever it holds: refused without being read whole.
        TextRefusal refusal;
        refusal.kind = TextRefusal::Kind::TooLong;
        refusal.maxBytes = Frame::MaxTextBytes;
        return RunText{input.text, CheckedText{QByteArray(), refusal}, input.cutAfterBytes};
    }
    return RunText{input.text, CheckText(input.text), std::nullopt};
}

// Why a run or a check ended before its input did.
QString WhileReading(int signalNumber) {
    return QStringLiteral("stopped by %1 while the texts were being read")
        .arg(Wording::SignalName(signalNumber));
}

// Reports each text as it is read; the check ends at the input's end, or at an error in it.
int Check(const CliOptions& options, const QDateTime& startedAt, Console& console) {
    RunSummary summary;
    summary.startedAt = startedAt;
    summary.version = QCoreApplication::applicationVersion();
    const int columns = options.json ? 0 : console.Columns();
    int number = 0;
    const auto error = EachText(options, console, [&](const InputText& input) {
        const RunText text = Checked(input);
        TextResult result;
        result.number = result.index = ++number;
        result.text = text.text;
        result.cutAfterBytes = text.cutAfterBytes;
        result.bytes = text.checked.bytes;
        result.refusal = text.checked.refusal;
        result.outcome = text.checked.refusal ? Outcome::Refused : Outcome::Ok;
        summary.Count(result);
        if (options.json) {
            console.Out(Report::JsonLine(Report::TextJson(result)));
        } else {
            console.OutLine(Report::FitTextLine(QString(), result, false, columns));
        }
    });
    const int stoppedBy = StopSignals::FirstCaught();
    if (error && stoppedBy == 0) {
        return console.Fail(options.json, QStringLiteral("input"), *error, CliProgram::Usage);
    }
    if (number == 0 && stoppedBy == 0) {
        return console.Fail(options.json, QStringLiteral("no-texts"), QStringLiteral("no texts to send"),
                            CliProgram::Usage);
    }
    summary.roundsStarted = 1;
    if (stoppedBy != 0) {
        // The lines read so far are reported; the summary says the reading was cut short.
        summary.stopped = StopReason::Signal;
        summary.signalNumber = stoppedBy;
        summary.stopMessage = WhileReading(stoppedBy);
        summary.endedAt = QDateTime::currentDateTime();
        summary.elapsedMs = startedAt.msecsTo(summary.endedAt);
        if (options.json) {
            console.Out(Report::JsonLine(Report::SummaryJson(summary, 128 + stoppedBy)));
        } else {
            console.OutLine(Report::CheckSummaryLine(summary) + QStringLiteral("; ") + summary.stopMessage);
        }
        return 128 + stoppedBy;
    }
    summary.endedAt = QDateTime::currentDateTime();
    summary.elapsedMs = startedAt.msecsTo(summary.endedAt);
    const int status = summary.refused == 0 ? CliProgram::AllSpoken : CliProgram::NotAllSpoken;
    if (options.json) {
        console.Out(Report::JsonLine(Report::SummaryJson(summary, status)));
    } else {
        console.OutLine(Report::CheckSummaryLine(summary));
    }
    return status;
}

// Name, padded to the longest, two blanks, the description; the default source marked.
int ListSources(Console& console) {
    QList<AudioSourceInfo> sources;
    try {
        sources = ListAudioSources();
    } catch (const AudioError& error) {
        console.Error(
            QStringLiteral("cannot list the audio sources: %1").arg(Wording::AudioFailureReason(error)));
        return CliProgram::PortNotOpened;
    }
    // The names and descriptions are the sound server's, and so the devices'.
    qsizetype width = 0;
    for (const AudioSourceInfo& source : sources) {
        width = std::max(width, Printable(source.name).size());
    }
    for (const AudioSourceInfo& source : sources) {
        QString line = Printable(source.name).leftJustified(width) + QStringLiteral("  ") +
                       Printable(source.description);
        if (source.isDefault) {
            line += QStringLiteral(" (default)");
        }
        console.OutLine(line);
    }
    return CliProgram::AllSpoken;
}

// A signal came while the texts were being read: no port was opened and nothing sent. Each card's
// summary says so, then with many cards the total; the status is the signal's.
int StoppedWhileReading(const CliOptions& options, const QDateTime& startedAt, Console& console,
                        int signalNumber) {
    ReportPrinter printer(console, options.ports, options.json, options.repeat > 1);
    StationReport::Total total;
    for (int card = 0; card < options.ports.size(); ++card) {
        RunSummary summary;
        summary.stopped = StopReason::Signal;
        summary.signalNumber = signalNumber;
        summary.stopMessage = WhileReading(signalNumber) + QStringLiteral(": nothing was sent");
        summary.port = options.ports.at(card);
        summary.device = PortDeviceName(summary.port);
        summary.version = QCoreApplication::applicationVersion();
        summary.startedAt = startedAt;
        summary.endedAt = QDateTime::currentDateTime();
        summary.elapsedMs = startedAt.msecsTo(summary.endedAt);
        total.Add(summary);
        printer.CardSummary(card, summary);
    }
    if (options.ports.size() > 1) {
        printer.Total(total, 128 + signalNumber);
    }
    return 128 + signalNumber;
}

} // namespace

namespace CliProgram {

int Run(const QStringList& arguments) {
    StandardConsole console;
    const SteadyClock clock;
    return Run(arguments, console, clock);
}

int Run(const QStringList& arguments, Console& console, const IClock& clock) {
    const QDateTime startedAt = QDateTime::currentDateTime();
    const CliCommandLine commandLine = ParseCliCommandLine(arguments);
    switch (commandLine.outcome) {
    case CliCommandLine::Outcome::Help:
        console.Out(commandLine.help.toUtf8());
        return AllSpoken;
    case CliCommandLine::Outcome::Version:
        console.OutLine(QStringLiteral("speechcard-cli %1").arg(QCoreApplication::applicationVersion()));
        return AllSpoken;
    case CliCommandLine::Outcome::Error:
        console.Fail(AsksForJson(arguments), QStringLiteral("usage"), commandLine.error, Usage);
        console.Error(QStringLiteral("try --help"));
        return Usage;
    case CliCommandLine::Outcome::Run:
        break;
    }
    const CliOptions& options = commandLine.options;
    // Said before any text is read: a trace onto a line would write into it past every lock.
    if (!options.trace.isEmpty() && IsDeviceTraceTarget(options.trace)) {
        return console.Fail(
            options.json, QStringLiteral("trace"),
            QStringLiteral("--trace %1 is a terminal or another device, not a file: the trace would go "
                           "onto that line; give a file, a pipe, or - for standard error")
                .arg(options.trace),
            Usage);
    }
    if (options.listPorts) {
        console.Out(PortListing().toUtf8());
        return AllSpoken;
    }
    if (options.listSources) {
        return ListSources(console);
    }

    // Without a GBK converter every frame would carry bytes the card cannot read.
    if (!TextBytesAvailable()) {
        return console.Fail(
            options.json, QStringLiteral("no-gbk"),
            QStringLiteral("this Qt has no GBK (code page 936) text converter, so no text could be "
                           "sent to the card in a form it reads"),
            NotAllSpoken);
    }
    // Watched from before the input is read: a slow pipe or an endless file stopped by Ctrl-C still
    // ends with its summary. A hang-up (the terminal closed, an ssh session lost) ends the run as SIGTERM
    // does: the lines put back and every text reported. Started under nohup, SIGHUP stays ignored.
    StopSignals stopSignals;
    if (StopSignals::Supported() && !stopSignals.WatchEndRequests()) {
        console.Error(
            QStringLiteral("cannot watch for SIGINT, SIGTERM and SIGHUP; they end the run without a "
                           "summary"));
    }
    if (options.check) {
        return Check(options, startedAt, console);
    }
    QList<RunText> texts;
    const auto error =
        EachText(options, console, [&texts](const InputText& input) { texts.append(Checked(input)); });
    if (const int stoppedBy = StopSignals::FirstCaught()) {
        return StoppedWhileReading(options, startedAt, console, stoppedBy);
    }
    if (error) {
        return console.Fail(options.json, QStringLiteral("input"), *error, Usage);
    }
    if (texts.isEmpty()) {
        return console.Fail(options.json, QStringLiteral("no-texts"), QStringLiteral("no texts to send"),
                            Usage);
    }

    return RunCards(options, texts, startedAt, console, clock, stopSignals);
}

} // namespace CliProgram
