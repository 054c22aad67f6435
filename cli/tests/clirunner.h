#pragma once

// speechcard-cli run either way: in the test's own process through the program's library, which is the
// usual way (the same logic, no program to start), or as a child process where a case needs one (a
// signal sent to it, its standard input). Both answer the same questions once the run has ended.

#include "clifixture.h"
#include "cliprogram.h"
#include "console.h"
#include "steadyclock.h"

#include <QCoreApplication>

#include <memory>

// What the program says, kept for the test to read.
class CapturedConsole : public Console {
public:
    void Out(const QByteArray& bytes) override { output += bytes; }
    void ErrorLine(const QString& line) override { errors += line.toUtf8() + '\n'; }
    [[nodiscard]] int Columns() const override { return 0; }
    [[nodiscard]] bool InputIsTerminal() const override { return false; }
    QByteArray output;
    QByteArray errors;
};

class CliRunner {
public:
    explicit CliRunner(bool inProcess) : m_inProcess(inProcess) {
        if (!inProcess) {
            m_process = std::make_unique<CliProcess>();
        }
    }

    // In the process: runs the program to its end here, the far end served by the same event loop; it
    // reads no standard input. As a child: starts it (see CliProcess::Start).
    bool Start(const QStringList& arguments, const QByteArray& input = QByteArray()) {
        if (m_process) {
            return m_process->Start(arguments, input);
        }
        if (!input.isNull()) {
            return false;
        }
        const SteadyClock clock;
        m_exitCode =
            CliProgram::Run(QStringList{QStringLiteral("speechcard-cli")} + arguments, m_console, clock);
        return true;
    }
    bool WaitFinished() { return m_process ? m_process->WaitFinished() : true; }
    [[nodiscard]] bool InProcess() const { return m_inProcess; }
    // The child's; 0 in the process.
    [[nodiscard]] qint64 Pid() const { return m_process ? m_process->Pid() : 0; }
    [[nodiscard]] int ExitCode() const { return m_process ? m_process->ExitCode() : m_exitCode; }
    QByteArray Output() { return m_process ? m_process->Output() : m_console.output; }
    QByteArray Errors() { return m_process ? m_process->Errors() : m_console.errors; }
    QStringList OutputLines() { return LinesOf(Output()); }
    QList<QJsonObject> JsonLines() { return JsonObjectsOf(Output()); }

private:
    const bool m_inProcess;
    std::unique_ptr<CliProcess> m_process;
    CapturedConsole m_console;
    int m_exitCode = -1;
};
