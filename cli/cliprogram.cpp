#include "cliprogram.h"

#include "audioerror.h"
#include "audiosource.h"
#include "cardrun.h"
#include "clioptions.h"
#include "frame.h"
#include "junitreport.h"
#include "linewording.h"
#include "openfilebudget.h"
#include "openfiles.h"
#include "portlisting.h"
#include "portnames.h"
#include "printable.h"
#include "recordwriter.h"
#include "report.h"
#include "stationreport.h"
#include "stationrun.h"
#include "stoppableinput.h"
#include "stopsignals.h"
#include "textbytes.h"
#include "textinput.h"
#include "tracetarget.h"
#include "wording.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Names from outside (ports, sources, files) and the system's messages are in these lines: escaped as
// texts are, so that nothing reaches the terminal as a command.
void Error(const QString& line) {
    std::fputs(("speechcard-cli: " + Printable(line) + '\n').toUtf8().constData(), stderr);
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

// Why a run or a check ended before its input did.
QString WhileReading(int signalNumber) {
    return QStringLiteral("stopped by %1 while the texts were being read")
        .arg(Wording::SignalName(signalNumber));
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
            OutLine(Report::FitTextLine(QString(), result, false, columns));
        }
    });
    const int stoppedBy = StopSignals::FirstCaught();
    if (error && stoppedBy == 0) {
        return Fail(options.json, QStringLiteral("input"), *error, CliProgram::Usage);
    }
    if (number == 0 && stoppedBy == 0) {
        return Fail(options.json, QStringLiteral("no-texts"), QStringLiteral("no texts to send"),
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
            Out(Report::JsonLine(Report::SummaryJson(summary, 128 + stoppedBy)));
        } else {
            OutLine(Report::CheckSummaryLine(summary) + QStringLiteral("; ") + summary.stopMessage);
        }
        return 128 + stoppedBy;
    }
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

// Name, padded to the longest, two blanks, the description; the default source marked.
int ListSources() {
    QList<AudioSourceInfo> sources;
    try {
        sources = ListAudioSources();
    } catch (const AudioError& error) {
        Error(QStringLiteral("cannot list the audio sources: %1").arg(Wording::AudioFailureReason(error)));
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
        OutLine(line);
    }
    return CliProgram::AllSpoken;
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

// A signal came while the texts were being read: no port was opened and nothing sent. Each card's
// summary says so, then the total; the status is the signal's.
int StoppedWhileReading(const CliOptions& options, const QDateTime& startedAt, int signalNumber) {
    const bool many = options.ports.size() > 1;
    StationReport::Total total;
    for (const QString& port : options.ports) {
        RunSummary summary;
        summary.stopped = StopReason::Signal;
        summary.signalNumber = signalNumber;
        summary.stopMessage = WhileReading(signalNumber) + QStringLiteral(": nothing was sent");
        summary.port = port;
        summary.device = PortDeviceName(port);
        summary.version = QCoreApplication::applicationVersion();
        summary.startedAt = startedAt;
        summary.endedAt = QDateTime::currentDateTime();
        summary.elapsedMs = startedAt.msecsTo(summary.endedAt);
        total.Add(summary);
        if (options.json) {
            Out(Report::JsonLine(
                StationReport::WithPort(Report::SummaryJson(summary, 128 + signalNumber), port)));
        } else {
            const QString line = Report::SummaryLine(summary) + QStringLiteral("; ") + summary.stopMessage;
            OutLine(many ? Report::PortPrefix(port) + line : line);
        }
    }
    if (many) {
        if (options.json) {
            Out(Report::JsonLine(StationReport::TotalJson(total, 128 + signalNumber)));
        } else {
            OutLine(StationReport::TotalLine(total));
        }
    }
    return 128 + signalNumber;
}

// Every card of the run, from opening the ports to the last summary; the exit status.
int RunCards(const CliOptions& options, const QList<RunText>& texts, const QDateTime& startedAt,
             StopSignals& stopSignals) {
    // Before any file, port or lock is opened: nothing is left behind by a run that could not finish.
    const OpenFileBudget::Run budget{int(options.ports.size()), !options.trace.isEmpty(), options.listen,
                                     options.record.has_value()};
    if (const auto refusal = OpenFileBudget::Refusal(budget, OpenFiles::Limit())) {
        return Fail(options.json, QStringLiteral("open-files"),
                    QStringLiteral("cannot run: %1").arg(*refusal), CliProgram::PortNotOpened);
    }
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
    const bool many = cards.size() > 1;
    StationRun station(cards, texts, options.failFast);
    for (int card = 0; card < station.Cards(); ++card) {
        const QString path = many ? QStringLiteral("%1.%2").arg(options.trace).arg(card + 1) : options.trace;
        QString traceError;
        if (!options.trace.isEmpty() && !station.Card(card).StartTrace(path, &traceError)) {
            return Fail(options.json, QStringLiteral("trace"),
                        QStringLiteral("cannot write the trace to %1: %2").arg(path, traceError),
                        CliProgram::Usage);
        }
    }
    // A report that cannot be written is found now, not after the cards have been through the run.
    QString junitError;
    if (!options.junit.isEmpty() && !JUnit::CanWrite(options.junit, &junitError)) {
        return Fail(options.json, QStringLiteral("junit"),
                    QStringLiteral("cannot write the JUnit report to %1: %2").arg(options.junit, junitError),
                    CliProgram::Usage);
    }

    // Every card hears the same source, each through a stream of its own: a source that cannot be opened
    // stops the run before anything reaches a card.
    for (int card = 0; card < station.Cards(); ++card) {
        if (const auto error = station.Card(card).StartListening()) {
            const QString reason =
                QStringLiteral("cannot listen: %1").arg(Wording::AudioFailureReason(*error));
            return Fail(options.json, QStringLiteral("audio"), reason, CliProgram::PortNotOpened);
        }
        if (Listener* listener = station.Card(card).Listening()) {
            const QString prefix = many ? cards.at(card).port + QStringLiteral(": ") : QString();
            QObject::connect(listener, &Listener::Failed, &station, [prefix](const QString& message) {
                Error(QStringLiteral("%1the audio source stopped (%2): the texts from now on are not heard")
                          .arg(prefix, message));
            });
        }
    }

    // Every stream up and delivering before the first frame goes: a text spoken before the server hands
    // over its first sound would be heard as silence.
    if (const auto reason = WaitForSound(station)) {
        return Fail(options.json, QStringLiteral("audio"), QStringLiteral("cannot listen: %1").arg(*reason),
                    CliProgram::PortNotOpened);
    }

    const QList<std::optional<ECommsError>> openings = station.Open();
    QList<QJsonObject> openErrors;
    for (int card = 0; card < station.Cards(); ++card) {
        const auto& error = openings.at(card);
        if (!error) {
            continue;
        }
        const QString& port = cards.at(card).port;
        const QString reason =
            many ? QStringLiteral("cannot open the port %1: %2")
                       .arg(port, LineWording::OpenFailureReason(*error))
                 : QStringLiteral("cannot open the port: %1").arg(LineWording::OpenFailureReason(*error));
        Error(reason);
        QJsonObject object = Report::ErrorJson(QStringLiteral("port"), reason, CliProgram::PortNotOpened);
        object[QStringLiteral("port")] = port;
        object[QStringLiteral("device")] = PortDeviceName(port);
        openErrors << object;
    }
    // Nothing is sent when no card can be, or when one card's fault is to stop them all.
    if (openErrors.size() == station.Cards() || (options.failFast && !openErrors.isEmpty())) {
        if (options.json) {
            for (const QJsonObject& object : openErrors) {
                Out(Report::JsonLine(object));
            }
        }
        return CliProgram::PortNotOpened;
    }

    std::unique_ptr<RecordWriter> records;
    QString recordsTarget;
    bool recordsFailureSaid = false;
    if (options.record) {
        const RecordTarget& target = *options.record;
        recordsTarget = target.Display();
        records = std::make_unique<RecordWriter>();
        RunRow run;
        run.station = options.station;
        run.programVersion = QCoreApplication::applicationVersion();
        run.startedAt = startedAt;
        run.options = OptionsJson(options, int(texts.size()));
        QString error;
        if (!records->Open(target, run, &error)) {
            return Fail(options.json, QStringLiteral("records"),
                        QStringLiteral("cannot write the records to %1: %2").arg(recordsTarget, error),
                        CliProgram::PortNotOpened);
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

    QObject::connect(&stopSignals, &StopSignals::Caught, &station, &StationRun::Interrupt);

    const bool rounds = options.repeat > 1;
    const int columns = options.json ? 0 : OutputColumns();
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
        } else {
            OutLine(Report::FitTextLine(many ? port : QString(), result, rounds, columns));
        }
        if (records) {
            records->AddText(card, StationReport::RowOf(result, station.OpenedAt(card)));
        }
        // Kept for the report only when one is asked for: a soak's texts must not pile up unread.
        if (!options.junit.isEmpty()) {
            suites[card].cases << StationReport::CaseOf(result, port);
        }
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
        // A line lost during a text is said in that text's line; one lost between texts only here.
        if (summary.stopped == StopReason::LineLost && summary.lineLost == 0 &&
            !summary.stopMessage.isEmpty()) {
            Error(QStringLiteral("%1%2").arg(many ? Report::PortPrefix(cards.at(card).port) : QString(),
                                             summary.stopMessage));
        }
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
                line += QStringLiteral("; %1 not written")
                            .arg(Wording::Counted(*recordsNotWritten, QStringLiteral("record"),
                                                  QStringLiteral("records")));
            }
            OutLine(many ? Report::PortPrefix(cards.at(card).port) + line : line);
        }
    };
    QObject::connect(&station, &StationRun::CardFinished, &station, [&](int card, const RunSummary& ended) {
        RunSummary summary = ended;
        summary.port = cards.at(card).port;
        summary.device = PortDeviceName(summary.port);
        summary.version = QCoreApplication::applicationVersion();
        summary.startedAt = startedAt;
        summary.endedAt = QDateTime::currentDateTime();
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
    if (options.listSources) {
        return ListSources();
    }

    // Without a GBK converter every frame would carry bytes the card cannot read.
    if (!TextBytesAvailable()) {
        return Fail(options.json, QStringLiteral("no-gbk"),
                    QStringLiteral("this Qt has no GBK (code page 936) text converter, so no text could be "
                                   "sent to the card in a form it reads"),
                    NotAllSpoken);
    }
    // Watched from before the input is read: a slow pipe or an endless file stopped by Ctrl-C still
    // ends with its summary. A hang-up (the terminal closed, an ssh session lost) ends the run as SIGTERM
    // does: the lines put back and every text reported. Started under nohup, SIGHUP stays ignored.
    StopSignals stopSignals;
    if (StopSignals::Supported() && !stopSignals.WatchEndRequests()) {
        Error(QStringLiteral("cannot watch for SIGINT, SIGTERM and SIGHUP; they end the run without a "
                             "summary"));
    }
    if (options.check) {
        return Check(options, startedAt);
    }
    QList<RunText> texts;
    const auto error = EachText(options, [&texts](const InputText& input) { texts.append(Checked(input)); });
    if (const int stoppedBy = StopSignals::FirstCaught()) {
        return StoppedWhileReading(options, startedAt, stoppedBy);
    }
    if (error) {
        return Fail(options.json, QStringLiteral("input"), *error, Usage);
    }
    if (texts.isEmpty()) {
        return Fail(options.json, QStringLiteral("no-texts"), QStringLiteral("no texts to send"), Usage);
    }

    return RunCards(options, texts, startedAt, stopSignals);
}

} // namespace CliProgram
