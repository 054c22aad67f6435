/*
 * Turns the program's argument list into a CliCommandLine: the help text, an outcome, and either
 * filled options or a one-sentence error. The parser first splits the arguments, then help,
 * version and the two listing options are answered before anything else is looked at. The
 * remaining options are copied into CliOptions and checked one after another, and the first check
 * that fails puts its text in error and returns at once. The order matters: the ports from the
 * command line and from the ports file are merged before the checks for repeats, serial numbers
 * and a shared trace, which need the full list. Outcome becomes Run just when a listing is asked
 * for or the last check has passed.
 */
#include "clioptions.h"

#include "soundlevels.h"
#include "wholenumber.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include "recordtarget.h"

#include <algorithm>

namespace {

// One day, 24 * 3600 * 1000 = 86400000 ms, the longest --timeout accepted.
constexpr qint64 MaxTimeoutMs = 24LL * 3600 * 1000;
// Must stay within int: the parsed value is narrowed to int when it is stored in options.repeat.
constexpr int MaxRepeat = 1000000;
// One hour, 3600000 ms, the longest --min-voiced-ms accepted.
constexpr qint64 MaxVoicedMs = 3600 * 1000;

// What QCommandLineParser's own help leaves out: how texts go, what comes out and the exit status.
const char* const Epilogue = R"(
Texts: the arguments; or --file FILE (UTF-8, one text a line, empty lines skipped; - is standard
input); or standard input, to its end, when there are neither. A line ends at LF, CR LF or a lone CR.
Input that is not UTF-8 (a sequence cut off at the end of a line included) stops the program with
status 2; a GBK file converts with iconv -f GBK -t UTF-8. A line longer than any frame holds is
refused as soon as it runs past that length, without the rest of it being kept.

Every text is checked first (NUL, GBK, length): with --check the run stops there, each line reported
as it is read. Otherwise refused texts are reported and skipped, and the others go to the card as
the window sends them: on its 100 ms tick, no sooner than one second after the last send, and only
while the card's last reply is exactly "O". The next text is queued when the one before has ended.

Outcomes: spoken (the card answered, then said "O"); refused (not sent, and why); timeout (no "O"
within the time-out after the send); line-lost (the port failed); not-sent (the run stopped first,
or the frame was held, by XOFF say, until the close threw it away); interrupted (sent, then SIGINT,
SIGTERM or SIGHUP stopped the run before its "O"); with --check, ok; with --listen, silent (the card
said "O", but less than --min-voiced-ms was above --threshold) and unheard (the card said "O", but the
audio source delivered less than half the time it spoke, or had stopped: the station failed to listen,
and the card is not judged).

Listening: --listen SOURCE (or --listen=SOURCE) records from the source named, as --list-sources
lists them (the monitor of an output hears what it plays); --listen default from the sound server's
default source. It records from before the first text to the end; the first text waits until the
source delivers sound (a server may take seconds to start a stream), and a source that delivers none
within 10 s stops the run before anything is sent (exit status 3). Each text is heard from the card's first reply to its "O", in blocks of 20 ms: a block
whose RMS level reaches the threshold counts as voiced. The audio source is opened before the port;
when it cannot be, nothing is sent (exit status 3). With several cards each card hears the same
source through a stream of its own, each text from that card's first reply to its "O": one
microphone cannot tell the cards apart, so a card's text heard while another card speaks counts as
voiced: to tell a silent card, give each card a microphone and a run of its own.

After a timeout or a lost line the run stops, unless --keep-going: a lost line is opened again (tried
once a second for up to one time-out); after a timeout the next text waits for the gate as in the
window, and the run stops if no "O" opens it within another time-out. A frame still held when its
time-out ends is thrown away, and the port opened again for the next text.

Output: one line per text as it ends: its number (ROUND.INDEX with --repeat), the outcome, the time
from the send to the first reply and to "O", the bytes, every reply other than "A" or "O" as hex and
text, and the text, its control characters escaped (\x1b), as are those of port, source and file
names wherever printed; on a terminal a line wider than it is cut in the text (never in the outcome or
its reason), ending with the count of characters cut. Then a summary line with the counts per outcome, the median
and p99 of send to "O", the port, the version and the start and end. Times are when the program got
each reply: a read ends once the line has been quiet 100 ms.

--json writes one JSON object a line instead. For each text:
  type "text", number, round, index, text, bytes (GBK), outcome, reason (why it was not spoken),
  timeout_ms (for a text sent), sent_ms (since the port was opened), first_reply_ms, o_ms, replies
  (the first 1024 bytes of replies from the send until the text ended: after_ms, hex, text),
  more_reply_bytes and more_replies (what was not kept of the rest), unsent_bytes (of a frame thrown
  away at a close), refusal (kind "unencodable" with the first 20 characters GBK cannot represent and
  more_characters, the count of the rest; kind "too-long" with bytes and max_bytes, or bytes null and
  cut_after_bytes for a line too long to read whole; kind "holds-nul" with the character, from 1),
  voiced_ms, peak_dbfs and rms_dbfs (with --listen, once the card replied), ended_at (when its
  outcome was known).
Then one summary object: type "summary", texts, rounds, rounds_started, spoken, refused, timeout,
  line_lost, not_sent, interrupted, silent, unheard, ok, o_median_ms, o_p99_ms, stopped (finished,
  timeout, line-lost, no-o, reopen-failed, signal, fail-fast or open-failed), signal, stop_reason, elapsed_ms, exit_status, port (as
  given) and device, card_id (--card-id), version, format_version (of these objects, now 2),
  started_at and ended_at (ISO 8601, local time with its UTC offset). Text and summary objects also
  name the station (--station) and the card's card_id; the summary's exit_status is the program's.
A failure before any text (status 2 or 3) is one object: type "error", kind (usage, input,
  no-texts, trace, junit, records, open-files, port or audio), reason, exit_status; for kind port
  also port and device.
A value that does not apply is null.

Many cards: --port more than once, or --ports FILE (one device a line; # begins a comment), drives
every card at once, each on its own line and paced on its own as the window paces one card; the
same texts go to every card. Each line of the plain report then begins with its port and a colon;
every JSON object has "port" (null in the total). A port that cannot be opened ends that card alone
(its texts not-sent) unless every port fails or --fail-fast is given: then the run stops before
anything is sent. After one summary per card comes a total: type "total", cards, cards_passed,
cards_not_opened, texts, spoken, refused, timeout, line_lost, not_sent, interrupted, silent, unheard,
o_median_ms, o_p99_ms, records_not_written, elapsed_ms, exit_status, station, version, format_version,
started_at, ended_at. --fail-fast stops every card at the first
text that is refused, times out or loses its line: texts in flight end interrupted, the rest of
the round not-sent. With --trace, each card's trace goes to FILE.1, FILE.2, … in the order given.

--junit FILE writes a JUnit XML report when the run ends: one testsuite per card (named by its
port; its properties the station, card_serial, port, device, version and the listening settings;
its timestamp in UTC), one testcase per text (its number and first characters), a failure with the
outcome as its type and the reason as its message (silent included; unheard is an error, not a
failure: the card was not judged; a text never sent is skipped); with --listen each testcase's
system-out holds voiced_ms, peak_dbfs and rms_dbfs; times in seconds.

--record TARGET keeps the run, each card and each text as rows in a database (docs/records.md): a
SQLite file, or postgresql://[user@]host[:port]/dbname (a socket folder as host with %2F for each
/). The password comes from PGPASSWORD or ~/.pgpass, never from the address. Each text's row is
committed as the text ends. --station NAME and --card-id PORT=ID (a card's serial number) go into
the records. A database that cannot be reached at the start stops the run before anything is sent
(exit status 3); one that fails during the run is said once on standard error, the cards go on, and
the rows not written are counted in records_not_written (exit status 4).

Exit status: 0 every text spoken (with --check: every text can be sent); 1 some text not spoken;
2 usage (bad options, input that cannot be read, no texts); 3 a port could not be opened (why, on
standard error): with several ports, when every port fails or with --fail-fast nothing is sent,
otherwise the other cards run first; or the records could not be reached; or the open-file limit
cannot hold the cards (each takes a few files; the program first raises its soft limit, ulimit -n, to
the hard one, ulimit -Hn); or the audio source could not be opened or delivered no sound, or no sound server answers --list-sources; or, with no text
failed otherwise, some were unheard; 4 the
records failed during the run; 130 after SIGINT, 143 after SIGTERM, 129 after SIGHUP (a signal ignored
when the program started, as under nohup, stays ignored). With several cards the worst wins, in this
order: a signal's, 3, 4, 1, 0. --trace onto a terminal or another device is refused with status 2.
)";

// The devices of a --ports file: one a line, blanks around them and # comments left out.
std::optional<QStringList> PortsFile(const QString& path, QString& error) {
    // Text mode turns CR LF into LF while reading, so a file written on Windows splits into the
    // same lines.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read the ports file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QStringList ports;
    // The file is split as bytes and decoded line by line, so that a decoding error can be tied to
    // its line number. "a\nb\n" gives "a", "b" and an empty last piece, which is dropped below as
    // a blank line.
    const QList<QByteArray> bytes = file.readAll().split('\n');
    for (qsizetype number = 0; number < bytes.size(); ++number) {
        // A device's name turned into U+FFFD would name another device, or none: said, never guessed.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoding happens in this conversion to QString, so hasError means something only
        // after it. Being stateless, the decoder counts a sequence cut off at the end of the line
        // as an error instead of holding it for more input. The whole line is decoded before its
        // comment is cut, so bad bytes inside a comment refuse the file too.
        QString line = decoder.decode(bytes.at(number));
        if (decoder.hasError()) {
            error = QStringLiteral("the ports file %1, line %2: not UTF-8").arg(path).arg(number + 1);
            return std::nullopt;
        }
        // The first # cuts the line wherever it stands, so a device whose name holds one cannot be
        // given in this file.
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0) {
            line.truncate(hash);
        }
        // Trimmed after the cut, since the blanks before a comment would otherwise stay in the
        // name: "ttyUSB0  # left" becomes "ttyUSB0  " and then "ttyUSB0". A line that held just a
        // comment ends up empty and is skipped.
        line = line.trimmed();
        if (!line.isEmpty()) {
            // Repeats are kept here; the caller looks for them once these ports have joined those
            // given with --port.
            ports << line;
        }
    }
    // A file of blanks and comments is an error of its own, even with --check, which otherwise
    // goes without a port.
    if (ports.isEmpty()) {
        error = QStringLiteral("the ports file %1 names no port").arg(path);
        return std::nullopt;
    }
    return ports;
}

// The option's value as a decimal number in [low, high], or nothing with error set.
std::optional<double> Decimal(const QCommandLineParser& parser, const QCommandLineOption& option, double low,
                              double high, QString& error) {
    // When the option was not given this is its declared default, so defaults pass through the
    // same range check as typed values.
    const QString text = parser.value(option);
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= low && value <= high)) {
        // The user's text is put in last, so a %1 typed by the user is not taken for a marker
        // still to be filled.
        error = QStringLiteral("--%1 wants a number from %2 to %3, not \"%4\"")
                    .arg(option.names().constFirst())
                    .arg(low)
                    .arg(high)
                    .arg(text);
        return std::nullopt;
    }
    return value;
}

} // namespace

// The arguments must start with the program's name, as QCoreApplication::arguments() gives them,
// because the parser skips the first entry. Nothing is printed and the program is not ended here:
// the caller acts on outcome and error. After an error the options may be partly filled and are
// not to be used.
CliCommandLine ParseCliCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends texts to a serial speech card the way the speechcard window does, waits for the card,\n"
        "and reports for each text whether it was taken and spoken."));
    // Help and version are plain options, looked up after the parse, so that the caller gets them
    // as outcomes and does the printing itself.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("The card's serial port, named as in the window: com1 to com13 (and on), ttyUSB0, or "
                       "any device path. Opened at 9600 baud, 8N1, XON/XOFF. Give it once per card to drive "
                       "several at once."),
        QStringLiteral("DEVICE"));
    const QCommandLineOption file(
        QStringLiteral("file"),
        QStringLiteral("Read the texts from FILE (UTF-8, one a line; - for standard "
                       "input)."),
        QStringLiteral("FILE"));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Only check that every text can be sent; needs no port."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON object a line, then a summary object."));
    // Has no default value here: leaving it out must stay different from any number, because the
    // usual time-out depends on each text's length.
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Time allowed from a send to the card's \"O\" (default "
                                                    "60000 plus 300 a text byte)."),
                                     QStringLiteral("MS"));
    const QCommandLineOption keepGoing(QStringLiteral("keep-going"),
                                       QStringLiteral("Go on after a timeout or a lost line (see below)."));
    // The default "1" is read back through WholeNumberOption like a typed value, so it must lie in
    // that range.
    const QCommandLineOption repeat(QStringLiteral("repeat"),
                                    QStringLiteral("Send the whole list N times (default 1)."),
                                    QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                       QStringLiteral("Print the serial ports found, one a line with its "
                                                      "description, and exit."));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("Write every event of the line (openings, frames, replies, "
                                                  "losses) with its time to FILE; - for standard error."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Listen to SOURCE while each text is spoken: default for "
                                                   "the sound server's default source (see below)."),
                                    QStringLiteral("SOURCE"));
    const QCommandLineOption listSources(QStringLiteral("list-sources"),
                                         QStringLiteral("Print the audio sources, one a line with its "
                                                        "description, the default marked, and exit."));
    // The default is text that Decimal parses later, also in runs without --listen, so it must lie
    // between FloorDbfs and 0. The level in the description is written out by hand and has to be
    // changed along with it.
    const QCommandLineOption threshold(QStringLiteral("threshold"),
                                       QStringLiteral("With --listen: the level that counts as voiced "
                                                      "(default -40, from -120 to 0)."),
                                       QStringLiteral("DBFS"), QStringLiteral("-40"));
    const QCommandLineOption minVoiced(QStringLiteral("min-voiced-ms"),
                                       QStringLiteral("With --listen: a text heard for less than this "
                                                      "above the threshold is silent (default 200)."),
                                       QStringLiteral("MS"), QStringLiteral("200"));
    const QCommandLineOption portsFile(
        QStringLiteral("ports"),
        QStringLiteral("Drive every card of FILE at once: one device a line (see below)."),
        QStringLiteral("FILE"));
    const QCommandLineOption failFast(
        QStringLiteral("fail-fast"),
        QStringLiteral("With several cards: stop them all at the first text that is refused, times "
                       "out or loses its line."));
    const QCommandLineOption junit(QStringLiteral("junit"),
                                   QStringLiteral("Write a JUnit XML report to FILE when the run ends."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption record(QStringLiteral("record"),
                                    QStringLiteral("Keep the run and each text in a database: a SQLite file "
                                                   "or postgresql://user@host/dbname."),
                                    QStringLiteral("TARGET"));
    const QCommandLineOption station(
        QStringLiteral("station"),
        QStringLiteral("The station's name, for the records and the JUnit report."), QStringLiteral("NAME"));
    const QCommandLineOption cardId(
        QStringLiteral("card-id"),
        QStringLiteral("The card on PORT has the serial number ID, for the records "
                       "and the JUnit report."),
        QStringLiteral("PORT=ID"));
    // Each option has to be added before helpText and parse are called: one left out would be
    // missing from the help and be refused as unknown on the command line.
    parser.addOptions({help,      version, port,      file,   check,       json,      timeout,
                       keepGoing, repeat,  listPorts, trace,  portsFile,   failFast,  junit,
                       record,    station, cardId,    listen, listSources, threshold, minVoiced});
    // This just describes the texts in the help; the parser collects positional arguments whether
    // or not they are declared.
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("Texts to speak, one an argument."),
                                 QStringLiteral("[TEXT ...]"));

    CliCommandLine result;
    // Built before the parse, so the result carries the full help even when the command line turns
    // out to be wrong.
    result.help = parser.helpText();
    // The epilogue's literal begins with a line break of its own. With the help sure to end in
    // one, exactly one more break follows, which leaves a blank line between the options and the
    // epilogue.
    if (!result.help.endsWith(u'\n')) {
        result.help += u'\n';
    }
    // Decoded as UTF-8 because the epilogue holds a character outside ASCII, the ellipsis after
    // FILE.2.
    result.help += QString::fromUtf8(Epilogue);
    // A reference into result, so what is stored through it is already in place at each early
    // return.
    CliOptions& options = result.options;
    // parse, unlike process, reports an unknown option or a missing value by returning false
    // instead of printing a message and ending the program. It comes before the look at help, so
    // --help beside an unknown option gives the error.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Help is asked before version, so with both given the help wins.
    if (parser.isSet(help)) {
        result.outcome = CliCommandLine::Outcome::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = CliCommandLine::Outcome::Version;
        return result;
    }

    options.listPorts = parser.isSet(listPorts);
    options.listSources = parser.isSet(listSources);
    // A listing needs no port and no text, so it returns before the other options are read or
    // checked: --list-ports --repeat 0 still lists. Both flags may be set together; which one is
    // served is left to the caller.
    if (options.listPorts || options.listSources) {
        result.outcome = CliCommandLine::Outcome::Run;
        return result;
    }
    options.trace = parser.value(trace);
    // value gives an empty string both for an option left out and for "--trace=", and isSet tells
    // them apart. It has to be caught here because RunCards takes an empty trace for no trace at
    // all and would run without one.
    if (parser.isSet(trace) && options.trace.isEmpty()) {
        result.error = QStringLiteral("--trace wants a file name");
        return result;
    }
    // The order is kept because RunCards counts cards by their place in this list: the second port
    // is card 1 and its trace ends in ".2".
    options.ports = parser.values(port);
    options.texts = parser.positionalArguments();
    options.file = parser.value(file);
    options.check = parser.isSet(check);
    options.json = parser.isSet(json);
    options.keepGoing = parser.isSet(keepGoing);

    // QString counts null and empty as equal, so this finds "--port=". It runs before the ports
    // file is merged, as PortsFile has dropped empty names already.
    if (options.ports.contains(QString())) {
        result.error = QStringLiteral("--port wants a device");
        return result;
    }
    if (parser.isSet(portsFile)) {
        // PortsFile writes its message straight into result.error, so the early return below has
        // nothing to add.
        const auto listed = PortsFile(parser.value(portsFile), result.error);
        if (!listed) {
            return result;
        }
        // The file's ports follow those of --port, wherever --ports stood on the command line; the
        // cards are numbered in that order.
        options.ports << *listed;
    }
    if (options.ports.isEmpty() && !options.check) {
        result.error = QStringLiteral("--port DEVICE is needed (only --check goes without)");
        return result;
    }
    // One device driven twice would have two runs fighting over one line.
    if (QSet<QString>(options.ports.cbegin(), options.ports.cend()).size() != options.ports.size()) {
        // The set drops repeats, so com1, com2, com1 gives 2 against a list of 3. As the file's
        // ports are already in the list, a device named both by --port and in the file is found
        // too.
        result.error = QStringLiteral("a port is named more than once");
        return result;
    }
    options.failFast = parser.isSet(failFast);
    options.junit = parser.value(junit);
    // As with --trace, an empty name would otherwise read as "no report wanted" and the run would
    // end without one.
    if (parser.isSet(junit) && options.junit.isEmpty()) {
        result.error = QStringLiteral("--junit wants a file name");
        return result;
    }
    if (parser.isSet(record)) {
        RecordTargetParse target = ParseRecordTarget(parser.value(record));
        if (!target.target) {
            result.error = target.error;
            return result;
        }
        // The whole optional is moved, which is fine because target is a local that is not used
        // again.
        options.record = std::move(target.target);
    }
    options.station = parser.value(station);
    // Runs after the ports are complete, so a serial number may also be given for a card named in
    // the ports file.
    for (const QString& pair : parser.values(cardId)) {
        // Splits at the first equals sign, so the serial number may hold more of them: "com1=A=7"
        // is the port com1 with the ID "A=7".
        const qsizetype equals = pair.indexOf(u'=');
        const QString device = pair.left(equals);
        // Covers three cases in one test: no equals sign (-1), nothing before it (0) and nothing
        // after it (the last position). In "com1=" the sign is at 4 and the size is 5, so the pair
        // is refused.
        if (equals <= 0 || equals == pair.size() - 1) {
            result.error = QStringLiteral("--card-id wants PORT=ID, not \"%1\"").arg(pair);
            return result;
        }
        // The device must be spelled exactly as the port was, because the serial number is looked
        // up later by the port's text. Without this check a misspelled one would be lost silently
        // and the card recorded without its number.
        if (!options.ports.contains(device)) {
            result.error = QStringLiteral("--card-id names %1, which is not one of the ports").arg(device);
            return result;
        }
        // One card on one port: a second serial number is a mistake, and which one is meant is not known.
        if (options.cardIds.contains(device)) {
            // All three are filled in by one arg call, so a percent sign in a device or serial
            // number is not taken for a marker.
            result.error = QStringLiteral("--card-id gives %1 two serial numbers, %2 and %3")
                               .arg(device, options.cardIds.value(device), pair.mid(equals + 1));
            return result;
        }
        options.cardIds.insert(device, pair.mid(equals + 1));
    }
    // RunCards adds the card's number to the name when there are several ports, so "-" would
    // become a file called "-.1" instead of standard error. With a single port "-" is passed on as
    // it is.
    if (options.ports.size() > 1 && options.trace == QLatin1String("-")) {
        result.error =
            QStringLiteral("with several ports, --trace wants a file name (each card writes its own)");
        return result;
    }
    if (parser.isSet(file) && options.file.isEmpty()) {
        result.error = QStringLiteral("--file wants a file name");
        return result;
    }
    // This holds for --file - as well: texts given as arguments do not mix with standard input.
    if (parser.isSet(file) && !options.texts.isEmpty()) {
        result.error = QStringLiteral("give the texts as arguments or with --file, not both");
        return result;
    }
    // Looks at texts given as arguments; with --file the list is empty by now, so this finds
    // nothing.
    const auto empty = std::find_if(options.texts.cbegin(), options.texts.cend(),
                                    [](const QString& text) { return text.isEmpty(); });
    if (empty != options.texts.cend()) {
        // The iterator's distance counts from 0 and the message from 1: for the arguments "a" and
        // "" the distance is 1 and text 2 is named.
        result.error = QStringLiteral("text %1 is empty").arg(empty - options.texts.cbegin() + 1);
        return result;
    }
    // Asked for with isSet because there is no default to parse: timeoutMs stays without a value
    // when the option is left out, and OptionsJson then records null.
    if (parser.isSet(timeout)) {
        options.timeoutMs = WholeNumberOption(parser, timeout, 1, MaxTimeoutMs, result.error);
        if (!options.timeoutMs) {
            return result;
        }
    }
    const auto rounds = WholeNumberOption(parser, repeat, 1, MaxRepeat, result.error);
    if (!rounds) {
        return result;
    }
    // Loses nothing, as the value has just been held to 1 up to MaxRepeat.
    options.repeat = int(*rounds);

    // Kept as a flag of its own because an empty listenSource stands for the default source and
    // cannot also mean "do not listen".
    options.listen = parser.isSet(listen);
    if (options.listen) {
        // The source is a value of its own, so a text after --listen is never taken for one, nor one for
        // a text.
        const QString source = parser.value(listen);
        if (source.isEmpty() || source.startsWith(u'-')) {
            // No source's name begins with a dash: that is the next option, its value forgotten.
            result.error =
                QStringLiteral("--listen wants a source: default, or a name --list-sources lists%1")
                    .arg(source.isEmpty() ? QString() : QStringLiteral(", not %1").arg(source));
            return result;
        }
        // The word "default" is stored as an empty name; RunCards turns it back into "default" for
        // the records.
        options.listenSource = source == QLatin1String("default") ? QString() : source;
    }
    // These two have default values, so looking at the value would not show whether the user gave
    // them; isSet does. Pointers keep the braced list from copying the options.
    for (const QCommandLineOption* option : {&threshold, &minVoiced}) {
        if (parser.isSet(*option) && !options.listen) {
            result.error = QStringLiteral("--%1 goes with --listen").arg(option->names().constFirst());
            return result;
        }
    }
    if (options.listen && options.check) {
        result.error = QStringLiteral("--check sends nothing, so there is nothing to listen to");
        return result;
    }
    // Checked without --listen as well: the loop above has then made sure that just the default
    // gets here.
    const auto level = Decimal(parser, threshold, FloorDbfs, 0, result.error);
    if (!level) {
        return result;
    }
    options.thresholdDbfs = *level;
    // 0 is allowed, and since a text is silent when heard for less than this, it leaves no text
    // silent.
    const auto voiced = WholeNumberOption(parser, minVoiced, 0, MaxVoicedMs, result.error);
    if (!voiced) {
        return result;
    }
    options.minVoicedMs = *voiced;
    // Reached when each check has passed; the error returns above leave outcome as CliCommandLine
    // starts it.
    result.outcome = CliCommandLine::Outcome::Run;
    return result;
}
