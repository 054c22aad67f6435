#include "cliprogram.h"

#include "cardrun.h"
#include "clioptions.h"
#include "frame.h"
#include "linewording.h"
#include "portlisting.h"
#include "portnames.h"
#include "report.h"
#include "stopsignals.h"
#include "textbytes.h"
#include "textinput.h"
#include "tracetarget.h"
#include "wording.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

void Error(const QString& line) {
    std::fputs(("speechcard-cli: " + line + '\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// Every line is flushed at once: whoever reads the report may be a pipe waiting for each text. Once its
// reader has gone (`| head -c1`) the report stops, said once on standard error; the run goes on.
void Out(const QByteArray& bytes) {
    static bool readerGone = false;
    if (readerGone) {
        return;
    }
    errno = 0;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (std::fflush(stdout) != 0 && errno == EPIPE) {
        readerGone = true;
        Error(QStringLiteral("nobody reads standard output any more: the rest of the report is left out; "
                             "the run goes on"));
    }
}

void OutLine(const QString& line) {
    Out(line.toUtf8() + '\n');
}

// What ends the run before any text: on standard error, and with --json as one object on standard
// output too, so that a script reads one stream.
int Fail(bool json, const QString& kind, const QString& reason, int status) {
    Error(reason);
    if (json) {
        Out(Report::JsonLine(Report::ErrorJson(kind, reason, status)));
    }
    return status;
}

// Whether the arguments ask for JSON, for an error found before they could be read.
bool AsksForJson(const QStringList& arguments) {
    for (const QString& argument : arguments.sliced(std::min<qsizetype>(1, arguments.size()))) {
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
std::optional<QString> EachText(const CliOptions& options,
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
        if (options.file.isEmpty() && ::isatty(STDIN_FILENO) == 1) {
            Error(QStringLiteral("reading texts from the terminal, one a line; end with Ctrl-D"));
        }
#endif
        source = QStringLiteral("standard input");
        // Unbuffered: a read answers with what the pipe or terminal has, so texts come as they are typed.
        if (!file.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            return QStringLiteral("cannot read standard input: %1").arg(file.errorString());
        }
    }
    TextReader reader(file, source);
    while (const auto text = reader.Next()) {
        each(*text);
    }
    if (!reader.Error().isEmpty()) {
        return reader.Error();
    }
    return std::nullopt;
}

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

// The width plain lines are cut to: the terminal's (COLUMNS when set, else its window size), or 0 when
// standard output is no terminal.
int OutputColumns() {
#ifdef Q_OS_UNIX
    if (::isatty(STDOUT_FILENO) != 1) {
        return 0;
    }
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    if (ok && columns > 0) {
        return columns;
    }
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return 0;
}

// Reports each text as it is read; the check ends at the input's end, or at an error in it.
int Check(const CliOptions& options, const QDateTime& startedAt) {
    RunSummary summary;
    summary.startedAt = startedAt;
    summary.version = QCoreApplication::applicationVersion();
    const int columns = options.json ? 0 : OutputColumns();
    int number = 0;
    const auto error = EachText(options, [&](const InputText& input) {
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
            Out(Report::JsonLine(Report::TextJson(result)));
        } else {
            OutLine(Report::FitColumns(Report::TextLine(result, false), columns));
        }
    });
    if (error) {
        return Fail(options.json, QStringLiteral("input"), *error, CliProgram::Usage);
    }
    if (number == 0) {
        return Fail(options.json, QStringLiteral("no-texts"), QStringLiteral("no texts to send"),
                    CliProgram::Usage);
    }
    summary.roundsStarted = 1;
    summary.endedAt = QDateTime::currentDateTime();
    summary.elapsedMs = startedAt.msecsTo(summary.endedAt);
    const int status = summary.refused == 0 ? CliProgram::AllSpoken : CliProgram::NotAllSpoken;
    if (options.json) {
        Out(Report::JsonLine(Report::SummaryJson(summary, status)));
    } else {
        OutLine(Report::CheckSummaryLine(summary));
    }
    return status;
}

int ExitStatusOf(const RunSummary& summary) {
    if (summary.stopped == StopReason::Signal) {
        return 128 + summary.signalNumber;
    }
    return summary.spoken == summary.texts ? CliProgram::AllSpoken : CliProgram::NotAllSpoken;
}

} // namespace

namespace CliProgram {

int Run(const QStringList& arguments) {
    const QDateTime startedAt = QDateTime::currentDateTime();
    const CliCommandLine commandLine = ParseCliCommandLine(arguments);
    switch (commandLine.outcome) {
    case CliCommandLine::Outcome::Help:
        Out(commandLine.help.toUtf8());
        return AllSpoken;
    case CliCommandLine::Outcome::Version:
        OutLine(QStringLiteral("speechcard-cli %1").arg(QCoreApplication::applicationVersion()));
        return AllSpoken;
    case CliCommandLine::Outcome::Error:
        Fail(AsksForJson(arguments), QStringLiteral("usage"), commandLine.error, Usage);
        Error(QStringLiteral("try --help"));
        return Usage;
    case CliCommandLine::Outcome::Run:
        break;
    }
    const CliOptions& options = commandLine.options;
    // Said before any text is read: a trace onto a line would write into it past every lock.
    if (!options.trace.isEmpty() && IsDeviceTraceTarget(options.trace)) {
        return Fail(
            options.json, QStringLiteral("trace"),
            QStringLiteral("--trace %1 is a terminal or another device, not a file: the trace would go "
                           "onto that line; give a file, a pipe, or - for standard error")
                .arg(options.trace),
            Usage);
    }
    if (options.listPorts) {
        Out(PortListing().toUtf8());
        return AllSpoken;
    }

    // Without a GBK converter every frame would carry bytes the card cannot read.
    if (!TextBytesAvailable()) {
        return Fail(options.json, QStringLiteral("no-gbk"),
                    QStringLiteral("this Qt has no GBK (code page 936) text converter, so no text could be "
                                   "sent to the card in a form it reads"),
                    NotAllSpoken);
    }
    if (options.check) {
        return Check(options, startedAt);
    }
    QList<RunText> texts;
    if (const auto error =
            EachText(options, [&texts](const InputText& input) { texts.append(Checked(input)); })) {
        return Fail(options.json, QStringLiteral("input"), *error, Usage);
    }
    if (texts.isEmpty()) {
        return Fail(options.json, QStringLiteral("no-texts"), QStringLiteral("no texts to send"), Usage);
    }

    RunSettings settings;
    settings.port = options.port;
    settings.timeoutMs = options.timeoutMs;
    settings.keepGoing = options.keepGoing;
    settings.repeat = options.repeat;
    CardRun run(settings, texts);
    QString traceError;
    if (!options.trace.isEmpty() && !run.StartTrace(options.trace, &traceError)) {
        return Fail(options.json, QStringLiteral("trace"),
                    QStringLiteral("cannot write the trace to %1: %2").arg(options.trace, traceError), Usage);
    }
    if (const auto error = run.Open()) {
        const QString reason =
            QStringLiteral("cannot open the port: %1").arg(LineWording::OpenFailureReason(*error));
        Error(reason);
        if (options.json) {
            QJsonObject object = Report::ErrorJson(QStringLiteral("port"), reason, PortNotOpened);
            object[QStringLiteral("port")] = options.port;
            object[QStringLiteral("device")] = PortDeviceName(options.port);
            Out(Report::JsonLine(object));
        }
        return PortNotOpened;
    }

    // A hang-up (the terminal closed, an ssh session lost) ends the run as SIGTERM does: the line put
    // back and every text reported. Started under nohup, SIGHUP stays ignored.
    StopSignals stopSignals;
    if (StopSignals::Supported() && !stopSignals.WatchEndRequests()) {
        Error(QStringLiteral("cannot watch for SIGINT, SIGTERM and SIGHUP; they end the run without a "
                             "summary"));
    }
    QObject::connect(&stopSignals, &StopSignals::Caught, &run, &CardRun::Interrupt);

    const bool rounds = options.repeat > 1;
    const int columns = options.json ? 0 : OutputColumns();
    QObject::connect(&run, &CardRun::TextEnded, &run, [&options, rounds, columns](const TextResult& result) {
        if (options.json) {
            Out(Report::JsonLine(Report::TextJson(result)));
        } else {
            OutLine(Report::FitColumns(Report::TextLine(result, rounds), columns));
        }
    });
    int status = NotAllSpoken;
    QObject::connect(
        &run, &CardRun::Finished, &run, [&options, &status, &startedAt](const RunSummary& ended) {
            RunSummary summary = ended;
            summary.port = options.port;
            summary.device = PortDeviceName(options.port);
            summary.version = QCoreApplication::applicationVersion();
            summary.startedAt = startedAt;
            summary.endedAt = QDateTime::currentDateTime();
            status = ExitStatusOf(summary);
            if (summary.stopped == StopReason::ReopenFailed) {
                Error(QStringLiteral("the line was lost and the port could not be opened again: %1")
                          .arg(summary.stopMessage));
            }
            if (options.json) {
                Out(Report::JsonLine(Report::SummaryJson(summary, status)));
            } else {
                OutLine(Report::SummaryLine(summary));
            }
            QCoreApplication::exit(status);
        });
    // The run may finish inside Start (nothing to send): the loop then ends at once.
    QMetaObject::invokeMethod(&run, &CardRun::Start, Qt::QueuedConnection);
    QCoreApplication::exec();
    return status;
}

} // namespace CliProgram
