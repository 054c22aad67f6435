#pragma once

#include <QByteArray>
#include <QString>

#include "printable.h"

// Where the program's words go: the report on standard output, errors on standard error, each line
// prefixed with the program's name. The program's own streams in the program; the tests run the
// program's logic in their process and read what it said.
class Console {
public:
    virtual ~Console() = default;

    // Bytes of the report, as they are.
    virtual void Out(const QByteArray& bytes) = 0;
    // One line of an error or a notice, without its line break.
    virtual void ErrorLine(const QString& line) = 0;
    // The width plain lines are cut to: the terminal's, or 0 when the report goes to no terminal.
    [[nodiscard]] virtual int Columns() const = 0;
    // True when the texts would be read from a terminal, which is then told how to end them.
    [[nodiscard]] virtual bool InputIsTerminal() const = 0;

    void OutLine(const QString& line) { Out(line.toUtf8() + '\n'); }
    // "speechcard-cli: " and line.
    // Names from outside (ports, sources, files) and the system's messages are in these lines: escaped
    // as texts are, so that nothing reaches the terminal as a command.
    void Error(const QString& line) { ErrorLine(QStringLiteral("speechcard-cli: ") + Printable(line)); }
    // What ends the run before any text: on standard error, and with json as one object on standard
    // output too, so that a script reads one stream. Answers status.
    int Fail(bool json, const QString& kind, const QString& reason, int status);
};

// The process's own standard output and standard error.
class StandardConsole : public Console {
public:
    // Every line is flushed at once: whoever reads the report may be a pipe waiting for each text. Once
    // its reader has gone (`| head -c1`) the report stops, said once on standard error; the run goes on.
    void Out(const QByteArray& bytes) override;
    void ErrorLine(const QString& line) override;
    // COLUMNS when set, else the terminal's window size; 0 when standard output is no terminal.
    [[nodiscard]] int Columns() const override;
    [[nodiscard]] bool InputIsTerminal() const override;

private:
    bool m_readerGone = false;
};
