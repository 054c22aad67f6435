#include "openfilebudget.h"

#include "wording.h"

namespace {

constexpr qint64 ProcessOwn = 64;   // standard streams, the loop's own, the report, the JUnit file
constexpr qint64 PerCard = 5;       // the port, its lock while it opens, its I/O thread's wake-up
constexpr qint64 PerTrace = 3;      // the file and its thread's wake-up
constexpr qint64 PerListening = 10; // the server's socket, the stream's thread and its pipes
constexpr qint64 ForRecords = 16;   // the database and its thread

} // namespace

namespace OpenFileBudget {

qint64 Needed(const Run& run) {
    const qint64 perCard = PerCard + (run.trace ? PerTrace : 0) + (run.listen ? PerListening : 0);
    return ProcessOwn + (run.records ? ForRecords : 0) + perCard * run.cards;
}

std::optional<QString> Refusal(const Run& run, std::optional<qint64> limit) {
    const qint64 needed = Needed(run);
    if (!limit || needed <= *limit) {
        return std::nullopt;
    }
    return QStringLiteral("%1 need about %2 open files, and this process may open only %3 (its limit, "
                          "which ulimit -n shows, already raised as far as the hard limit, ulimit -Hn, "
                          "allows): raise the hard limit, or run fewer cards at once")
        .arg(Wording::Counted(run.cards, QStringLiteral("card"), QStringLiteral("cards")))
        .arg(needed)
        .arg(*limit);
}

} // namespace OpenFileBudget
