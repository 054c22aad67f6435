// The statements the board runs for an overview or a card, with their values written in, one a line: what
// bench_board.py hands to sqlite3 and psql, so that the floor is the same queries on the same data.
//   board_queries sqlite|postgres overview FROM TO
//   board_queries sqlite|postgres card SERIAL

#include "readerqueries.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fputs("board_queries sqlite|postgres overview FROM TO | card SERIAL\n", stderr);
        return 2;
    }
    const bool postgres = arguments.at(1) == QLatin1String("postgres");
    QList<ReaderQueries::Statement> statements;
    if (arguments.at(2) == QLatin1String("card")) {
        statements << ReaderQueries::Card(arguments.at(3));
    } else {
        const QDate from = QDate::fromString(arguments.at(3), Qt::ISODate);
        const QDate to = arguments.size() > 4 ? QDate::fromString(arguments.at(4), Qt::ISODate) : from;
        statements = ReaderQueries::Overview(postgres, RecordPeriod{from, to, std::nullopt});
    }
    for (const ReaderQueries::Statement& statement : statements) {
        std::printf("%s;\n", ReaderQueries::Inlined(statement).toUtf8().constData());
    }
    return 0;
}
