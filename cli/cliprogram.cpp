#include "cliprogram.h"

#include "cardrun.h"
#include "clioptions.h"
#include "junitreport.h"
#include "linewording.h"
#include "portlisting.h"
#include "recordwriter.h"
#include "report.h"
#include "stationreport.h"
#include "stationrun.h"
#include "stopsignals.h"
#include "textbytes.h"
#include "textinput.h"
#include "wording.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <cstdio>
#include <memory>
#include <utility>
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

// The run's options as the records keep them: what was asked, not the texts themselves.
QString OptionsJson(const CliOptions& options, int texts) {
    QJsonObject object{
        {QStringLiteral("ports"), QJsonArray::fromStringList(options.ports)},
        {QStringLiteral("texts"), texts},
        {QStringLiteral("file"),
         options.file.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(options.file)},
        {QStringLiteral("repeat"), options.repeat},
        {QStringLiteral("timeout_ms"),
         options.timeoutMs ? QJsonValue(double(*options.timeoutMs)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("keep_going"), options.keepGoing},
        {QStringLiteral("fail_fast"), options.failFast},
        {QStringLiteral("json"), options.json},
        {QStringLiteral("junit"),
         options.junit.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(options.junit)},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Every card of the run, from opening the ports to the last summary; the exit status.
int RunCards(const CliOptions& options, const QList<RunText>& texts) {
    QList<RunSettings> cards;
    for (const QString& port : options.ports) {
        RunSettings settings;
        settings.port = port;
        settings.timeoutMs = options.timeoutMs;
        settings.keepGoing = options.keepGoing;
        settings.repeat = options.repeat;
        cards << settings;
    }
    const bool many = cards.size() > 1;
    StationRun station(cards, texts, options.failFast);
    for (int card = 0; card < station.Cards(); ++card) {
        const QString path = many ? QStringLiteral("%1.%2").arg(options.trace).arg(card + 1) : options.trace;
        QString traceError;
        if (!options.trace.isEmpty() && !station.Card(card).StartTrace(path, &traceError)) {
            Error(QStringLiteral("cannot write the trace to %1: %2").arg(path, traceError));
            return CliProgram::Usage;
        }
    }
    // A report that cannot be written is found now, not after the cards have been through the run.
    QString junitError;
    if (!options.junit.isEmpty() && !JUnit::CanWrite(options.junit, &junitError)) {
        Error(QStringLiteral("cannot write the JUnit report to %1: %2").arg(options.junit, junitError));
        return CliProgram::Usage;
    }

    const QDateTime startedAt = QDateTime::currentDateTime();
    const QList<std::optional<ECommsError>> openings = station.Open();
    int opened = 0;
    for (int card = 0; card < station.Cards(); ++card) {
        const auto& error = openings.at(card);
        if (!error) {
            ++opened;
        } else if (many) {
            Error(QStringLiteral("cannot open the port %1: %2")
                      .arg(cards.at(card).port, LineWording::OpenFailureReason(*error)));
        } else {
            Error(QStringLiteral("cannot open the port: %1").arg(LineWording::OpenFailureReason(*error)));
        }
    }
    if (opened == 0 || (options.failFast && opened < station.Cards())) {
        return CliProgram::PortNotOpened;
    }

    std::unique_ptr<RecordWriter> records;
    QString recordsTarget;
    bool recordsFailureSaid = false;
    if (!options.record.isEmpty()) {
        const RecordTarget target = *ParseRecordTarget(options.record).target;
        recordsTarget = target.Display();
        records = std::make_unique<RecordWriter>();
        RunRow run;
        run.station = options.station;
        run.programVersion = QCoreApplication::applicationVersion();
        run.startedAt = startedAt;
        run.options = OptionsJson(options, int(texts.size()));
        QString error;
        if (!records->Open(target, run, &error)) {
            Error(QStringLiteral("cannot write the records to %1: %2").arg(recordsTarget, error));
            return CliProgram::PortNotOpened;
        }
        for (int card = 0; card < station.Cards(); ++card) {
            records->AddCard(card, {cards.at(card).port, options.cardIds.value(cards.at(card).port)});
        }
        QObject::connect(
            records.get(), &RecordWriter::Failed, records.get(),
            [&recordsTarget, &recordsFailureSaid](const QString& reason) {
                if (!std::exchange(recordsFailureSaid, true)) {
                    Error(QStringLiteral("the records can no longer be written to %1 (%2); the cards "
                                         "go on, and the rows not written are counted")
                              .arg(recordsTarget, reason));
                }
            });
    }

    StopSignals stopSignals;
    if (!stopSignals.Watch()) {
        Error(QStringLiteral("cannot watch for SIGINT and SIGTERM; Ctrl-C ends the run without a summary"));
    }
    QObject::connect(&stopSignals, &StopSignals::Caught, &station, &StationRun::Interrupt);

    const bool rounds = options.repeat > 1;
    QList<JUnit::Suite> suites;
    for (const RunSettings& card : cards) {
        JUnit::Suite suite;
        suite.name = card.port;
        const QString id = options.cardIds.value(card.port);
        if (!id.isEmpty()) {
            suite.name += QStringLiteral(" (%1)").arg(id);
        }
        suite.timestamp = startedAt;
        suite.hostname = options.station.isEmpty() ? QSysInfo::machineHostName() : options.station;
        suites << suite;
    }
    QObject::connect(&station, &StationRun::TextEnded, &station, [&](int card, const TextResult& result) {
        const QString& port = cards.at(card).port;
        if (options.json) {
            Out(Report::JsonLine(StationReport::WithPort(Report::TextJson(result), port)));
        } else if (many) {
            OutLine(port + QStringLiteral(": ") + Report::TextLine(result, rounds));
        } else {
            OutLine(Report::TextLine(result, rounds));
        }
        if (records) {
            records->AddText(card, StationReport::RowOf(result, station.OpenedAt(card)));
        }
        suites[card].cases << StationReport::CaseOf(result, port);
    });

    StationReport::Total total;
    QList<RunSummary> summaries(station.Cards());
    int status = CliProgram::AllSpoken;
    const auto summaryJson = [&](int card) {
        return StationReport::WithPort(
            Report::SummaryJson(summaries.at(card), StationReport::CardStatus(summaries.at(card))),
            cards.at(card).port);
    };
    const auto printSummary = [&](int card, std::optional<int> recordsNotWritten) {
        const RunSummary& summary = summaries.at(card);
        if (summary.stopped == StopReason::ReopenFailed) {
            Error(
                QStringLiteral("%1the line was lost and the port could not be opened again: %2")
                    .arg(many ? cards.at(card).port + QStringLiteral(": ") : QString(), summary.stopMessage));
        }
        if (options.json) {
            QJsonObject object = summaryJson(card);
            if (recordsNotWritten) {
                object.insert(QStringLiteral("records_not_written"), *recordsNotWritten);
            }
            Out(Report::JsonLine(object));
        } else {
            QString line = Report::SummaryLine(summary);
            if (recordsNotWritten && *recordsNotWritten > 0) {
                line += QStringLiteral("; %1 records not written").arg(*recordsNotWritten);
            }
            OutLine(many ? cards.at(card).port + QStringLiteral(": ") + line : line);
        }
    };
    QObject::connect(&station, &StationRun::CardFinished, &station, [&](int card, const RunSummary& summary) {
        summaries[card] = summary;
        total.Add(summary);
        status = StationReport::Worse(status, StationReport::CardStatus(summary));
        suites[card].seconds = double(summary.elapsedMs) / 1000.0;
        if (records) {
            records->FinishCard(card, StationReport::SummaryRowOf(summary, summaryJson(card)));
        }
        if (many) {
            printSummary(card, std::nullopt);
        }
    });
    QObject::connect(&station, &StationRun::Finished, &station, [&] {
        if (records) {
            const RecordWriter::Tally tally = records->Close(QDateTime::currentDateTime());
            total.recordsNotWritten = tally.unwritten;
            if (!tally.failure.isEmpty() && !std::exchange(recordsFailureSaid, true)) {
                Error(QStringLiteral("the records can no longer be written to %1 (%2); the cards go on, and "
                                     "the rows not written are counted")
                          .arg(recordsTarget, tally.failure));
            }
            if (tally.unwritten > 0) {
                status = StationReport::Worse(status, CliProgram::RecordsFailed);
            }
        }
        if (!many) {
            printSummary(0, total.recordsNotWritten);
        } else if (options.json) {
            Out(Report::JsonLine(StationReport::TotalJson(total, status)));
        } else {
            OutLine(StationReport::TotalLine(total));
        }
        if (!options.junit.isEmpty() &&
            !JUnit::Write(options.junit, QStringLiteral("speechcard-cli"), suites, &junitError)) {
            Error(QStringLiteral("cannot write the JUnit report to %1: %2").arg(options.junit, junitError));
            status = StationReport::Worse(status, CliProgram::NotAllSpoken);
        }
        QCoreApplication::exit(status);
    });
    // Every card may finish inside Start (nothing to send): the loop then ends at once.
    QMetaObject::invokeMethod(
        &station, [&station, &openings] { station.Start(openings); }, Qt::QueuedConnection);
    QCoreApplication::exec();
    return status;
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

    return RunCards(options, texts);
}

} // namespace CliProgram
