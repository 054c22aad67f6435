// speechcard-cli driving many cards at once, as a production station runs it: eight emulated cards on
// pseudo-terminals (one silent, one hanging up), each paced on its own; one card's fault leaving the
// others alone; --fail-fast; Ctrl-C; the JUnit report read back with an XML parser; the records read back
// from SQLite and from a PostgreSQL server this test starts and stops in the middle of a run.

#include "clifixture.h"
#include "postgresserver.h"
#include "sqliterows.h"
#include "tracefile.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>

// QTest's data columns carry values by meta-type; declaring CardOptions lets a whole
// QList<CardOptions> stand in the "cards" column of cards_data().
Q_DECLARE_METATYPE(CardOptions)

namespace {

// Starts from QuickCard(), so a row names nothing but what differs from it. The change is a plain
// function pointer, so a lambda given here must capture nothing.
CardOptions Card(void (*change)(CardOptions&)) {
    CardOptions options = QuickCard();
    change(options);
    return options;
}

// The outcome lists in cards_data() have one entry for each of these, in this order, and the JUnit
// names number them from 1. Adding a text here means lengthening each of those expectations.
const QStringList Three{QStringLiteral("你好"), QStringLiteral("再见"), QStringLiteral("谢谢")};

// A card's place in the row of far ends, or a port that does not exist.
struct Station {
    // Held by pointer so that a FarEnd keeps its address while the vector grows. The index is the
    // card's identity in the tests: it pairs a far end with its port, its expected outcomes and
    // its reason for stopping.
    std::vector<std::unique_ptr<FarEnd>> cards;
    QTemporaryDir dir;

    // Adds the far ends in the order of the options and gives up at the first that is not ready,
    // so callers wrap it in QVERIFY. An empty list succeeds and leaves no cards.
    bool Plug(const QList<CardOptions>& options) {
        for (const CardOptions& card : options) {
            cards.push_back(std::make_unique<FarEnd>(card));
            if (!cards.back()->IsReady()) {
                return false;
            }
        }
        return true;
    }
    // Nothing creates this name in the private folder, so opening it fails. A test that needs
    // several such ports adds a number to it.
    [[nodiscard]] QString Missing() const { return dir.filePath(QStringLiteral("no-such-card")); }
    [[nodiscard]] QStringList PortArguments() const {
        QStringList arguments;
        for (const auto& card : cards) {
            arguments << QStringLiteral("--port") << card->Port();
        }
        return arguments;
    }
};

// The JSON lines by port: texts' outcomes in order, and the card's summary.
struct ByPort {
    // Read back with at(), which throws for a port that had no line at all, so a card left out of
    // the report cannot pass unnoticed.
    std::map<QString, QStringList> outcomes;
    // Holds the sent texts alone, so it can be shorter than the outcomes, and a card with nothing
    // sent has no entry here.
    std::map<QString, QList<qint64>> sentMs;
    std::map<QString, QJsonObject> summaries;
    // A list rather than a single object, so that a second total line would show up in the count.
    QList<QJsonObject> totals;
    QStringList order; // "port outcome" in the order the lines came
    // Also turned false by a line whose type is none of text, summary and total, so one check
    // covers both the port key and the known types.
    bool allNamePorts = true;
};

ByPort Sort(const QList<QJsonObject>& objects) {
    ByPort by;
    for (const QJsonObject& object : objects) {
        const QString type = object.value(QStringLiteral("type")).toString();
        const QString port = object.value(QStringLiteral("port")).toString();
        // Asks for the key, not for a value: the total line belongs to no card and carries a null
        // port, which still counts as naming it.
        if (!object.contains(QStringLiteral("port"))) {
            by.allNamePorts = false;
        }
        if (type == QLatin1String("text")) {
            const QString outcome = object.value(QStringLiteral("outcome")).toString();
            by.outcomes[port] << outcome;
            by.order << port + u' ' + outcome;
            // A null would convert to 0 and look like a jump back in time: after a text sent at
            // 5000 the step would be -5000, and CheckPacing() would fail on it.
            if (!object.value(QStringLiteral("sent_ms")).isNull()) {
                by.sentMs[port] << qint64(object.value(QStringLiteral("sent_ms")).toDouble());
            }
        } else if (type == QLatin1String("summary")) {
            by.summaries[port] = object;
        } else if (type == QLatin1String("total")) {
            by.totals << object;
        } else {
            by.allNamePorts = false;
        }
    }
    return by;
}

// Each card as the window paces one: a second at least between its frames by the program's own clock,
// not much less at the far end, and every frame after an exact "O".
void CheckPacing(const FarEnd& card, const QList<qint64>& sentMs) {
    // Starting at 1 compares each time with the one before it; a list of none or one has no pair
    // and passes.
    for (qsizetype i = 1; i < sentMs.size(); ++i) {
        QVERIFY2(sentMs[i] - sentMs[i - 1] >= 1000, qPrintable(QString::number(sentMs[i] - sentMs[i - 1])));
    }
    const QList<FarEnd::Event> frames = card.Frames();
    for (qsizetype i = 1; i < frames.size(); ++i) {
        // The far end notes when a frame arrives, which can lag behind its sending. With one frame
        // noticed 300 ms late and the next on time, a true second reads as 700 ms, hence a bound
        // of 600 here against 1000 above.
        const qint64 gap = frames[i].ms - frames[i - 1].ms;
        QVERIFY2(gap >= 600, qPrintable(QStringLiteral("frames %1 ms apart at the card").arg(gap)));
    }
    // Set to "O" beforehand because the first frame has no reply in front of it and must pass.
    QByteArray lastReply = "O";
    for (const FarEnd::Event& event : card.Events()) {
        if (event.frame) {
            QCOMPARE(lastReply, QByteArray("O"));
        } else {
            lastReply = event.bytes;
        }
    }
}

} // namespace

// QTest calls a slot once for each row that its _data partner adds. Each test builds its own
// Station and its own process, so no state passes from one test to the next.
class CliStationTest : public QObject {
    Q_OBJECT
private slots:
    void cards_data();
    void cards();
    void portsThatStopTheRun_data();
    void portsThatStopTheRun();
    void plainLinesNameTheirPort();
    void namesAreEscaped();
    void openFileLimit_data();
    void openFileLimit();
    void narrowTerminalKeepsTheReason();
    void junitReport();
    void records_data();
    void records();
    void recordsUnreachableAtStart_data();
    void recordsUnreachableAtStart();
    void postgresStoppedInTheMiddle();
};

// The per-card lists follow the order of the ports, with the missing port, where there is one, as
// the last entry. That order is what cards() indexes by.
void CliStationTest::cards_data() {
    QTest::addColumn<QList<CardOptions>>("cards");
    QTest::addColumn<bool>("missingPort"); // one more port that does not exist, last
    QTest::addColumn<bool>("portsFile");   // the ports in a --ports file rather than --port
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signalAtFirstFrame");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QList<QStringList>>("outcomes"); // per card; empty for "checked below"
    QTest::addColumn<QStringList>("stopped");         // per card

    const CardOptions quick = QuickCard();
    const CardOptions silent = Card([](CardOptions& o) { o.silent = true; });
    const CardOptions hangup = Card([](CardOptions& o) { o.hangupAfter = 2; });
    // At a second for each byte, a two-character text of four bytes takes four seconds to speak,
    // which leaves time for a signal or another card's failure to arrive in the middle of it.
    const CardOptions slow = Card([](CardOptions& o) { o.msPerByte = 1000; });
    const QStringList spoken{"spoken", "spoken", "spoken"};

    // The silent card's ten seconds pass long after the others are done: had it held them up, their
    // lines would come after its time-out.
    QTest::newRow("eight cards, one silent, one hanging up")
        << QList<CardOptions>{quick, quick, quick, silent, quick, hangup, quick, quick} << false << true
        << QStringList{"--timeout", "10000"} << 0 << 1
        << QList<QStringList>{spoken, spoken,
                              spoken, {"timeout", "not-sent", "not-sent"},
                              spoken, {"spoken", "line-lost", "not-sent"},
                              spoken, spoken}
        << QStringList{"finished", "finished",  "finished", "timeout",
                       "finished", "line-lost", "finished", "finished"};
    // The status is 3 although both cards that opened speak everything: a port that could not be
    // opened decides the result even when the rest of the run goes well.
    QTest::newRow("one port cannot be opened, the others go on")
        << QList<CardOptions>{quick, quick} << true << false << QStringList() << 0 << 3
        << QList<QStringList>{spoken, spoken, {"not-sent", "not-sent", "not-sent"}}
        << QStringList{"finished", "finished", "open-failed"};
    // The hang-up comes at the third frame, two seconds in, while the slow cards still speak their first
    // text (four seconds).
    QTest::newRow("fail-fast stops every card at the first failure")
        << QList<CardOptions>{slow, Card([](CardOptions& o) { o.hangupAfter = 3; }), slow} << false << false
        << QStringList{"--fail-fast"} << 0 << 1
        << QList<QStringList>{{"interrupted", "not-sent", "not-sent"},
                              {"spoken", "spoken", "line-lost"},
                              {"interrupted", "not-sent", "not-sent"}}
        << QStringList{"fail-fast", "fail-fast", "fail-fast"};
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by that signal.
    // The text being spoken counts as interrupted and the two behind it as not sent.
    QTest::newRow("Ctrl-C ends every card with every text reported")
        << QList<CardOptions>{slow, slow, slow} << false << false << QStringList() << SIGINT << 130
        << QList<QStringList>{{"interrupted", "not-sent", "not-sent"},
                              {"interrupted", "not-sent", "not-sent"},
                              {"interrupted", "not-sent", "not-sent"}}
        << QStringList{"signal", "signal", "signal"};
}

// Plugs in the cards, hands their ports over by file or by option, runs the program to its end,
// then compares its JSON lines with what the far ends saw. Neither side is taken on its own word:
// outcomes, pacing and frame counts have to agree.
void CliStationTest::cards() {
    QFETCH(QList<CardOptions>, cards);
    QFETCH(bool, missingPort);
    QFETCH(bool, portsFile);
    QFETCH(QStringList, arguments);
    QFETCH(int, signalAtFirstFrame);
    QFETCH(int, exitStatus);
    QFETCH(QList<QStringList>, outcomes);
    QFETCH(QStringList, stopped);

    Station station;
    QVERIFY(station.Plug(cards));
    QStringList ports;
    for (const auto& card : station.cards) {
        ports << card->Port();
    }
    // Added last, so that the indexes of the real cards stay the same in ports and in
    // station.cards.
    if (missingPort) {
        ports << station.Missing();
    }
    // The file has a comment line, an empty line, indented names and comments after the names, so
    // these rows also show that none of that is taken as part of a port.
    if (portsFile) {
        QFile file(station.dir.filePath(QStringLiteral("ports")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# the station's adapters, left to right\n\n");
        for (const QString& port : ports) {
            file.write("  " + QFile::encodeName(port) + "  # a card\n");
        }
        // Closed before the program starts, so that everything written is in the file and not in a
        // buffer.
        file.close();
        arguments << QStringLiteral("--ports") << file.fileName();
    } else {
        for (const QString& port : ports) {
            arguments << QStringLiteral("--port") << port;
        }
    }
    CliProcess cli;
    // The signal once every card has its first frame: each then waits for its "O".
    int firstFrames = 0;
    // The callbacks are set before Start(), so no first frame can come too early to be counted.
    if (signalAtFirstFrame != 0) {
        for (const auto& card : station.cards) {
            // The process does not exist yet at this point; the lambda holds cli by reference and
            // asks for its Pid() only when the signal is due.
            card->onFirstFrame = [&cli, &firstFrames, &station, signalAtFirstFrame] {
                // Equality rather than "at least" sends the signal once: with three cards, the
                // third first frame sends it.
                if (++firstFrames == int(station.cards.size())) {
                    ::kill(pid_t(cli.Pid()), signalAtFirstFrame);
                }
            };
        }
    }
    QVERIFY(cli.Start(QStringList{"--json"} + arguments + Three));
    QVERIFY2(cli.WaitFinished(), cli.Output().constData());
    // Lets the far ends take in whatever is still on its way before their frames are counted.
    QTest::qWait(200);

    QCOMPARE(cli.ExitCode(), exitStatus);
    const ByPort by = Sort(cli.JsonLines());
    QVERIFY2(by.allNamePorts, cli.Output().constData());
    for (qsizetype card = 0; card < ports.size(); ++card) {
        const QString& port = ports.at(card);
        // For the port that could not be opened the report still has to give all three texts, each
        // as not sent.
        QCOMPARE(by.outcomes.at(port), outcomes.at(card));
        QCOMPARE(by.summaries.at(port).value("stopped").toString(), stopped.at(card));
        QCOMPARE(by.summaries.at(port).value("texts").toInt(), Three.size());
        // The missing port has no far end, so for it the checks stop at the report.
        if (card < qsizetype(station.cards.size())) {
            const FarEnd& farEnd = *station.cards.at(size_t(card));
            CheckPacing(farEnd, by.sentMs.count(port) ? by.sentMs.at(port) : QList<qint64>());
            // A failed QVERIFY2 or QCOMPARE inside CheckPacing() returns from that helper alone;
            // without this the test would carry on after the failure.
            if (QTest::currentTestFailed()) {
                return;
            }
            // Every frame the card took is a text the report says was sent.
            const qsizetype sent = outcomes.at(card).count(QStringLiteral("spoken")) +
                                   outcomes.at(card).count(QStringLiteral("timeout")) +
                                   outcomes.at(card).count(QStringLiteral("line-lost")) +
                                   outcomes.at(card).count(QStringLiteral("interrupted"));
            // A text that was not sent must have left no frame. The card that hangs up after two
            // has "spoken", "line-lost", "not-sent", which makes 1 + 1 = 2 frames.
            QCOMPARE(farEnd.Frames().size(), sent);
        }
    }
    QCOMPARE(by.totals.size(), 1);
    const QJsonObject total = by.totals.constFirst();
    QCOMPARE(total.value("cards").toInt(), ports.size());
    // Texts of a port that never opened count as well: two cards and a missing port give 3 * 3 =
    // 9.
    QCOMPARE(total.value("texts").toInt(), ports.size() * Three.size());
    QCOMPARE(total.value("exit_status").toInt(), exitStatus);
    // The key itself has to be there, which allNamePorts has checked already; its value has to be
    // null.
    QVERIFY(total.value("port").isNull());
    // One line for each text of each port, so a text reported twice or dropped changes this count.
    QCOMPARE(by.order.size(), ports.size() * Three.size());

    if (QTest::currentDataTag() == QLatin1String("eight cards, one silent, one hanging up")) {
        const QString silentPort = ports.at(3);
        // If that line were absent the index would be -1, and no position is less than that, so
        // the comparisons below would fail rather than pass by accident.
        const qsizetype silentTimeout = by.order.indexOf(silentPort + QStringLiteral(" timeout"));
        for (qsizetype card = 0; card < ports.size(); ++card) {
            if (outcomes.at(card) == QStringList{"spoken", "spoken", "spoken"}) {
                // Looks at the last spoken line of each card that finished: if even that one
                // precedes the time-out, the silent card held up none of them.
                QVERIFY2(by.order.lastIndexOf(ports.at(card) + QStringLiteral(" spoken")) < silentTimeout,
                         qPrintable(by.order.join(u'\n')));
            }
        }
    }
    if (missingPort) {
        // The failure has to be named in both places, on standard error for a person and in the
        // summary's stop_reason for a program reading the JSON.
        QVERIFY(cli.Errors().contains("cannot open the port " + QFile::encodeName(station.Missing())));
        QVERIFY(
            by.summaries.at(station.Missing()).value("stop_reason").toString().contains(station.Missing()));
    }
}

void CliStationTest::portsThatStopTheRun_data() {
    QTest::addColumn<int>("goodCards");
    QTest::addColumn<int>("missingPorts");
    QTest::addColumn<QStringList>("arguments");

    // No good card is left to go on with, so the run ends before it begins even without
    // --fail-fast.
    QTest::newRow("every port missing") << 0 << 2 << QStringList();
    // The same mix of ports as in the row of cards() where the others go on; --fail-fast is what
    // turns the missing port into a reason to send nothing.
    QTest::newRow("fail-fast with one port missing") << 2 << 1 << QStringList{"--fail-fast"};
}

// Nothing goes to any card; each port that could not be opened is one JSON error object.
void CliStationTest::portsThatStopTheRun() {
    QFETCH(int, goodCards);
    QFETCH(int, missingPorts);
    QFETCH(QStringList, arguments);
    Station station;
    QVERIFY(station.Plug(QList<CardOptions>(goodCards, QuickCard())));
    QStringList missing;
    for (int i = 0; i < missingPorts; ++i) {
        // The number makes the names distinct, so that the comparison of named with missing also
        // checks the order of the errors.
        missing << station.Missing() + QString::number(i);
        arguments << QStringLiteral("--port") << missing.constLast();
    }
    CliProcess cli;
    QVERIFY(cli.Start(station.PortArguments() + arguments + QStringList{"--json"} + Three));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 3);
    QStringList named;
    // Each line of the output must be an error object, so a text, summary or total line fails the
    // test.
    for (const QJsonObject& object : cli.JsonLines()) {
        QCOMPARE(object.value("type").toString(), QStringLiteral("error"));
        QCOMPARE(object.value("kind").toString(), QStringLiteral("port"));
        QCOMPARE(object.value("exit_status").toInt(), 3);
        named << object.value("port").toString();
    }
    QCOMPARE(named, missing);
    // A frame written just before the exit would still be on its way; waiting first makes the
    // count of zero mean something.
    QTest::qWait(200);
    for (const auto& card : station.cards) {
        QCOMPARE(card->Frames().size(), 0);
    }
}

void CliStationTest::plainLinesNameTheirPort() {
    Station station;
    QVERIFY(station.Plug({QuickCard(), QuickCard()}));
    CliProcess cli;
    // The name is a stem: with two ports the program writes trace.1 and trace.2.
    const QString trace = station.dir.filePath(QStringLiteral("trace"));
    QVERIFY(cli.Start(station.PortArguments() + QStringList{"--trace", trace, "你好"}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 0);
    // Each card's trace in a file of its own, in the order the ports were given.
    for (int card = 0; card < 2; ++card) {
        const QString path = trace + u'.' + QString::number(card + 1);
        const std::optional<QByteArray> text = TraceFile::Read(path);
        QVERIFY2(text, qPrintable(path));
        QVERIFY(text->contains(QFile::encodeName(station.cards[size_t(card)]->Port())));
        // With card at 0 or 1, 1 - card is the other one. Its port must not appear, or the two
        // traces would be mixed.
        QVERIFY(!text->contains(QFile::encodeName(station.cards[size_t(1 - card)]->Port())));
    }
    const QStringList lines = cli.OutputLines();
    QCOMPARE(lines.size(), 5); // a text and a summary per card, then the total
    // The cards run side by side, so the order of their lines is not fixed; a line may begin with
    // either port.
    for (const QString& line : lines.first(4)) {
        QVERIFY2(line.startsWith(station.cards[0]->Port() + ": ") ||
                     line.startsWith(station.cards[1]->Port() + ": "),
                 qPrintable(line));
    }
    QVERIFY2(lines.constLast().startsWith(QStringLiteral("total: 2 cards, 2 passed; 2 texts, 2 spoken")),
             qPrintable(lines.constLast()));
}

// Port names come from a ports file anyone may have written: one holding ESC and BEL sequences reaches the
// report's prefix, the summary and standard error escaped, as a text does.
void CliStationTest::namesAreEscaped() {
    Station station;
    QVERIFY(station.Plug({QuickCard(), QuickCard()}));
    const QString hostile = station.dir.filePath(QStringLiteral("card\x1b]0;owned\x07\x1b[31m"));
    // The link leads to a working card, so the port with the odd name opens and runs like any
    // other, and its name reaches the text line and the summary as well as the errors.
    QVERIFY(QFile::link(station.cards[0]->Port(), hostile));
    const QString missing = station.dir.filePath(QStringLiteral("gone\x1b[2J"));
    QFile ports(station.dir.filePath(QStringLiteral("ports")));
    QVERIFY(ports.open(QIODevice::WriteOnly));
    ports.write(QFile::encodeName(hostile) + '\n' + QFile::encodeName(station.cards[1]->Port()) + '\n' +
                QFile::encodeName(missing) + '\n');
    // The names must be on disk before the program reads them.
    ports.close();
    CliProcess cli;
    QVERIFY(cli.Start({QStringLiteral("--ports"), ports.fileName(), QStringLiteral("你好")}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 3); // the missing one, after the others' run
    // Both streams are searched together: a raw ESC or BEL byte in either would act on the
    // terminal of whoever reads it.
    const QByteArray seen = cli.Output() + cli.Errors();
    QVERIFY2(!seen.contains('\x1b') && !seen.contains('\x07'), seen.constData());
    // The doubled backslashes make the expected text hold the four visible characters \x1b where
    // the file name holds one control byte.
    const QByteArray shown = QFile::encodeName(station.dir.path()) + "/card\\x1b]0;owned\\x07\\x1b[31m";
    QVERIFY2(cli.Output().count(shown + ": ") == 2, seen.constData()); // its text and its summary
    QVERIFY2(cli.Output().contains("port " + shown), seen.constData());
    QVERIFY2(cli.Errors().contains("gone\\x1b[2J"), seen.constData());
}

// Forty cards under a limit of 64 open files: the soft limit is raised to the hard one, and where even
// that cannot hold them the run is refused before anything is opened: no frame, no lock, no folder.
void CliStationTest::openFileLimit_data() {
    QTest::addColumn<QString>("limit"); // prlimit's SOFT:HARD
    QTest::addColumn<int>("exitCode");
    QTest::newRow("hard limit 64") << QStringLiteral("64:64") << 3;
    QTest::newRow("soft limit 64, hard 4096") << QStringLiteral("64:4096") << 0;
}

// Starts the program through prlimit, which sets the limit and then runs it, so the limit binds
// the program alone; this process needs its own descriptors for forty far ends.
void CliStationTest::openFileLimit() {
    QFETCH(QString, limit);
    QFETCH(int, exitCode);
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty()) {
        QSKIP("prlimit (util-linux) is not installed");
    }
    Station station;
    QVERIFY(station.Plug(QList<CardOptions>(40, QuickCard())));
    QTemporaryDir tmp; // the program's own temporary folder: what it leaves there is seen
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmp.path());
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral("prlimit"),
              QStringList{QStringLiteral("--nofile=%1").arg(limit), QStringLiteral("--"),
                          QStringLiteral(CLI_PROGRAM), QStringLiteral("--json")} +
                  station.PortArguments() + QStringList{QStringLiteral("你好")});
    // The cards answer on this thread's loop: it runs while the program does.
    QVERIFY(QTest::qWaitFor([&cli] { return cli.state() == QProcess::NotRunning; }, 120000));
    const QByteArray output = cli.readAllStandardOutput();
    const QByteArray seen = output + cli.readAllStandardError();
    // prlimit gives way to the program it starts, so this is the program's own exit code.
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == exitCode, seen.constData());
    QTest::qWait(200); // anything written would have reached the cards by now
    // Counts cards that got a frame, not frames, so the result is 0 for a refused run and 40 for a
    // complete one.
    int framed = 0;
    for (const auto& card : station.cards) {
        framed += card->Frames().isEmpty() ? 0 : 1;
    }
    // Holds for both rows: a finished run has to clear its temporary folder just as a refused one
    // must not fill it.
    QVERIFY2(QDir(tmp.path()).isEmpty(), seen.constData());
    if (exitCode == 0) {
        QCOMPARE(framed, 40);
        return;
    }
    QCOMPARE(framed, 0);
    // Trimmed first, because the newline at the end would otherwise give an empty second entry.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject error = QJsonDocument::fromJson(lines.constFirst()).object();
    QCOMPARE(error.value("kind").toString(), QStringLiteral("open-files"));
    QCOMPARE(error.value("exit_status").toInt(), 3);
    QVERIFY2(error.value("reason").toString().contains(QStringLiteral("only 64")), seen.constData());
    QVERIFY2(error.value("reason").toString().contains(QStringLiteral("ulimit -n")), seen.constData());
    // A lock file is named after the private folder it was taken through, in the program's TMPDIR.
    const QString mangled = QString(tmp.path()).replace(u'/', u'_');
    QVERIFY(QDir(QStringLiteral("/run/lock")).entryList({QStringLiteral("*%1*").arg(mangled)}).isEmpty());
}

// On an 80-column terminal a long port name leaves no room: the text is cut, never the outcome's reason.
void CliStationTest::narrowTerminalKeepsTheReason() {
    Station station;
    QVERIFY(station.Plug({QuickCard(), Card([](CardOptions& o) { o.silent = true; })}));
    // The name alone is 60 characters and the folder's path comes before it, so fewer than 20 of
    // the 80 columns are left for the rest of the line.
    const QString longName = station.dir.filePath(QString(60, u'p'));
    QVERIFY(QFile::link(station.cards[1]->Port(), longName));
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test itself.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The other side of a pseudo-terminal cannot be opened until grantpt and unlockpt have
    // succeeded, so both come before the program is started on it.
    QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    CliProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No size is ever set on the new pseudo-terminal, so the width is given through the
    // environment.
    environment.insert(QStringLiteral("COLUMNS"), QStringLiteral("80"));
    cli.SetEnvironment(environment);
    cli.SetOutputFile(terminal);
    QVERIFY(cli.Start({QStringLiteral("--port"), station.cards[0]->Port(), QStringLiteral("--port"), longName,
                       QStringLiteral("--timeout"), QStringLiteral("300"),
                       QStringLiteral("欢迎使用语音合成卡的测试，这一句足够长，长到八十列的终端放不下。")}));
    QByteArray output;
    const auto drain = [&output, master] {
        pollfd ready{master, POLLIN, 0};
        // The zero time-out makes poll return at once, so the loop the cards answer on is never
        // blocked. POLLIN is tested by itself because a closed far side can wake poll with nothing
        // to read.
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            output.append(buffer, got);
        }
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Reading goes on during the run: a terminal's buffer is small, and a full one would
            // block the program's writes.
            drain();
            return cli.Finished();
        },
        Patience));
    // Takes what was written between the last look and the exit.
    drain();
    ::close(master);
    QCOMPARE(cli.ExitCode(), 1);
    const QString lines = QString::fromUtf8(output);
    // The long name's text line: its reason whole, its text cut.
    QStringList own = lines.split(u'\n').filter(QString(60, u'p')).filter(QStringLiteral(" timeout: "));
    QVERIFY2(own.size() == 1, qPrintable(lines));
    // The text has 32 characters and the card's encoding spends two bytes on each, hence 64 bytes.
    QVERIFY2(own.constFirst().contains(QStringLiteral("no reply within 300 ms, 64 bytes: ")),
             qPrintable(lines));
    QVERIFY2(own.constFirst().contains(QStringLiteral("…(+")), qPrintable(lines));
}

void CliStationTest::junitReport() {
    Station station;
    QVERIFY(station.Plug({QuickCard(), Card([](CardOptions& o) { o.silent = true; })}));
    const QString report = station.dir.filePath(QStringLiteral("report.xml"));
    const QString first = station.cards[0]->Port();
    CliProcess cli;
    // With --keep-going the silent card is sent all three texts and times out on each, where
    // without it the first time-out would leave the other two unsent.
    QVERIFY(cli.Start(station.PortArguments() +
                      QStringList{"--port", station.Missing(), "--junit", report, "--card-id",
                                  first + "=SN-0001", "--timeout", "1500", "--keep-going"} +
                      Three));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 3);

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList suites;
    QStringList cases;
    QStringList failures;
    QStringList skipped;
    QStringList properties; // of the first suite, "name=value"
    QStringList timestamps;
    int declaredTests = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("testsuites")) {
            declaredTests = attributes.value("tests").toInt();
        } else if (xml.name() == QLatin1String("testsuite")) {
            suites << attributes.value("name").toString();
            // Kept for each suite, though only the first is compared with the clock.
            timestamps << attributes.value("timestamp").toString();
        } else if (xml.name() == QLatin1String("property") && suites.size() == 1) {
            // The properties come inside their suite, so as long as one suite has been opened they
            // belong to the first.
            properties << attributes.value("name").toString() + u'=' + attributes.value("value").toString();
        } else if (xml.name() == QLatin1String("skipped")) {
            skipped << attributes.value("message").toString();
        } else if (xml.name() == QLatin1String("testcase")) {
            cases << attributes.value("name").toString();
            QVERIFY(attributes.hasAttribute("time"));
            QVERIFY(attributes.hasAttribute("classname"));
        } else if (xml.name() == QLatin1String("failure")) {
            failures << attributes.value("type").toString();
            QVERIFY(!attributes.value("message").isEmpty());
        }
    }
    // A parse error also ends the loop above, so it has to be ruled out before the collected lists
    // mean anything.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Suites come in the order of the ports, the one that could not be opened included; the card's
    // serial is added in brackets where --card-id gave one.
    QCOMPARE(suites, (QStringList{first + " (SN-0001)", station.cards[1]->Port(), station.Missing()}));
    // Three ports with three texts each, skipped ones included.
    QCOMPARE(declaredTests, 9);
    QCOMPARE(cases.mid(0, 3), (QStringList{"1 你好", "2 再见", "3 谢谢"}));
    // The card that could not be opened never had its texts sent: skipped, not failed.
    QCOMPARE(failures, (QStringList{"timeout", "timeout", "timeout"}));
    QCOMPARE(skipped.size(), 3);
    QVERIFY(!skipped.at(0).isEmpty());
    QCOMPARE(properties, (QStringList{"card_serial=SN-0001", "port=" + first, "device=" + first,
                                      "version=" + QStringLiteral(SPEECHCARD_VERSION_TEXT)}));
    // In UTC, as readers take a timestamp without a zone.
    const QDateTime stamp = QDateTime::fromString(timestamps.value(0), Qt::ISODate);
    // The parsed time has no zone and would be taken as local, so its date and time are put
    // together again as UTC. Local time written by mistake on a machine eight hours ahead would be
    // 28800 seconds off, far outside the 600 allowed.
    QVERIFY2(qAbs(QDateTime(stamp.date(), stamp.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())) <
                 600,
             qPrintable(timestamps.value(0)));

    // Every reader takes it: checked against the strictest shape they have in common.
    QProcess lint;
    // Merged so that readAll() in the failure message includes what xmllint writes to standard
    // error.
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(JUNIT_SCHEMA), report});
    QVERIFY(lint.waitForFinished(Patience));
    QVERIFY2(lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0, lint.readAll().constData());
}

void CliStationTest::records_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void CliStationTest::records() {
    QFETCH(bool, postgres);
    PostgresServer server;
    Station station;
    QString target = station.dir.filePath(QStringLiteral("records.db"));
    if (postgres) {
        if (!PostgresServer::Available()) {
            QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
        }
        QVERIFY2(server.Start(), qPrintable(server.Error()));
        target = server.Address();
    }
    QVERIFY(station.Plug({QuickCard(), Card([](CardOptions& o) { o.hangupAfter = 2; })}));
    const QString first = station.cards[0]->Port();
    CliProcess cli;
    QVERIFY(cli.Start(
        station.PortArguments() +
        QStringList{"--json", "--record", target, "--station", "line-2", "--card-id", first + "=SN-0001"} +
        Three));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 1);
    QCOMPARE(cli.Errors(), QByteArray());
    // The default of -1 keeps a missing field from passing as 0.
    QCOMPARE(Sort(cli.JsonLines()).totals.value(0).value("records_not_written").toInt(-1), 0);

    // The times differ from run to run, so the queries reduce them to 1 for present and 0 for
    // absent.
    const QString runs = QStringLiteral(
        "SELECT station, program_version, CASE WHEN ended_at IS NULL THEN 0 ELSE 1 END FROM runs");
    const QString cards =
        QStringLiteral("SELECT port, coalesce(card_id, '-'), passed, texts, spoken, stopped "
                       "FROM cards ORDER BY id");
    const QString texts = QStringLiteral(
        "SELECT c.port, t.number, t.outcome, CASE WHEN t.sent_at IS NULL THEN 0 ELSE 1 END, "
        "CASE WHEN t.o_ms IS NULL THEN 0 ELSE 1 END FROM texts t JOIN cards c ON t.card = c.id "
        "ORDER BY c.id, t.number");
    // Both databases get the same SQL, so the queries have to stay within what SQLite and
    // PostgreSQL both accept, and the two rows of the test share one set of expected results.
    const auto rows = [&](const QString& sql) {
        return postgres ? server.Query(sql) : SqliteRows(target, sql);
    };
    const QString second = station.cards[1]->Port();
    QCOMPARE(rows(runs), QStringList{"line-2|0.1|1"});
    QCOMPARE(rows(cards), (QStringList{first + "|SN-0001|1|3|3|finished", second + "|-|0|3|1|line-lost"}));
    // The card that hung up tells three cases apart: a text sent and answered has both times, the
    // one lost on the line was sent but has no o_ms, and the last was never sent and has neither.
    QCOMPARE(rows(texts), (QStringList{first + "|1|spoken|1|1", first + "|2|spoken|1|1",
                                       first + "|3|spoken|1|1", second + "|1|spoken|1|1",
                                       second + "|2|line-lost|1|0", second + "|3|not-sent|0|0"}));
}

void CliStationTest::recordsUnreachableAtStart_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sqlite in a missing folder") << QStringLiteral("/nonexistent/folder/records.db") << "open";
    // %2F is an escaped slash, so the host reads as the path /nonexistent, which PostgreSQL's
    // client library takes as a folder of local sockets; no network is involved.
    QTest::newRow("postgresql with no server")
        << QStringLiteral("postgresql://nobody@%2Fnonexistent/postgres") << "connect";
}

void CliStationTest::recordsUnreachableAtStart() {
    QFETCH(QString, target);
    QFETCH(QString, reason);
    Station station;
    QVERIFY(station.Plug({QuickCard(), QuickCard()}));
    CliProcess cli;
    QVERIFY(cli.Start(station.PortArguments() + QStringList{"--record", target} + Three));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 3);
    // No report line may come out, since the run is refused before any card is used.
    QCOMPARE(cli.Output(), QByteArray());
    QVERIFY2(cli.Errors().contains("cannot write the records to"), cli.Errors().constData());
    // Lowered first, because the wording comes from the database side and its capitals may differ.
    QVERIFY2(cli.Errors().toLower().contains(reason.toUtf8()), cli.Errors().constData());
    QTest::qWait(200);
    for (const auto& card : station.cards) {
        QCOMPARE(card->Frames().size(), 0);
    }
}

void CliStationTest::postgresStoppedInTheMiddle() {
    if (!PostgresServer::Available()) {
        QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
    }
    PostgresServer server;
    QVERIFY2(server.Start(), qPrintable(server.Error()));
    Station station;
    QVERIFY(station.Plug({QuickCard(), QuickCard()}));
    // A fourth text keeps the run going well past the stop: after the second frame two more are
    // still to come, each at least a second after the one before.
    const QStringList four = Three + QStringList{QStringLiteral("好的")};
    CliProcess cli;
    QVERIFY(cli.Start(station.PortArguments() + QStringList{"--json", "--record", server.Address()} + four));
    // The first texts' rows are in by the time the second frames come; then the server goes away.
    QVERIFY(QTest::qWaitFor([&] { return station.cards[0]->Frames().size() >= 2; }, Patience));
    QVERIFY2(server.Stop(), qPrintable(server.Error()));
    QVERIFY(cli.WaitFinished());

    // The cards did all their work, so this status speaks of the records alone.
    QCOMPARE(cli.ExitCode(), 4);
    const ByPort by = Sort(cli.JsonLines());
    for (const auto& card : station.cards) {
        QCOMPARE(by.outcomes.at(card->Port()), QStringList(4, QStringLiteral("spoken")));
    }
    // Many writes fail after the stop, but the message may appear only once.
    QCOMPARE(cli.Errors().count("the records can no longer be written"), 1);
    const int unwritten = by.totals.value(0).value("records_not_written").toInt(-1);
    QVERIFY(unwritten > 0);

    // The rows can be read only with the server running again on the same data.
    QVERIFY2(server.Resume(), qPrintable(server.Error()));
    const int texts = server.Query(QStringLiteral("SELECT count(*) FROM texts")).value(0).toInt();
    // A card's row can exist before its summary does; a value in stopped shows that the summary
    // arrived.
    const int finished =
        server.Query(QStringLiteral("SELECT count(*) FROM cards WHERE stopped IS NOT NULL")).value(0).toInt();
    // Every text row, card summary and the run's end was either written or counted.
    QCOMPARE(texts + finished + unwritten, 8 + 2 + 1);
    // Rules out a run in which nothing was ever written and everything merely counted: the server
    // has to have taken at least one text before it stopped.
    QVERIFY(texts >= 1);
}

// The guiless main gives the test an event loop without a display, which is all the far ends and
// processes need.
QTEST_GUILESS_MAIN(CliStationTest)
#include "tst_clistation.moc"
