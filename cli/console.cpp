/*
 * Writes the report to standard output and messages to standard error, and finds the width to
 * which report lines are cut. Fail sends its reason through Error, which escapes and prefixes it
 * before ErrorLine writes it. Out shares one flag between calls: once set it drops later report
 * bytes, while errors still go out.
 */
#include "console.h"

#include "report.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

int Console::Fail(bool json, const QString& kind, const QString& reason, int status) {
    Error(reason);
    if (json) {
        Out(Report::JsonLine(Report::ErrorJson(kind, reason, status)));
    }
    return status;
}

void StandardConsole::Out(const QByteArray& bytes) {
    if (m_readerGone) {
        return;
    }
    // Cleared first, so that an EPIPE seen below comes from this write and not from an earlier
    // call.
    errno = 0;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (std::fflush(stdout) != 0 && errno == EPIPE) {
        m_readerGone = true;
        Error(QStringLiteral("nobody reads standard output any more: the rest of the report is left out; "
                             "the run goes on"));
    }
}

void StandardConsole::ErrorLine(const QString& line) {
    std::fputs((line + '\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

int StandardConsole::Columns() const {
#ifdef Q_OS_UNIX
    if (::isatty(STDOUT_FILENO) != 1) {
        return 0;
    }
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    // COLUMNS unset, not a number, or zero falls through to the window size.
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

bool StandardConsole::InputIsTerminal() const {
#ifdef Q_OS_UNIX
    return ::isatty(STDIN_FILENO) == 1;
#else
    return false;
#endif
}
