/*
 * Turns the program's arguments into a result that says whether to run, show the help, show the
 * version or report an error, with the card's settings filled in for a run. The options are
 * declared first, because both the help text and the parsing depend on them. Then come the checks,
 * from the general to the particular: syntax, help and version, stray arguments, texts, numbers,
 * and last the one rule that ties two options together. The first check that fails ends the work
 * with its message. Nothing is printed or opened here; acting on the result is left to the caller.
 */
#include "commandline.h"

#include "cardemulator.h"
#include "wholenumber.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>

// The outcome starts as Error and becomes Run only at the very end, so an early return needs to
// set just the error text. The options may be half filled by then and mean something only with
// Run.
CardSimCommandLine ParseCardSimCommandLine(const QStringList& arguments) {
    // A default-built CardOptions supplies the fallback values below, so an option left out gives
    // the same card as the struct itself. The defaults quoted in the descriptions are plain text
    // and have to be kept in step by hand.
    const CardOptions defaults;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays a speech card at the far end of a serial line. By default it makes a pseudo-terminal\n"
        "pair and prints the device for the program to open on its first line; then one line per\n"
        "frame: the texts it speaks, and the bytes of the frames it refuses with the reason."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral(
            "Use this serial device (or the far end of a pseudo-terminal pair) instead of a "
            "pseudo-terminal of its own, at 9600 baud, 8N1, XON/XOFF; anything that is no terminal "
            "is refused. Its settings are restored on exit."),
        QStringLiteral("DEVICE"));
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral(
            "Also name the card's line PATH, a symbolic link made at start and removed at the end, "
            "so that a script or the window can name the card the same way every time. A link "
            "left by a card that has ended is replaced; anything else at PATH is refused."),
        QStringLiteral("PATH"));
    const QCommandLineOption ack(QStringLiteral("ack"),
                                 QStringLiteral("Reply when a frame is taken (default A)."),
                                 QStringLiteral("TEXT"), QString::fromLatin1(defaults.ack));
    const QCommandLineOption done(QStringLiteral("done"),
                                  QStringLiteral("Reply when nothing is left to speak (default O)."),
                                  QStringLiteral("TEXT"), QString::fromLatin1(defaults.done));
    const QCommandLineOption bad(QStringLiteral("bad"),
                                 QStringLiteral("Reply to a refused frame (default E)."),
                                 QStringLiteral("TEXT"), QString::fromLatin1(defaults.bad));
    // The single arg call fills both %1 places, so the help follows MinSpeakMs.
    const QCommandLineOption msPerByte(
        QStringLiteral("ms-per-byte"),
        QStringLiteral("Speaking time per text byte (default 100). A text takes at least %1 ms whatever "
                       "MS is, so the done reply never comes sooner than %1 ms after the ack.")
            .arg(CardEmulator::MinSpeakMs),
        QStringLiteral("MS"), QString::number(defaults.msPerByte));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never reply."));
    const QCommandLineOption xoff(QStringLiteral("xoff"),
                                  QStringLiteral("Send XOFF on each frame and XON MS milliseconds later."),
                                  QStringLiteral("MS"));
    const QCommandLineOption hangupAfter(
        QStringLiteral("hangup-after"),
        QStringLiteral("Close the card's end of the line when the K-th frame comes "
                       "(that frame gets no reply)."),
        QStringLiteral("K"));
    const QCommandLineOption garbage(QStringLiteral("garbage"),
                                     QStringLiteral("Send random bytes at RATE bytes per second."),
                                     QStringLiteral("RATE"));
    const QCommandLineOption speak(
        QStringLiteral("speak"),
        QStringLiteral("Also speak each text aloud with espeak-ng's Mandarin voice."));
    const QCommandLineOption muteAfter(
        QStringLiteral("mute-after"),
        QStringLiteral("With --speak: from the K-th text on, make no sound; the replies stay as they were "
                       "(a broken speaker)."),
        QStringLiteral("K"));
    parser.addOptions({help, version, port, link, ack, done, bad, msPerByte, silent, xoff, hangupAfter,
                       garbage, speak, muteAfter});

    CardSimCommandLine result;
    // Taken before parsing, since a syntax error returns the help too.
    result.help = parser.helpText();
    if (!result.help.endsWith(u'\n')) {
        result.help += u'\n';
    }
    // parse only reports, where process would print and exit by itself. A syntax error wins over
    // --help: "--help --nonsense" ends as Error.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Looked at before the stray arguments and the values, so "--help extra" still shows the help.
    if (parser.isSet(help)) {
        result.outcome = CardSimCommandLine::Outcome::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = CardSimCommandLine::Outcome::Version;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error =
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return result;
    }

    CardSimOptions& settings = result.options;
    settings.port = parser.value(port);
    // An empty value, as in "--port=", would otherwise look like no port at all and quietly make a
    // pseudo-terminal pair.
    if (parser.isSet(port) && settings.port.isEmpty()) {
        result.error = QStringLiteral("--port wants a device");
        return result;
    }
    settings.link = parser.value(link);
    if (parser.isSet(link) && settings.link.isEmpty()) {
        result.error = QStringLiteral("--link wants a path");
        return result;
    }
    settings.speak = parser.isSet(speak);
    CardOptions& card = settings.card;
    // value answers the option's default when it was not given. An empty reply text is accepted
    // here, unlike an empty port or link.
    card.ack = parser.value(ack).toLocal8Bit();
    card.done = parser.value(done).toLocal8Bit();
    card.bad = parser.value(bad).toLocal8Bit();
    card.silent = parser.isSet(silent);

    // target refers straight into result.options, so storing a number needs no further step.
    struct NumberOption {
        const QCommandLineOption& option;
        int low;
        int high;
        int& target;
    };
    // The order decides which of two bad numbers is reported. The limits must fit an int because
    // of the cast below. A low limit of 1 leaves 0 to mean "not given".
    const NumberOption numbers[] = {
        {msPerByte, 0, 10000, card.msPerByte},       {xoff, 1, 600000, card.xoffMs},
        {hangupAfter, 1, 1000000, card.hangupAfter}, {garbage, 1, 100000, card.garbageRate},
        {muteAfter, 1, 1000000, settings.muteAfter},
    };
    for (const NumberOption& number : numbers) {
        // Options without a default keep the struct's 0 when absent. --ms-per-byte has one, so it
        // is read even when absent, and its 100 passes through the same range 0 to 10000.
        if (!parser.isSet(number.option) && number.option.defaultValues().isEmpty()) {
            continue;
        }
        const std::optional<qint64> value =
            WholeNumberOption(parser, number.option, number.low, number.high, result.error);
        if (!value) {
            return result;
        }
        number.target = int(*value);
    }
    // Has to follow the loop, which fills muteAfter: "--mute-after 3" alone is refused, with
    // --speak it passes.
    if (settings.muteAfter > 0 && !settings.speak) {
        result.error = QStringLiteral("--mute-after silences the voice of --speak: give both");
        return result;
    }
    result.outcome = CardSimCommandLine::Outcome::Run;
    return result;
}
