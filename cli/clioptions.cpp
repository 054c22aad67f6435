#include "clioptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>

namespace {

constexpr qint64 MaxTimeoutMs = 24LL * 3600 * 1000;
constexpr int MaxRepeat = 1000000;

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
SIGTERM or SIGHUP stopped the run before its "O"); with --check, ok.

After a timeout or a lost line the run stops, unless --keep-going: a lost line is opened again (tried
once a second for up to one time-out); after a timeout the next text waits for the gate as in the
window, and the run stops if no "O" opens it within another time-out. A frame still held when its
time-out ends is thrown away, and the port opened again for the next text.

Output: one line per text as it ends: its number (ROUND.INDEX with --repeat), the outcome, the time
from the send to the first reply and to "O", the bytes, every reply other than "A" or "O" as hex and
text, and the text, its control characters escaped (\x1b); on a terminal a line wider than it is cut,
ending with the count of characters cut. Then a summary line with the counts per outcome, the median
and p99 of send to "O", the port, the version and the start and end. Times are when the program got
each reply: a read ends once the line has been quiet 100 ms.

--json writes one JSON object a line instead. For each text:
  type "text", number, round, index, text, bytes (GBK), outcome, reason (why it was not spoken),
  timeout_ms (for a text sent), sent_ms (since the port was opened), first_reply_ms, o_ms, replies
  (the first 1024 bytes of replies from the send until the text ended: after_ms, hex, text),
  more_reply_bytes and more_replies (what was not kept of the rest), unsent_bytes (of a frame thrown
  away at a close), refusal (kind "unencodable" with the first 20 characters GBK cannot represent and
  more_characters, the count of the rest; kind "too-long" with bytes and max_bytes, or bytes null and
  cut_after_bytes for a line too long to read whole; kind "holds-nul" with the character, from 1).
Then one summary object: type "summary", texts, rounds, rounds_started, spoken, refused, timeout,
  line_lost, not_sent, interrupted, ok, o_median_ms, o_p99_ms, stopped (finished, timeout,
  line-lost, no-o, reopen-failed or signal), signal, stop_reason, elapsed_ms, exit_status, port (as
  given) and device, version, started_at and ended_at (ISO 8601, local time with its UTC offset).
A failure before any text (status 2 or 3) is one object: type "error", kind (usage, input,
  no-texts, trace or port), reason, exit_status; for kind port also port and device.
A value that does not apply is null.

Exit status: 0 every text spoken (with --check: every text can be sent); 1 some text not spoken;
2 usage (bad options, input that cannot be read, no texts); 3 the port could not be opened (why, on
standard error); 130 after SIGINT, 143 after SIGTERM, 129 after SIGHUP (a signal ignored when
the program started, as under nohup, stays ignored). --trace onto a terminal or another device is
refused with status 2.
)";

// The option's value as a whole number in [low, high], or nothing with error set.
std::optional<qint64> Number(const QCommandLineParser& parser, const QCommandLineOption& option, qint64 low,
                             qint64 high, QString& error) {
    const QString text = parser.value(option);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < low || value > high) {
        error = QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"")
                    .arg(option.names().constFirst())
                    .arg(low)
                    .arg(high)
                    .arg(text);
        return std::nullopt;
    }
    return value;
}

} // namespace

CliCommandLine ParseCliCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends texts to a serial speech card the way the speechcard window does, waits for the card,\n"
        "and reports for each text whether it was taken and spoken."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("The card's serial port, named as in the window: com1 to com13 (and on), ttyUSB0, or "
                       "any device path. Opened at 9600 baud, 8N1, XON/XOFF."),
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
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Time allowed from a send to the card's \"O\" (default "
                                                    "60000 plus 300 a text byte)."),
                                     QStringLiteral("MS"));
    const QCommandLineOption keepGoing(QStringLiteral("keep-going"),
                                       QStringLiteral("Go on after a timeout or a lost line (see below)."));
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
    parser.addOptions({help, version, port, file, check, json, timeout, keepGoing, repeat, listPorts, trace});
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("Texts to speak, one an argument."),
                                 QStringLiteral("[TEXT ...]"));

    CliCommandLine result;
    result.help = parser.helpText();
    if (!result.help.endsWith(u'\n')) {
        result.help += u'\n';
    }
    result.help += QString::fromUtf8(Epilogue);
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.outcome = CliCommandLine::Outcome::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = CliCommandLine::Outcome::Version;
        return result;
    }

    CliOptions& options = result.options;
    options.listPorts = parser.isSet(listPorts);
    if (options.listPorts) {
        result.outcome = CliCommandLine::Outcome::Run;
        return result;
    }
    options.trace = parser.value(trace);
    if (parser.isSet(trace) && options.trace.isEmpty()) {
        result.error = QStringLiteral("--trace wants a file name");
        return result;
    }
    options.port = parser.value(port);
    options.texts = parser.positionalArguments();
    options.file = parser.value(file);
    options.check = parser.isSet(check);
    options.json = parser.isSet(json);
    options.keepGoing = parser.isSet(keepGoing);

    if (parser.isSet(port) && options.port.isEmpty()) {
        result.error = QStringLiteral("--port wants a device");
        return result;
    }
    if (!parser.isSet(port) && !options.check) {
        result.error = QStringLiteral("--port DEVICE is needed (only --check goes without)");
        return result;
    }
    if (parser.isSet(file) && options.file.isEmpty()) {
        result.error = QStringLiteral("--file wants a file name");
        return result;
    }
    if (parser.isSet(file) && !options.texts.isEmpty()) {
        result.error = QStringLiteral("give the texts as arguments or with --file, not both");
        return result;
    }
    const auto empty = std::find_if(options.texts.cbegin(), options.texts.cend(),
                                    [](const QString& text) { return text.isEmpty(); });
    if (empty != options.texts.cend()) {
        result.error = QStringLiteral("text %1 is empty").arg(empty - options.texts.cbegin() + 1);
        return result;
    }
    if (parser.isSet(timeout)) {
        options.timeoutMs = Number(parser, timeout, 1, MaxTimeoutMs, result.error);
        if (!options.timeoutMs) {
            return result;
        }
    }
    const auto rounds = Number(parser, repeat, 1, MaxRepeat, result.error);
    if (!rounds) {
        return result;
    }
    options.repeat = int(*rounds);
    result.outcome = CliCommandLine::Outcome::Run;
    return result;
}
