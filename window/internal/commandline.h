#pragma once

#include <QString>
#include <QStringList>

// What the speechcard program was asked to do. No option at all: the window, as always.
// The window's options.
struct WindowOptions {
    QString trace;       // "-" for standard error; empty for no trace
    QString port;        // --port: the port box's text at start; empty for its initial text
    bool reopen = false; // --reopen: a lost device that comes back is opened again
};

struct WindowCommandLine {
    enum class Outcome {
        Run,       // open the window (with a trace when options.trace is set)
        Help,      // print Usage() on standard output
        Version,   // print the version
        ListPorts, // print the ports found, one a line
        Error,     // print error and Usage() on standard error, exit 2
    };
    Outcome outcome = Outcome::Run;
    WindowOptions options;
    QString error;
};

// Reads the program's arguments (arguments[0] is the program). Qt's own options (-platform, -style, ...)
// are left for QApplication and count as none of the program's.
[[nodiscard]] WindowCommandLine ParseWindowCommandLine(const QStringList& arguments);

// The usage text, for --help and after an error.
[[nodiscard]] QString WindowUsage();
// "speechcard 0.1": the program's name and the project's version.
[[nodiscard]] QString WindowVersion();
