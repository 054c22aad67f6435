// The board's parts that decide from outside input alone: the browser's language, a request's period and
// serial, the command line, and how values are written into a page.

#include "boardhtml.h"
#include "boardoptions.h"
#include "boardrequest.h"
#include "boardwording.h"

#include <QTest>
#include <QUrlQuery>

// Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data,
// which fills a table; the test then runs once per row. A new check is therefore usually one more
// row, and renaming one slot of a pair without the other leaves the test without its table.
// Today's date is passed in as a fixed day, so the results do not depend on when the tests run.
class BoardParts : public QObject {
    Q_OBJECT
private slots:
    void Language_data();
    void Language();
    void Period_data();
    void Period();
    void Serial_data();
    void Serial();
    void Escaped_data();
    void Escaped();
    void Percent_data();
    void Percent();
    void CommandLine_data();
    void CommandLine();
};

void BoardParts::Language_data() {
    // The values are wrapped in QByteArray because Qt Test stores a bare literal as a QString,
    // which does not fit this column.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("zh-CN") << QByteArray("zh-CN") << true;
    QTest::newRow("zh-CN first, English after") << QByteArray("zh-CN,zh;q=0.9,en;q=0.8") << true;
    QTest::newRow("English first, Chinese after") << QByteArray("en-US,en;q=0.9,zh-CN;q=0.8") << false;
    // Weight beats position: zh-TW at 0.9 wins over en at 0.5 although en is named first. The
    // region does not matter either, TW counts as Chinese like CN.
    QTest::newRow("Chinese liked more though later") << QByteArray("en;q=0.5,zh-TW;q=0.9") << true;
    QTest::newRow("neither: German") << QByteArray("de-DE,de;q=0.9") << false;
    // German is not a language the board has, so it is passed over and Chinese wins even at 0.5.
    QTest::newRow("German, then Chinese") << QByteArray("de-DE,zh;q=0.5") << true;
    // A weight of 0 means "not acceptable", so even English at 0.1 comes before it.
    QTest::newRow("Chinese refused with q=0") << QByteArray("zh;q=0,en;q=0.1") << false;
    QTest::newRow("upper case tag") << QByteArray("ZH-cn") << true;
    // A weight that is no number must not count as the default of 1, or this row would come out
    // Chinese.
    QTest::newRow("bad weight") << QByteArray("zh;q=abc") << false;
}

void BoardParts::Language() {
    QFETCH(QByteArray, header);
    QFETCH(bool, chinese);
    // The leading :: is needed: inside this class Language names the test slot, which hides the
    // type of the same name. Only Chinese or not is compared, so a row with false does not tell
    // English from a fallback.
    QCOMPARE(LanguageOf(header) == ::Language::Chinese, chinese);
}

// A refused row leaves from, to and station empty and gives a piece of the expected message; an
// accepted row leaves error empty. Where a date defaults to today, the row expects 2027-01-04, the
// day Period() passes in.
void BoardParts::Period_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("from"); // empty: refused
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing: today") << ""
                                    << "2027-01-04"
                                    << "2027-01-04"
                                    << ""
                                    << "";
    QTest::newRow("one day") << "from=2026-12-21"
                             << "2026-12-21"
                             << "2026-12-21"
                             << ""
                             << "";
    // One date given alone stands for both ends, whichever of the two it is.
    QTest::newRow("to alone") << "to=2026-12-21"
                              << "2026-12-21"
                              << "2026-12-21"
                              << ""
                              << "";
    QTest::newRow("a week at a station") << "from=2026-12-21&to=2026-12-27&station=A%201"
                                         << "2026-12-21"
                                         << "2026-12-27"
                                         << "A 1"
                                         << "";
    // A form sent with its fields left blank still names them, so an empty value has to count as
    // not given rather than as a bad date.
    QTest::newRow("blank form fields") << "from=&to=&station="
                                       << "2027-01-04"
                                       << "2027-01-04"
                                       << ""
                                       << "";
    QTest::newRow("leap day") << "from=2024-02-29"
                              << "2024-02-29"
                              << "2024-02-29"
                              << ""
                              << "";
    // 2026 is no leap year, so the day is refused and not moved on to 1 March. The row above has
    // the same day in 2024, where it exists.
    QTest::newRow("no such day") << "from=2026-02-29"
                                 << ""
                                 << ""
                                 << ""
                                 << "from must be a date";
    QTest::newRow("month 13") << "to=2026-13-01"
                              << ""
                              << ""
                              << ""
                              << "to must be a date";
    // Month and day need both digits: 2026-1-1 is refused although its meaning is clear.
    QTest::newRow("short date") << "from=2026-1-1"
                                << ""
                                << ""
                                << ""
                                << "from must be a date";
    QTest::newRow("backwards") << "from=2026-12-22&to=2026-12-21"
                               << ""
                               << ""
                               << ""
                               << "from comes after to";
    // Both ends count. 1 January 2026 to 1 January 2027 is 365 days apart and so 366 days long,
    // the longest period taken; the next row ends one day later and is refused.
    QTest::newRow("366 days is the most") << "from=2026-01-01&to=2027-01-01"
                                          << "2026-01-01"
                                          << "2027-01-01"
                                          << ""
                                          << "";
    QTest::newRow("367 days") << "from=2026-01-01&to=2027-01-02"
                              << ""
                              << ""
                              << ""
                              << "longer than 366 days";
    QTest::newRow("unknown parameter") << "colour=red"
                                       << ""
                                       << ""
                                       << ""
                                       << "unknown parameter colour";
    // The two values differ, so taking either one would silently drop the other.
    QTest::newRow("twice") << "from=2026-12-21&from=2026-12-22"
                           << ""
                           << ""
                           << ""
                           << "more than once";
    // 201 characters, one more than the limit.
    QTest::newRow("long station") << "station=" + QString(201, u'x') << ""
                                  << ""
                                  << ""
                                  << "longer than 200";
    // %0A is an encoded line feed, so the check has to look at the decoded station.
    QTest::newRow("control in station") << "station=A%0AB"
                                        << ""
                                        << ""
                                        << ""
                                        << "control characters";
}

void BoardParts::Period() {
    QFETCH(QString, query);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, station);
    QFETCH(QString, error);
    const BoardRequest::PeriodParse parse = BoardRequest::PeriodOf(QUrlQuery(query), QDate(2027, 1, 4));
    // An accepted period has a first day in every row, so an empty from can mark the refused ones.
    if (from.isEmpty()) {
        QVERIFY(!parse.period);
        QVERIFY2(parse.error.contains(error), qPrintable(parse.error));
        return;
    }
    // A failed QVERIFY2 leaves the function, so the lines below do not reach into an empty period.
    QVERIFY2(parse.period, qPrintable(parse.error));
    QCOMPARE(parse.period->from.toString(Qt::ISODate), from);
    QCOMPARE(parse.period->to.toString(Qt::ISODate), to);
    // A station that is absent and one that is empty compare alike here.
    QCOMPARE(parse.period->station.value_or(QString()), station);
}

void BoardParts::Serial_data() {
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("serial"); // empty: refused
    QTest::newRow("plain") << "SN-0042"
                           << "SN-0042";
    // The encoded slash belongs to the serial and comes back as a plain one.
    QTest::newRow("slash inside") << "A%2FB"
                                  << "A/B";
    QTest::newRow("Chinese") << "%E5%8D%A1-1"
                             << "卡-1";
    // Markup is no reason to refuse a serial. It comes back unescaped, so whatever writes it into
    // a page has to escape it.
    QTest::newRow("markup") << "%3Cscript%3E"
                            << "<script>";
    QTest::newRow("empty") << ""
                           << "";
    // The bytes FF and FE occur in no UTF-8 text.
    QTest::newRow("not UTF-8") << "%FF%FE"
                               << "";
    QTest::newRow("control") << "A%00B"
                             << "";
}

void BoardParts::Serial() {
    QFETCH(QString, encoded);
    QFETCH(QString, serial);
    QString error;
    const std::optional<QString> got = BoardRequest::SerialOf(encoded, &error);
    QCOMPARE(got.value_or(QString()), serial);
    // A message is set exactly when the serial is refused: one that is taken must leave error
    // empty.
    QCOMPARE(error.isEmpty(), !serial.isEmpty());
    if (got) {
        // A link the board writes leads back to the same card.
        QCOMPARE(BoardRequest::SerialOf(BoardRequest::EncodedSerial(*got), &error), got);
    }
}

void BoardParts::Escaped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::newRow("script") << "<script>alert(1)</script>"
                            << "&lt;script&gt;alert(1)&lt;/script&gt;";
    // Both kinds of quote are replaced, so a value cannot end the attribute it stands in,
    // whichever quote encloses it.
    QTest::newRow("attribute breakout") << "\" onerror='x'"
                                        << "&quot; onerror=&#39;x&#39;";
    // Text that already looks like an entity is escaped again, so the page shows the same
    // characters the text held.
    QTest::newRow("ampersand") << "a&amp;b"
                               << "a&amp;amp;b";
    QTest::newRow("escape character") << "\x1b[31m"
                                      << "\\x1b[31m";
    QTest::newRow("Chinese stays") << "欢迎使用"
                                   << "欢迎使用";
}

void BoardParts::Escaped() {
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(BoardHtml::Escaped(text), html);
}

void BoardParts::Percent_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    QTest::newRow("two thirds") << 2.0 / 3 << "66.7%";
    QTest::newRow("one third") << 1.0 / 3 << "33.3%";
    QTest::newRow("all") << 1.0 << "100.0%";
    QTest::newRow("none") << 0.0 << "0.0%";
    // 99.951 lies just above 99.95, the midpoint between 99.9 and 100.0, so a share slightly below
    // one still reads as 100.0%.
    QTest::newRow("rounds half up") << 0.99951 << "100.0%";
}

void BoardParts::Percent() {
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(BoardHtml::Percent(fraction), text);
}

void BoardParts::CommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: taken
    QTest::newRow("record alone") << QStringList{"--record", "r.db"} << "";
    QTest::newRow("no record") << QStringList{} << "--record TARGET is needed";
    // An accepted form of target apart from the password in it, which is what the message has to
    // name.
    QTest::newRow("a password in the address")
        << QStringList{"--record", "postgresql://line:secret@db/line"} << "password";
    // Port 0 is valid and leaves the choice of a free port to the system.
    QTest::newRow("free port on every address")
        << QStringList{"--record", "r.db", "--http", "0.0.0.0:0"} << "";
    // The brackets keep the colons of the address apart from the one before the port.
    QTest::newRow("IPv6") << QStringList{"--record", "r.db", "--http", "[::1]:8080"} << "";
    QTest::newRow("no port") << QStringList{"--record", "r.db", "--http", "127.0.0.1"} << "ADDRESS:PORT";
    // 65535 is the highest port, so this is the first number refused.
    QTest::newRow("port too large") << QStringList{"--record", "r.db", "--http", "127.0.0.1:65536"}
                                    << "0 to 65535";
    // The port is fine; the host is refused because it is a name and not a numeric address.
    QTest::newRow("a name for an address")
        << QStringList{"--record", "r.db", "--http", "board.example:80"} << "no IP address";
    QTest::newRow("print with a period")
        << QStringList{"--record",   "r.db", "--print",    "--csv",     "--from",
                       "2026-12-21", "--to", "2026-12-22", "--station", "A"}
        << "";
    QTest::newRow("csv without print")
        << QStringList{"--record", "r.db", "--csv"} << "--csv goes with --print";
    QTest::newRow("from without print")
        << QStringList{"--record", "r.db", "--from", "2026-12-21"} << "--from goes with --print";
    QTest::newRow("bad date") << QStringList{"--record", "r.db", "--print", "--from", "21.12.2026"}
                              << "YYYY-MM-DD";
    QTest::newRow("print and http") << QStringList{"--record", "r.db", "--print", "--http", "127.0.0.1:1"}
                                    << "exclude each other";
    QTest::newRow("twice") << QStringList{"--record", "a.db", "--record", "b.db"} << "more than once";
    QTest::newRow("stray argument") << QStringList{"--record", "r.db", "extra"} << "unexpected argument";
}

void BoardParts::CommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // The program's name goes first, as in QCoreApplication::arguments(), which main passes on;
    // the rows hold only what follows it.
    const BoardCommandLine parsed =
        ParseBoardCommandLine(QStringList{QStringLiteral("speechcard-board")} + arguments, QDate(2027, 1, 4));
    if (error.isEmpty()) {
        QVERIFY2(parsed.outcome == BoardCommandLine::Outcome::Run, qPrintable(parsed.error));
    } else {
        QVERIFY(parsed.outcome == BoardCommandLine::Outcome::Error);
        // Rows give a fragment of the message, so its wording may change around that fragment.
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
    }
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(BoardParts)
#include "tst_boardparts.moc"
