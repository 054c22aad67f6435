/*
 * Turns the argument list into one outcome with its options, and supplies the usage and version
 * texts. The parser walks the list once: it stores options as it meets them, remembers the
 * requests for help, version and port list until the end, and returns at the first wrong argument.
 * Qt's options are known by name only and stepped over. Nothing is printed here; the outcome tells
 * the caller what to do.
 */
#include "commandline.h"

namespace {

// Qt's own options that take a value, and those that stand alone; QApplication takes both out of the
// arguments, with one leading dash or two.
const QStringList QtValueOptions{QStringLiteral("platform"),
                                 QStringLiteral("platformpluginpath"),
                                 QStringLiteral("platformtheme"),
                                 QStringLiteral("plugin"),
                                 QStringLiteral("qwindowgeometry"),
                                 QStringLiteral("geometry"),
                                 QStringLiteral("qwindowicon"),
                                 QStringLiteral("icon"),
                                 QStringLiteral("qwindowtitle"),
                                 QStringLiteral("title"),
                                 QStringLiteral("session"),
                                 QStringLiteral("display"),
                                 QStringLiteral("name"),
                                 QStringLiteral("style"),
                                 QStringLiteral("stylesheet"),
                                 QStringLiteral("qmljsdebugger")};
// Kept apart from the value options because the parser skips one argument for these and two for
// those. A name in the wrong list would swallow the argument after it, or leave Qt's value to be
// refused as unexpected.
const QStringList QtFlagOptions{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};

// "platform" for "-platform" or "--platform"; empty for anything that is no option.
QString OptionName(const QString& argument) {
    // A lone "-" is no option: it stands for standard error as the value of --trace.
    if (!argument.startsWith(u'-') || argument == QLatin1String("-")) {
        return {};
    }
    return argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
}

} // namespace

// Help wins over version, and version over the port list, in whatever order they are given. An
// error beats all three, since it returns before they are looked at: "--help --bogus" ends as
// Error.
WindowCommandLine ParseWindowCommandLine(const QStringList& arguments) {
    WindowCommandLine result;
    bool help = false;
    bool version = false;
    bool listPorts = false;
    // Starts past the program's name; an empty list gives the plain Run outcome.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            version = true;
        } else if (argument == QLatin1String("--list-ports")) {
            listPorts = true;
        } else if (argument == QLatin1String("--trace") || argument.startsWith(QLatin1String("--trace="))) {
            const bool joined = argument.startsWith(QLatin1String("--trace="));
            const bool hasNext = i + 1 < arguments.size();
            // "--trace=a.log" is cut after its 8 leading characters; "--trace a.log" takes the
            // next argument, and ++i keeps the loop from reading it again. The next argument is
            // taken whatever it looks like, which lets "-" through. When the option is repeated,
            // the last one counts.
            result.options.trace = joined    ? argument.mid(int(qstrlen("--trace=")))
                                   : hasNext ? arguments.at(++i)
                                             : QString();
            // Covers a missing value as well as "--trace=". An empty trace means no trace in the
            // options, so letting it pass would drop the request without a word.
            if (result.options.trace.isEmpty()) {
                result.outcome = WindowCommandLine::Outcome::Error;
                result.error = QStringLiteral("--trace wants a file (- for standard error)");
                return result;
            }
        } else if (argument == QLatin1String("--reopen")) {
            result.options.reopen = true;
        } else if (argument == QLatin1String("--port") || argument.startsWith(QLatin1String("--port="))) {
            const bool joined = argument.startsWith(QLatin1String("--port="));
            const bool hasNext = i + 1 < arguments.size();
            result.options.port = joined    ? argument.mid(int(qstrlen("--port=")))
                                  : hasNext ? arguments.at(++i)
                                            : QString();
            // Trimming serves the test only: a name of nothing but spaces is refused, while any
            // other is stored with its spaces as given.
            if (result.options.port.trimmed().isEmpty()) {
                result.outcome = WindowCommandLine::Outcome::Error;
                result.error = QStringLiteral("--port wants a port name (com1, ttyUSB0, /dev/ttyUSB0, ...)");
                return result;
            }
        } else if (QtValueOptions.contains(OptionName(argument))) {
            // With no value after it, i merely runs past the end and the loop stops; a missing
            // value is left for Qt to deal with.
            ++i; // Qt's, with its value
        } else if (QtFlagOptions.contains(OptionName(argument))) {
            continue; // Qt's
        } else {
            result.outcome = WindowCommandLine::Outcome::Error;
            // The name is empty for "file.txt", "-" and "--", which are reported as arguments;
            // "--bogus" is reported as an option.
            result.error = OptionName(argument).isEmpty()
                               ? QStringLiteral("unexpected argument \"%1\"").arg(argument)
                               : QStringLiteral("unknown option %1").arg(argument);
            return result;
        }
    }
    if (help) {
        result.outcome = WindowCommandLine::Outcome::Help;
    } else if (version) {
        result.outcome = WindowCommandLine::Outcome::Version;
    } else if (listPorts) {
        result.outcome = WindowCommandLine::Outcome::ListPorts;
    }
    // With none of the three requests, the outcome is still its default, Run.
    return result;
}

// Written by hand, apart from the parser: an option added to or changed in ParseWindowCommandLine
// needs its lines here too.
QString WindowUsage() {
    return QStringLiteral(
        "Usage: speechcard [--trace FILE] [--port NAME] [--reopen]\n"
        "       speechcard --list-ports | --help | --version\n"
        "\n"
        "Opens the window of the speech card test tool: type or keep a text, choose the card's serial\n"
        "port, press 打开串口初始化 (open the port), then 合成 (speak).\n"
        "\n"
        "Options:\n"
        "  --trace FILE   write one timestamped line (local time, ms) to FILE, - for standard error, for\n"
        "                 each event on the serial line: port opened, open failed, closed, line lost;\n"
        "                 each frame sent (its hex with the closing 00); each reply received (hex and\n"
        "                 text); each text refused and why\n"
        "  --port NAME    start with NAME in the port box (com1, ttyUSB0, /dev/serial/by-id/...);\n"
        "                 the port still opens when 打开串口初始化 is pressed\n"
        "  --reopen       when the line is lost and its device comes back under the same name (or\n"
        "                 the same /dev/serial/by-id name), open it again as 打开串口初始化 does\n"
        "  --list-ports   print the serial ports found, one a line with its description, and exit\n"
        "  --version      print the program's version and exit\n"
        "  -h, --help     print this text and exit\n"
        "\n"
        "Qt's own options (-platform, -style, ...) are passed on to Qt.\n");
}

QString WindowVersion() {
    // SPEECHCARD_VERSION has to be a string literal, since QStringLiteral builds its data at
    // compile time.
    return QStringLiteral("speechcard %1\n").arg(QStringLiteral(SPEECHCARD_VERSION));
}
