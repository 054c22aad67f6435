/*
 * Runs the program from arguments to exit status. Run parses the command line and answers help,
 * version and errors at once; otherwise it either prints the overview through Print, without an
 * event loop, or serves the board. Serving goes in a fixed order: watch for signals, check that
 * the records open, build the record thread and the server, listen, announce the address, then
 * enter the event loop. A caught signal leaves that loop and decides how the process ends.
 */
#include "boardprogram.h"

#include "boardoptions.h"
#include "boardprint.h"
#include "boardserver.h"
#include "recordreader.h"
#include "recordthread.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

namespace {

void Write(FILE* stream, const QString& text) {
    // The text is converted to the locale's encoding and written by its byte count. The flush
    // matters for the address line, which would otherwise sit in the buffer of a piped stdout
    // while the event loop runs.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void Error(const QString& message) {
    // Errors go to stderr, so redirected table or CSV output never has them mixed in.
    Write(stderr, QStringLiteral("speechcard-board: ") + message + u'\n');
}

// Opened once before anything else, so that a wrong target is an exit status and not a page.
bool Readable(const BoardOptions& options) {
    // This reader serves the check alone and is destroyed on return; the server gets its records
    // through a RecordThread instead.
    RecordReader reader(QStringLiteral("board-check"));
    QString error;
    if (!reader.Open(options.target, &error)) {
        Error(QStringLiteral("cannot read the records in %1: %2").arg(options.target.Display(), error));
        return false;
    }
    return true;
}

int Print(const BoardOptions& options) {
    RecordReader reader(QStringLiteral("board-print"));
    QString error;
    // Opening and querying can each fail: Open reports through error, the query through LastError.
    // Output is written only after both succeed, so a failed run puts nothing on stdout.
    if (!reader.Open(options.target, &error)) {
        Error(QStringLiteral("cannot read the records in %1: %2").arg(options.target.Display(), error));
        return BoardProgram::Unreadable;
    }
    const std::optional<RecordOverview> overview = reader.Overview(options.period);
    if (!overview) {
        Error(QStringLiteral("cannot read the records in %1: %2")
                  .arg(options.target.Display(), reader.LastError()));
        return BoardProgram::Unreadable;
    }
    Write(stdout, options.csv ? BoardPrint::Csv(*overview) : BoardPrint::Table(options.period, *overview));
    return BoardProgram::Done;
}

QString UrlHost(const QHostAddress& address) {
    // An IPv6 address holds colons itself, so brackets keep it apart from the port: ::1 with port
    // 8080 gives [::1]:8080.
    return address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                               : address.toString();
}

} // namespace

namespace BoardProgram {

int Run(const QStringList& arguments) {
    const BoardCommandLine commandLine = ParseBoardCommandLine(arguments, QDate::currentDate());
    switch (commandLine.outcome) {
    case BoardCommandLine::Outcome::Help:
        Write(stdout, commandLine.help);
        return Done;
    case BoardCommandLine::Outcome::Version:
        Write(stdout,
              QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');
        return Done;
    case BoardCommandLine::Outcome::Error:
        Error(commandLine.error + QStringLiteral(" (see --help)"));
        return Usage;
    case BoardCommandLine::Outcome::Run:
        break;
    }
    const BoardOptions& options = commandLine.options;
    if (options.print) {
        return Print(options);
    }
    StopSignals stopSignals;
    // Where signals aren't supported the board still runs; only a failed watch on a supporting
    // platform stops the start.
    if (StopSignals::Supported() && !stopSignals.WatchEndRequests()) {
        Error(QStringLiteral("cannot watch for signals"));
        return Unreadable;
    }
    if (!Readable(options)) {
        return Unreadable;
    }
    // Zero stands for no signal, as signal numbers start at 1. The handler stores the number
    // before it leaves the event loop, so it is there once exec returns.
    int caught = 0;
    QObject::connect(&stopSignals, &StopSignals::Caught, [&caught](int signalNumber) {
        caught = signalNumber;
        QCoreApplication::exit(0);
    });
    // Declared before the server, which holds a pointer to it: locals are destroyed in reverse
    // order, so the server goes first.
    RecordThread records(options.target);
    BoardServer server(&records);
    QString error;
    if (!server.Listen(options.address, options.port, &error)) {
        Error(QStringLiteral("cannot listen on %1:%2: %3")
                  .arg(UrlHost(options.address))
                  .arg(options.port)
                  .arg(error));
        return Unreadable;
    }
    // Written only after Listen has succeeded, so whoever waits for this line can connect once it
    // appears.
    Write(stdout, QStringLiteral("board: http://%1:%2/\n").arg(UrlHost(options.address)).arg(server.Port()));
    const int status = QCoreApplication::exec();
    // The 0 given to exit only ends the loop; after a signal the result comes from EndBy, not from
    // status.
    if (caught != 0) {
        return StopSignals::EndBy(caught);
    }
    return status;
}

} // namespace BoardProgram
