#include "cliprogram.h"

#include "cardrun.h"
#include "clioptions.h"
#include "linewording.h"
#include "portlisting.h"
#include "report.h"
#include "stopsignals.h"
#include "textbytes.h"
#include "textinput.h"
#include "wording.h"

#include <QCoreApplication>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Every line is flushed at once: whoever reads the report may be a pipe waiting for each text.
void Out(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void OutLine(const QString& line) {
    Out(line.toUtf8() + '\n');
}

void Error(const QString& line) {
    std::fputs(("speechcard-cli: " + line + '\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

TextInput ReadTexts(const CliOptions& options) {
    if (!options.texts.isEmpty()) {
        TextInput input;
        input.texts = options.texts;
        return input;
    }
    if (!options.file.isEmpty()) {
        return ReadTextFile(options.file);
    }
#ifdef Q_OS_UNIX
    if (::isatty(STDIN_FILENO) == 1) {
        Error(QStringLiteral("reading texts from the terminal, one a line; end with Ctrl-D"));
    }
#endif
    return ReadStandardInput();
}

int Check(const QList<RunText>& texts, bool json) {
    RunSummary summary;
    int number = 0;
    for (const RunText& text : texts) {
        TextResult result;
        result.number = result.index = ++number;
        result.text = text.text;
        result.bytes = text.checked.bytes;
        result.refusal = text.checked.refusal;
        result.outcome = text.checked.refusal ? Outcome::Refused : Outcome::Ok;
        summary.Count(result);
        if (json) {
            Out(Report::JsonLine(Report::TextJson(result)));
        } else {
            OutLine(Report::TextLine(result, false));
        }
    }
    summary.roundsStarted = 1;
    const int status = summary.refused == 0 ? CliProgram::AllSpoken : CliProgram::NotAllSpoken;
    if (json) {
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
    const CliCommandLine commandLine = ParseCliCommandLine(arguments);
    switch (commandLine.outcome) {
    case CliCommandLine::Outcome::Help:
        Out(commandLine.help.toUtf8());
        return AllSpoken;
    case CliCommandLine::Outcome::Version:
        OutLine(QStringLiteral("speechcard-cli %1").arg(QCoreApplication::applicationVersion()));
        return AllSpoken;
    case CliCommandLine::Outcome::Error:
        Error(commandLine.error);
        Error(QStringLiteral("try --help"));
        return Usage;
    case CliCommandLine::Outcome::Run:
        break;
    }
    const CliOptions& options = commandLine.options;
    if (options.listPorts) {
        Out(PortListing().toUtf8());
        return AllSpoken;
    }

    // Without a GBK converter every frame would carry bytes the card cannot read.
    if (!TextBytesAvailable()) {
        Error(QStringLiteral("this Qt has no GBK (code page 936) text converter, so no text could be sent "
                             "to the card in a form it reads"));
        return NotAllSpoken;
    }
    const TextInput input = ReadTexts(options);
    if (!input.error.isEmpty()) {
        Error(input.error);
        return Usage;
    }
    if (input.texts.isEmpty()) {
        Error(QStringLiteral("no texts to send"));
        return Usage;
    }
    QList<RunText> texts;
    for (const QString& text : input.texts) {
        texts.append({text, CheckText(text)});
    }
    if (options.check) {
        return Check(texts, options.json);
    }

    RunSettings settings;
    settings.port = options.port;
    settings.timeoutMs = options.timeoutMs;
    settings.keepGoing = options.keepGoing;
    settings.repeat = options.repeat;
    CardRun run(settings, texts);
    QString traceError;
    if (!options.trace.isEmpty() && !run.StartTrace(options.trace, &traceError)) {
        Error(QStringLiteral("cannot write the trace to %1: %2").arg(options.trace, traceError));
        return Usage;
    }
    if (const auto error = run.Open()) {
        Error(QStringLiteral("cannot open the port: %1").arg(LineWording::OpenFailureReason(*error)));
        return PortNotOpened;
    }

    StopSignals stopSignals;
    if (!stopSignals.Watch()) {
        Error(QStringLiteral("cannot watch for SIGINT and SIGTERM; Ctrl-C ends the run without a summary"));
    }
    QObject::connect(&stopSignals, &StopSignals::Caught, &run, &CardRun::Interrupt);

    const bool rounds = options.repeat > 1;
    QObject::connect(&run, &CardRun::TextEnded, &run, [&options, rounds](const TextResult& result) {
        if (options.json) {
            Out(Report::JsonLine(Report::TextJson(result)));
        } else {
            OutLine(Report::TextLine(result, rounds));
        }
    });
    int status = NotAllSpoken;
    QObject::connect(&run, &CardRun::Finished, &run, [&options, &status](const RunSummary& summary) {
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
