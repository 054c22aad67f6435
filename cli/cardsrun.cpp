#include "cardsrun.h"

#include "cliprogram.h"
#include "console.h"
#include "junitcollector.h"
#include "linewording.h"
#include "openfilebudget.h"
#include "openfiles.h"
#include "portnames.h"
#include "recordssink.h"
#include "report.h"
#include "reportfile.h"
#include "reportprinter.h"
#include "stationreport.h"
#include "stationrun.h"
#include "stopsignals.h"
#include "wording.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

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

// Waits for every card's listening to deliver its first sound; why one does not, or nothing.
std::optional<QString> WaitForSound(StationRun& station) {
    const QDeadlineTimer deadline(CliProgram::FirstSoundMs);
    for (int card = 0; card < station.Cards(); ++card) {
        Listener* listener = station.Card(card).Listening();
        if (listener && !listener->WaitDelivering(deadline)) {
            return listener->Failure()
                       ? QStringLiteral("the audio source stopped (%1)").arg(*listener->Failure())
                       : QStringLiteral("the audio source delivered no sound within %1 s")
                             .arg(CliProgram::FirstSoundMs / 1000);
        }
    }
    return std::nullopt;
}

QList<RunSettings> CardSettings(const CliOptions& options) {
    QList<RunSettings> cards;
    for (const QString& port : options.ports) {
        RunSettings settings;
        settings.port = port;
        settings.timeoutMs = options.timeoutMs;
        settings.keepGoing = options.keepGoing;
        settings.repeat = options.repeat;
        if (options.listen) {
            settings.listen =
                ListenSettings{options.listenSource, options.thresholdDbfs, options.minVoicedMs};
        }
        cards << settings;
    }
    return cards;
}

} // namespace

int RunCards(const CliOptions& options, const QList<RunText>& texts, const QDateTime& startedAt,
             Console& console, const IClock& clock, StopSignals& stopSignals) {
    // Before any file, port or lock is opened: nothing is left behind by a run that could not finish.
    const OpenFileBudget::Run budget{int(options.ports.size()), !options.trace.isEmpty(), options.listen,
                                     options.record.has_value()};
    if (const auto refusal = OpenFileBudget::Refusal(budget, OpenFiles::Limit())) {
        return console.Fail(options.json, QStringLiteral("open-files"),
                            QStringLiteral("cannot run: %1").arg(*refusal), CliProgram::PortNotOpened);
    }
    const QStringList& ports = options.ports;
    const bool many = ports.size() > 1;
    StationRun station(CardSettings(options), texts, options.failFast, clock);
    // A report that cannot be written is found now, not after the cards have been through the run, and
    // before any trace is begun.
    QString junitError;
    if (!options.junit.isEmpty() && !JUnit::CanWrite(options.junit, &junitError)) {
        return console.Fail(
            options.json, QStringLiteral("junit"),
            QStringLiteral("cannot write the JUnit report to %1: %2").arg(options.junit, junitError),
            CliProgram::Usage);
    }
    if (options.record && options.record->kind == RecordTarget::Kind::Sqlite) {
        if (const auto refusal = ReportFile::Look(options.record->path).refusal) {
            return console.Fail(
                options.json, QStringLiteral("records"),
                QStringLiteral("cannot write the records to %1: %2").arg(options.record->Display(), *refusal),
                CliProgram::Usage);
        }
    }
    for (int card = 0; card < station.Cards(); ++card) {
        const QString path = many ? QStringLiteral("%1.%2").arg(options.trace).arg(card + 1) : options.trace;
        QString traceError;
        // Each card's own trace is a file the program names: never a pipe that happens to be there.
        if (many && !options.trace.isEmpty()) {
            if (const auto refusal = ReportFile::Look(path).refusal) {
                traceError = *refusal;
            }
        }
        if (!options.trace.isEmpty() &&
            (!traceError.isEmpty() || !station.Card(card).StartTrace(path, &traceError))) {
            return console.Fail(options.json, QStringLiteral("trace"),
                                QStringLiteral("cannot write the trace to %1: %2").arg(path, traceError),
                                CliProgram::Usage);
        }
    }

    // Every card hears the same source, each through a stream of its own: a source that cannot be opened
    // stops the run before anything reaches a card.
    for (int card = 0; card < station.Cards(); ++card) {
        if (const auto error = station.Card(card).StartListening()) {
            const QString reason =
                QStringLiteral("cannot listen: %1").arg(Wording::AudioFailureReason(*error));
            return console.Fail(options.json, QStringLiteral("audio"), reason, CliProgram::PortNotOpened);
        }
        if (Listener* listener = station.Card(card).Listening()) {
            const QString prefix = many ? ports.at(card) + QStringLiteral(": ") : QString();
            QObject::connect(
                listener, &Listener::Failed, &station, [&console, prefix](const QString& message) {
                    console.Error(
                        QStringLiteral("%1the audio source stopped (%2): the texts from now on are not heard")
                            .arg(prefix, message));
                });
        }
    }

    // Every stream up and delivering before the first frame goes: a text spoken before the server hands
    // over its first sound would be heard as silence.
    if (const auto reason = WaitForSound(station)) {
        return console.Fail(options.json, QStringLiteral("audio"),
                            QStringLiteral("cannot listen: %1").arg(*reason), CliProgram::PortNotOpened);
    }

    const QList<std::optional<ECommsError>> openings = station.Open();
    QList<QJsonObject> openErrors;
    for (int card = 0; card < station.Cards(); ++card) {
        const auto& error = openings.at(card);
        if (!error) {
            continue;
        }
        const QString& port = ports.at(card);
        const QString reason =
            many ? QStringLiteral("cannot open the port %1: %2")
                       .arg(port, LineWording::OpenFailureReason(*error))
                 : QStringLiteral("cannot open the port: %1").arg(LineWording::OpenFailureReason(*error));
        console.Error(reason);
        QJsonObject object = Report::ErrorJson(QStringLiteral("port"), reason, CliProgram::PortNotOpened);
        object[QStringLiteral("port")] = port;
        object[QStringLiteral("device")] = PortDeviceName(port);
        openErrors << object;
    }
    // Nothing is sent when no card can be, or when one card's fault is to stop them all.
    if (openErrors.size() == station.Cards() || (options.failFast && !openErrors.isEmpty())) {
        if (options.json) {
            for (const QJsonObject& object : openErrors) {
                console.Out(Report::JsonLine(object));
            }
        }
        return CliProgram::PortNotOpened;
    }

    std::unique_ptr<RecordsSink> records;
    if (options.record) {
        records = std::make_unique<RecordsSink>(console);
        RunRow run;
        run.station = options.station;
        run.host = QSysInfo::machineHostName();
        if (options.listen) {
            run.listening = RunRow::Listening{options.listenSource.isEmpty() ? QStringLiteral("default")
                                                                             : options.listenSource,
                                              options.thresholdDbfs, options.minVoicedMs};
        }
        run.programVersion = QCoreApplication::applicationVersion();
        run.startedAt = startedAt;
        run.options = OptionsJson(options, int(texts.size()));
        QList<CardRow> cards;
        for (const QString& port : ports) {
            cards << CardRow{port, options.cardIds.value(port), startedAt};
        }
        QString error;
        if (!records->Open(*options.record, run, cards, &error)) {
            return console.Fail(
                options.json, QStringLiteral("records"),
                QStringLiteral("cannot write the records to %1: %2").arg(options.record->Display(), error),
                CliProgram::PortNotOpened);
        }
    }

    QObject::connect(&stopSignals, &StopSignals::Caught, &station, &StationRun::Interrupt);

    ReportPrinter printer(console, ports, options.json, options.repeat > 1, options.station, options.cardIds);
    JUnitCollector junit(ports, options.cardIds, options.station, startedAt,
                         options.listen
                             ? std::optional<ListenSettings>(ListenSettings{
                                   options.listenSource, options.thresholdDbfs, options.minVoicedMs})
                             : std::nullopt);
    QObject::connect(&station, &StationRun::TextEnded, &station, [&](int card, const TextResult& result) {
        printer.Text(card, result);
        if (records) {
            records->Text(card, StationReport::RowOf(result, station.OpenedAt(card)));
        }
        // Kept for the report only when one is asked for: a soak's texts must not pile up unread.
        if (!options.junit.isEmpty()) {
            junit.Text(card, result);
        }
    });

    StationReport::Total total;
    QList<RunSummary> summaries(station.Cards());
    int status = CliProgram::AllSpoken;
    QObject::connect(&station, &StationRun::CardFinished, &station, [&](int card, const RunSummary& ended) {
        RunSummary summary = ended;
        summary.port = ports.at(card);
        summary.device = PortDeviceName(summary.port);
        summary.cardId = options.cardIds.value(summary.port);
        summary.version = QCoreApplication::applicationVersion();
        summary.startedAt = startedAt;
        summary.endedAt = QDateTime::currentDateTime();
        summaries[card] = summary;
        total.Add(summary);
        status = StationReport::Worse(status, StationReport::CardStatus(summary));
        junit.CardFinished(card, summary);
        if (records) {
            records->CardFinished(card, StationReport::SummaryRowOf(
                                            summary, ReportPrinter::SummaryJson(summary, summary.port)));
        }
        if (many) {
            printer.CardSummary(card, summary);
        }
    });
    QObject::connect(&station, &StationRun::Finished, &station, [&] {
        if (records) {
            total.recordsNotWritten = records->Close(QDateTime::currentDateTime());
            if (*total.recordsNotWritten > 0) {
                status = StationReport::Worse(status, CliProgram::RecordsFailed);
            }
        }
        // Before the summary, so that the status it gives is the one the program ends with.
        if (!options.junit.isEmpty() && !junit.Write(options.junit, &junitError)) {
            console.Error(
                QStringLiteral("cannot write the JUnit report to %1: %2").arg(options.junit, junitError));
            status = StationReport::Worse(status, CliProgram::RecordsFailed);
        }
        total.startedAt = startedAt;
        total.endedAt = QDateTime::currentDateTime();
        total.version = QCoreApplication::applicationVersion();
        if (!many) {
            printer.CardSummary(0, summaries.at(0), total.recordsNotWritten, status);
        } else {
            printer.Total(total, status);
        }
        QCoreApplication::exit(status);
    });
    // Every card may finish inside Start (nothing to send): the loop then ends at once.
    QMetaObject::invokeMethod(
        &station, [&station, &openings] { station.Start(openings); }, Qt::QueuedConnection);
    QCoreApplication::exec();
    if (records && records->Abandoned()) {
        // The records' thread is blocked on a database that stopped answering: everything is said and
        // written, and no normal exit could tear down its connection under it.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
