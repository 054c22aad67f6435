/*
 * Turns the command line into a BoardCommandLine: what to do, with which options, or what is
 * wrong. ParseBoardCommandLine defines the options, builds the help text, parses, and then checks
 * one rule after another, returning at the first that is broken. The record target, the listening
 * address and the period are each read by a parser of their own, whose error text is passed on.
 * The outcome starts as Error and becomes Run only after the last check.
 */
#include "boardoptions.h"

#include "boardrequest.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

// The raw string opens with a line break, which leaves a blank line between the option list and
// this text.
const char* const Epilogue = R"(
Reads the records speechcard-cli --record TARGET writes (the same TARGET: a SQLite file, or
postgresql://[user@]host[:port]/dbname with the password from PGPASSWORD or ~/.pgpass) and shows
them as a live web page: per station the cards tested, first-pass and final yield, texts, spoken,
the median time from a send to "O" and, where a run listened, the silent texts; why texts failed,
the yield per hour and the latest failed tests, each with its card's page. An open page follows
new rows by itself. The records are only read: SQLite is opened read-only (a missing file is an
error, never made), PostgreSQL in read-only transactions, so a role that may only SELECT is enough.

Once listening it prints "board: http://ADDRESS:PORT/". Pages: / (?from=YYYY-MM-DD&to=YYYY-MM-DD
&station=NAME, default today in local time), /card/SERIAL; the same figures as JSON at
/api/overview and /api/card/SERIAL. The default 127.0.0.1 is seen only on this machine; a line's
shared screen uses --http 0.0.0.0:8080 on purpose.

--print writes the overview to standard output instead (a table, or CSV with a header with --csv)
and exits.

Exit status: 0 done (the board ends on SIGINT or SIGTERM after closing its connections, by that
signal: 130 or 143); 2 usage; 3 the records cannot be read at the start (why, on standard error),
or the address cannot be listened on. Records that go away later are said on the page, and read
again when they are back.
)";

} // namespace

// Writes error on each failure without checking the pointer, so it must not be null; on success
// error is left untouched.
std::optional<std::pair<QHostAddress, quint16>> ParseHttpAddress(const QString& text, QString* error) {
    // The last colon splits off the port, since an IPv6 address has colons of its own: [::1]:8080
    // gives [::1] and 8080.
    const qsizetype colon = text.lastIndexOf(u':');
    // Also refuses an empty host, as in :8080.
    if (colon <= 0) {
        *error = QStringLiteral("--http wants ADDRESS:PORT, such as 127.0.0.1:8080");
        return std::nullopt;
    }
    QString host = text.left(colon);
    // QHostAddress wants ::1 without the brackets.
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    QHostAddress address;
    if (host == QLatin1String("localhost")) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address.setAddress(host)) {
        *error = QStringLiteral("--http: \"%1\" is no IP address").arg(host);
        return std::nullopt;
    }
    bool ok = false;
    // Read as uint so that 65536 can be refused before the cast to quint16, which would turn it
    // into 0. Empty and negative text fail in toUInt.
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535) {
        *error = QStringLiteral("--http: the port must be a number from 0 to 65535");
        return std::nullopt;
    }
    return std::make_pair(address, quint16(port));
}

BoardCommandLine ParseBoardCommandLine(const QStringList& arguments, const QDate& today) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The line at a glance: a live web page over the records "
                                                    "speechcard-cli keeps."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("The records to show: a SQLite file or "
                       "postgresql://user@host/dbname, as given to speechcard-cli."),
        QStringLiteral("TARGET"));
    const QCommandLineOption http(
        QStringLiteral("http"),
        QStringLiteral("Listen on ADDRESS:PORT (default 127.0.0.1:8080; port 0 picks "
                       "a free one)."),
        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption print(QStringLiteral("print"),
                                   QStringLiteral("Write the overview to standard output and exit."));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("With --print: CSV with a header."));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("With --print: the first day, YYYY-MM-DD (default today)."),
                                  QStringLiteral("DATE"));
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("With --print: the last day, YYYY-MM-DD (default the first)."),
                                QStringLiteral("DATE"));
    const QCommandLineOption station(QStringLiteral("station"),
                                     QStringLiteral("With --print: only this station."),
                                     QStringLiteral("NAME"));
    parser.addOptions({help, version, record, http, print, csv, from, to, station});

    BoardCommandLine result;
    // Filled in before parsing, so the help text is there for every outcome, Error included.
    result.help = parser.helpText();
    if (!result.help.endsWith(u'\n')) {
        result.help += u'\n';
    }
    result.help += QString::fromUtf8(Epilogue);
    // parse() only reports an error, where process() would end the program itself.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Checked before the rules below, so --help works without --record; an unknown option beside
    // it still fails above.
    if (parser.isSet(help)) {
        result.outcome = BoardCommandLine::Outcome::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = BoardCommandLine::Outcome::Version;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error =
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return result;
    }
    // value() would quietly take the last of several, so a repeated option is refused. The flags
    // carry no value and may repeat.
    for (const QCommandLineOption* once : {&record, &http, &from, &to, &station}) {
        if (parser.values(*once).size() > 1) {
            result.error = QStringLiteral("--%1 is given more than once").arg(once->names().constFirst());
            return result;
        }
    }
    if (!parser.isSet(record)) {
        result.error = QStringLiteral("--record TARGET is needed: the records to show");
        return result;
    }
    BoardOptions& options = result.options;
    const RecordTargetParse target = ParseRecordTarget(parser.value(record));
    if (!target.target) {
        result.error = target.error;
        return result;
    }
    options.target = *target.target;
    options.print = parser.isSet(print);
    options.csv = parser.isSet(csv);
    if (options.csv && !options.print) {
        result.error = QStringLiteral("--csv goes with --print");
        return result;
    }
    // Must follow the line that sets options.print, or each of these would be refused.
    for (const QCommandLineOption* printOnly : {&from, &to, &station}) {
        if (parser.isSet(*printOnly) && !options.print) {
            result.error = QStringLiteral("--%1 goes with --print (on the page, the period is chosen there)")
                               .arg(printOnly->names().constFirst());
            return result;
        }
    }
    // Without --http, address and port keep the defaults from BoardOptions.
    if (parser.isSet(http)) {
        if (options.print) {
            result.error = QStringLiteral("--http and --print exclude each other");
            return result;
        }
        const auto address = ParseHttpAddress(parser.value(http), &result.error);
        // ParseHttpAddress has already put its text in result.error.
        if (!address) {
            return result;
        }
        options.address = address->first;
        options.port = address->second;
    }
    // An option left out also gives an empty value, so --station= must be caught here, before the
    // two look the same to PeriodOf.
    if (parser.isSet(station) && parser.value(station).isEmpty()) {
        result.error = QStringLiteral("--station wants a name");
        return result;
    }
    // Runs without --print too, with three empty values, so options.period is filled for each Run.
    // today comes from the caller, so this function does not read the clock for it.
    const BoardRequest::PeriodParse period =
        BoardRequest::PeriodOf(parser.value(from), parser.value(to), parser.value(station), today);
    if (!period.period) {
        result.error = QStringLiteral("--from/--to: ") + period.error;
        return result;
    }
    options.period = *period.period;
    result.outcome = BoardCommandLine::Outcome::Run;
    return result;
}
