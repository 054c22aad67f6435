// speechcard-cli as a user runs it, against the card emulator on a pseudo-terminal: outcomes, exit
// status, the JSON report read back, and the window's pacing seen from the far end. The program's logic
// runs in this process unless a case needs a program of its own: a signal to it, its standard input,
// its terminal, its time zone.

#include "clifixture.h"
#include "clirunner.h"
#include "ptypair.h"
#include "tracefile.h"

#include <QDateTime>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <optional>

#include <csignal>
#include <poll.h>
#include <unistd.h>

Q_DECLARE_METATYPE(CardOptions)

namespace {

// Local time to the millisecond with its offset from UTC.
const QString IsoTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d");

CardOptions Card(void (*change)(CardOptions&)) {
    CardOptions options = QuickCard();
    change(options);
    return options;
}

QStringList Outcomes(const QList<QJsonObject>& objects) {
    QStringList outcomes;
    for (const QJsonObject& object : objects) {
        if (object.value(QStringLiteral("type")).toString() == QLatin1String("text")) {
            outcomes << object.value(QStringLiteral("outcome")).toString();
        }
    }
    return outcomes;
}

// Every key of the objects and of the objects they hold, at any depth.
void CollectKeys(const QJsonObject& object, QSet<QString>& keys) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.insert(it.key());
        if (it.value().isObject()) {
            CollectKeys(it.value().toObject(), keys);
        }
        for (const QJsonValue& item : it.value().toArray()) {
            CollectKeys(item.toObject(), keys);
        }
    }
}

} // namespace

class CliProgramTest : public QObject {
    Q_OBJECT
private slots:
    // What the program's main sets, for the runs in this process.
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("speechcard-cli"));
        QCoreApplication::setApplicationVersion(QStringLiteral(SPEECHCARD_VERSION));
    }
    void run_data();
    void run();
    void plainLines();
    void heldFrameIsNotSent_data();
    void heldFrameIsNotSent();
    void repliesKeptAreBounded();
    void summaryTimes_data();
    void summaryTimes();
    void linesFitTheTerminal_data();
    void linesFitTheTerminal();
    void helpNamesEveryJsonField();
    void lineLostBetweenTexts();
};

void CliProgramTest::run_data() {
    QTest::addColumn<CardOptions>("card");
    QTest::addColumn<QStringList>("arguments");  // after --port and --json
    QTest::addColumn<QByteArray>("input");       // standard input, when not null
    QTest::addColumn<QByteArray>("file");        // a file given with --file, when not null
    QTest::addColumn<bool>("replaceCard");       // a new card takes the line's name after a hang-up
    QTest::addColumn<int>("signalAtFirstFrame"); // 0 for none
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<int>("frames"); // at the far end
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<QString>("otherReply"); // hex of the one reply besides "A" and "O" that must show

    const QStringList three{QStringLiteral("你好"), QStringLiteral("再见"), QStringLiteral("谢谢")};
    const QStringList two{QStringLiteral("你好"), QStringLiteral("再见")};
    const QString finished = QStringLiteral("finished");
    const QByteArray none;

    QTest::newRow("all spoken") << QuickCard() << three << none << none << false << 0 << 0
                                << QStringList{"spoken", "spoken", "spoken"} << 3 << finished << QString();
    QTest::newRow("refused among good")
        << QuickCard() << QStringList{"你好", "😀好", "再见"} << none << none << false << 0 << 1
        << QStringList{"spoken", "refused", "spoken"} << 2 << finished << QString();
    QTest::newRow("too long among good")
        << QuickCard() << QStringList{"你好", QString(65530, u'a')} << none << none << false << 0 << 1
        << QStringList{"spoken", "refused"} << 1 << finished << QString();
    // The time-outs leave seconds for a frame to leave and a reply to come, however loaded the machine:
    // a 400 ms one has run out on two loaded cores before the frame left the port.
    QTest::newRow("silent card") << Card([](CardOptions& o) { o.silent = true; })
                                 << QStringList{"--timeout", "3000"} + two << none << none << false << 0 << 1
                                 << QStringList{"timeout", "not-sent"} << 1 << "timeout" << QString();
    // Nothing ever closes the gate: the window sends on, a second apart.
    QTest::newRow("silent card, keep going")
        << Card([](CardOptions& o) { o.silent = true; })
        << QStringList{"--timeout", "3000", "--keep-going"} + two << none << none << false << 0 << 1
        << QStringList{"timeout", "timeout"} << 2 << finished << QString();
    // "A" closed the gate and no "O" opens it: the next text waits one more time-out, then the run ends.
    QTest::newRow("no O, keep going")
        << Card([](CardOptions& o) { o.done = "o"; })
        << QStringList{"--timeout", "3000", "--keep-going"} + two << none << none << false << 0 << 1
        << QStringList{"timeout", "not-sent"} << 1 << "no-o"
        << "6F";
    QTest::newRow("bad ack, then O") << Card([](CardOptions& o) { o.ack = "E"; }) << two << none << none
                                     << false << 0 << 0 << QStringList{"spoken", "spoken"} << 2 << finished
                                     << "45";
    QTest::newRow("bad done") << Card([](CardOptions& o) { o.done = "OO"; })
                              << QStringList{"--timeout", "3000"} + two << none << none << false << 0 << 1
                              << QStringList{"timeout", "not-sent"} << 1 << "timeout"
                              << "4F4F";
    // 1.6 s of speaking: the "O", not the hold, lets the next text go.
    QTest::newRow("slow card") << Card([](CardOptions& o) { o.msPerByte = 400; }) << two << none << none
                               << false << 0 << 0 << QStringList{"spoken", "spoken"} << 2 << finished
                               << QString();
    QTest::newRow("standard input") << QuickCard() << QStringList() << QByteArray("你好\n\n再见\n") << none
                                    << false << 0 << 0 << QStringList{"spoken", "spoken"} << 2 << finished
                                    << QString();
    QTest::newRow("file") << QuickCard() << QStringList() << none
                          << QByteArray("\xEF\xBB\xBF你好\r\n\r\n再见") << false << 0 << 0
                          << QStringList{"spoken", "spoken"} << 2 << finished << QString();
    QTest::newRow("repeat") << QuickCard() << QStringList{"--repeat", "3"} + two << none << none << false << 0
                            << 0 << QStringList(6, QStringLiteral("spoken")) << 6 << finished << QString();
    QTest::newRow("hang-up") << Card([](CardOptions& o) { o.hangupAfter = 2; }) << three << none << none
                             << false << 0 << 1 << QStringList{"spoken", "line-lost", "not-sent"} << 2
                             << "line-lost" << QString();
    QTest::newRow("hang-up, keep going")
        << Card([](CardOptions& o) { o.hangupAfter = 2; }) << QStringList{"--keep-going"} + three << none
        << none << true << 0 << 1 << QStringList{"spoken", "line-lost", "spoken"} << 3 << finished
        << QString();
    // No card comes back: the port is tried once a second for one time-out, then the run ends.
    QTest::newRow("hang-up, keep going, no card")
        << Card([](CardOptions& o) { o.hangupAfter = 2; })
        << QStringList{"--keep-going", "--timeout", "3000"} + three << none << none << false << 0 << 1
        << QStringList{"spoken", "line-lost", "not-sent"} << 2 << "reopen-failed" << QString();
    // Four seconds of speaking: the signal comes while the first text waits for its "O".
    QTest::newRow("SIGINT") << Card([](CardOptions& o) { o.msPerByte = 1000; }) << three << none << none
                            << false << SIGINT << 130 << QStringList{"interrupted", "not-sent", "not-sent"}
                            << 1 << "signal" << QString();
    QTest::newRow("SIGTERM") << Card([](CardOptions& o) { o.msPerByte = 1000; }) << three << none << none
                             << false << SIGTERM << 143 << QStringList{"interrupted", "not-sent", "not-sent"}
                             << 1 << "signal" << QString();
    // A hang-up (the terminal closed, the ssh session lost) ends the run as SIGTERM does.
    QTest::newRow("SIGHUP") << Card([](CardOptions& o) { o.msPerByte = 1000; }) << three << none << none
                            << false << SIGHUP << 129 << QStringList{"interrupted", "not-sent", "not-sent"}
                            << 1 << "signal" << QString();
}

void CliProgramTest::run() {
    QFETCH(CardOptions, card);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, file);
    QFETCH(bool, replaceCard);
    QFETCH(int, signalAtFirstFrame);
    QFETCH(int, exitStatus);
    QFETCH(QStringList, outcomes);
    QFETCH(int, frames);
    QFETCH(QString, stopped);
    QFETCH(QString, otherReply);

    FarEnd farEnd(card);
    QVERIFY(farEnd.IsReady());
    if (replaceCard) {
        farEnd.ReplaceOnHangup(QuickCard());
    }
    QTemporaryDir dir;
    if (!file.isNull()) {
        QFile texts(dir.filePath(QStringLiteral("texts.txt")));
        QVERIFY(texts.open(QIODevice::WriteOnly));
        texts.write(file);
        texts.close();
        arguments.prepend(texts.fileName());
        arguments.prepend(QStringLiteral("--file"));
    }
    CliRunner cli(signalAtFirstFrame == 0 && input.isNull());
    if (signalAtFirstFrame != 0) {
        farEnd.onFirstFrame = [&cli, signalAtFirstFrame] { ::kill(pid_t(cli.Pid()), signalAtFirstFrame); };
    }
    const QString tracePath = dir.filePath(QStringLiteral("trace"));
    QVERIFY(
        cli.Start(QStringList{"--port", farEnd.Port(), "--json", "--trace", tracePath} + arguments, input));
    QVERIFY2(cli.WaitFinished(), cli.Output().constData());
    // Anything still on its way to the card lands now.
    QTest::qWait(200);
    QTRY_COMPARE_WITH_TIMEOUT(farEnd.Frames().size(), frames, Patience);

    QCOMPARE(cli.ExitCode(), exitStatus);
    const QList<QJsonObject> objects = cli.JsonLines();
    QVERIFY2(!objects.isEmpty(), cli.Errors().constData());
    for (const QJsonObject& object : objects) {
        QVERIFY2(!object.isEmpty(), cli.Output().constData());
    }
    QCOMPARE(Outcomes(objects), outcomes);

    const QJsonObject summary = objects.constLast();
    QCOMPARE(summary.value("type").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("texts").toInt(), outcomes.size());
    QCOMPARE(summary.value("spoken").toInt(), int(outcomes.count(QStringLiteral("spoken"))));
    QCOMPARE(summary.value("refused").toInt(), int(outcomes.count(QStringLiteral("refused"))));
    QCOMPARE(summary.value("timeout").toInt(), int(outcomes.count(QStringLiteral("timeout"))));
    QCOMPARE(summary.value("line_lost").toInt(), int(outcomes.count(QStringLiteral("line-lost"))));
    QCOMPARE(summary.value("not_sent").toInt(), int(outcomes.count(QStringLiteral("not-sent"))));
    QCOMPARE(summary.value("stopped").toString(), stopped);
    QCOMPARE(summary.value("exit_status").toInt(), exitStatus);
    QCOMPARE(summary.value("port").toString(), farEnd.Port());
    QVERIFY(summary.value("device").toString().startsWith(u'/'));
    QVERIFY(!summary.value("version").toString().isEmpty());
    const QDateTime startedAt =
        QDateTime::fromString(summary.value("started_at").toString(), Qt::ISODateWithMs);
    const QDateTime endedAt = QDateTime::fromString(summary.value("ended_at").toString(), Qt::ISODateWithMs);
    QVERIFY(startedAt.isValid() && endedAt.isValid() && startedAt <= endedAt);
    if (stopped == QLatin1String("reopen-failed")) {
        QVERIFY(summary.value("stop_reason").toString().contains(farEnd.Port()));
        QVERIFY(cli.Errors().contains("the port could not be opened again"));
    } else {
        QCOMPARE(cli.Errors(), QByteArray());
    }

    // What the card took is what the report says went, in order, one frame per text.
    const QList<FarEnd::Event> taken = farEnd.Frames();
    QCOMPARE(taken.size(), frames);
    QList<qint64> sentMs;
    QList<qint64> doneMs;
    QStringList sentTexts;
    QSet<QString> replyHex;
    for (const QJsonObject& object : objects.first(objects.size() - 1)) {
        const QString outcome = object.value("outcome").toString();
        if (!object.value("sent_ms").isNull()) {
            sentMs << qint64(object.value("sent_ms").toDouble());
            sentTexts << object.value("text").toString();
        }
        QCOMPARE(object.value("sent_ms").isNull(),
                 outcome == QLatin1String("refused") || outcome == QLatin1String("not-sent"));
        // A time-out applies to a text sent only.
        QCOMPARE(object.value("timeout_ms").isNull(), object.value("sent_ms").isNull());
        if (outcome == QLatin1String("spoken")) {
            const auto first = qint64(object.value("first_reply_ms").toDouble());
            const auto done = qint64(object.value("o_ms").toDouble());
            QVERIFY(first <= done && done <= qint64(object.value("timeout_ms").toDouble()));
            doneMs << done;
        } else {
            QVERIFY(object.value("o_ms").isNull());
            QVERIFY(!object.value("reason").toString().isEmpty());
        }
        for (const QJsonValue& reply : object.value("replies").toArray()) {
            replyHex.insert(reply.toObject().value("hex").toString());
        }
    }
    QStringList takenTexts;
    for (const FarEnd::Event& frame : taken) {
        takenTexts << QString::fromLatin1(frame.bytes.toHex());
    }
    QStringList sentHex;
    for (const QString& text : sentTexts) {
        sentHex << QString::fromLatin1(Gbk(text).toHex());
    }
    QCOMPARE(takenTexts, sentHex);

    // The window's pacing, by the program's own clock: a second between frames at least, and no frame
    // while the card's last reply is other than "O". At the far end a frame read late shortens the next
    // gap by as much, and on two loaded cores under a sanitizer a read has come 440 ms late, so the gaps
    // there are a figure of bench_cli (frame -> frame less the hold), not a rule to assert here.
    for (qsizetype i = 1; i < sentMs.size(); ++i) {
        QVERIFY2(sentMs[i] - sentMs[i - 1] >= 1000, qPrintable(QString::number(sentMs[i] - sentMs[i - 1])));
    }
    QByteArray lastReply = "O";
    int onCard = 0;
    for (const FarEnd::Event& event : farEnd.Events()) {
        if (event.card != onCard) {
            onCard = event.card; // a new card, a port opened again: the gate starts open
            lastReply = "O";
        }
        if (event.frame) {
            QCOMPARE(lastReply, QByteArray("O"));
        } else {
            lastReply = event.bytes;
        }
    }

    // The trace has every opening, frame, loss and refusal, and ends with the close, the loss or the opening
    // that failed.
    const std::optional<QByteArray> traced = TraceFile::Read(tracePath);
    QVERIFY(traced);
    const QStringList trace = TraceFile::Lines(*traced);
    const auto count = [&trace](const QString& pattern) {
        const QRegularExpression expression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d [0-9:.]{12} ") + pattern);
        return int(std::count_if(trace.cbegin(), trace.cend(), [&expression](const QString& line) {
            return expression.match(line).hasMatch();
        }));
    };
    QCOMPARE(count(QStringLiteral("port opened %1, 9600 baud, 8N1, XON/XOFF both ways, DTR on, RTS on$")
                       .arg(QRegularExpression::escape(farEnd.Port()))),
             replaceCard ? 2 : 1);
    QCOMPARE(count(QStringLiteral("sent FD ")), frames);
    QCOMPARE(count(QStringLiteral("line lost ")), int(outcomes.count(QStringLiteral("line-lost"))));
    QCOMPARE(count(QStringLiteral("text refused: ")), int(outcomes.count(QStringLiteral("refused"))));
    QVERIFY(!trace.isEmpty());
    const QString lastEvent = stopped == QLatin1String("line-lost") ? QStringLiteral("line lost ")
                              : stopped == QLatin1String("reopen-failed")
                                  ? QStringLiteral("port open failed ")
                                  : QStringLiteral("port closed ");
    QVERIFY2(trace.constLast().contains(u' ' + lastEvent), qPrintable(trace.constLast()));

    // Replies other than "A" and "O" are reported as they came.
    replyHex.remove(QStringLiteral("41"));
    replyHex.remove(QStringLiteral("4F"));
    QCOMPARE(replyHex, otherReply.isEmpty() ? QSet<QString>() : QSet<QString>{otherReply});

    // The summary's figures are those of the texts.
    if (doneMs.isEmpty()) {
        QVERIFY(summary.value("o_median_ms").isNull());
    } else {
        std::sort(doneMs.begin(), doneMs.end());
        QCOMPARE(qint64(summary.value("o_median_ms").toDouble()), doneMs.at((doneMs.size() + 1) / 2 - 1));
        QCOMPARE(qint64(summary.value("o_p99_ms").toDouble()), doneMs.constLast());
    }
    if (QTest::currentDataTag() == QLatin1String("repeat")) {
        QCOMPARE(summary.value("rounds").toInt(), 3);
        QCOMPARE(summary.value("rounds_started").toInt(), 3);
        const QJsonObject last = objects.at(objects.size() - 2);
        QCOMPARE(last.value("round").toInt(), 3);
        QCOMPARE(last.value("index").toInt(), 2);
        QCOMPARE(last.value("number").toInt(), 6);
    }
}

// The lines people read: one per text as it ends, then the summary.
void CliProgramTest::plainLines() {
    FarEnd farEnd(Card([](CardOptions& o) { o.ack = "E\x01"; }));
    QVERIFY(farEnd.IsReady());
    CliRunner cli(true);
    QVERIFY(cli.Start({"--port", farEnd.Port(), "你好", "😀", "再见"}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 1);
    const QStringList lines = cli.OutputLines();
    QCOMPARE(lines.size(), 4);
    const QString spoken = QStringLiteral("^%1 spoken: reply after \\d+ ms, \"O\" after \\d+ ms, 4 bytes, "
                                          "card sent 45 01 \"E\\\\x01\" after \\d+ ms: %2$");
    QVERIFY2(QRegularExpression(spoken.arg("1", "你好")).match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("2 refused: GBK cannot represent \"😀\" (U+1F600): 😀"));
    QVERIFY2(QRegularExpression(spoken.arg("3", "再见")).match(lines[2]).hasMatch(), qPrintable(lines[2]));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^summary: 3 texts, 2 spoken, 1 refused, 0 timeout, 0 line-lost, "
                                          "0 not-sent; send to \"O\" median \\d+ ms, p99 \\d+ ms; finished "
                                          "in [0-9.]+ s; port %1, speechcard-cli [0-9.]+, %2 to %2$")
                               .arg(QRegularExpression::escape(farEnd.Port()), IsoTime))
            .match(lines[3])
            .hasMatch(),
        qPrintable(lines[3]));
}

namespace {

// Lines of the trace file at path that hold what.
int TraceLines(const QString& path, const QString& what) {
    return int(TraceFile::Text(path).split(u'\n').filter(what).size());
}

} // namespace

// The card stops the line with XOFF as it takes the first text and never lets it go: the second text's
// frame stays in the writer until the close throws it away. It never reached the card: not sent, with
// how many bytes stayed behind, whatever ended the run.
void CliProgramTest::heldFrameIsNotSent_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signal"); // sent once the trace shows the second frame handed to the port
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("stopped");

    QTest::newRow("the time-out") << QStringList{"--timeout", "2000"} << 0 << 1 << "timeout";
    QTest::newRow("the time-out, keep going")
        << QStringList{"--timeout", "2000", "--keep-going"} << 0 << 1 << "finished";
    QTest::newRow("SIGINT") << QStringList() << SIGINT << 130 << "signal";
    QTest::newRow("SIGTERM") << QStringList() << SIGTERM << 143 << "signal";
}

void CliProgramTest::heldFrameIsNotSent() {
    QFETCH(QStringList, arguments);
    QFETCH(int, signal);
    QFETCH(int, exitStatus);
    QFETCH(QString, stopped);

    FarEnd farEnd(Card([](CardOptions& o) { o.xoffMs = 600000; }));
    QVERIFY(farEnd.IsReady());
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    CliRunner cli(signal == 0);
    QVERIFY(cli.Start(QStringList{"--port", farEnd.Port(), "--json", "--trace", trace} + arguments +
                      QStringList{"你好", "再见"}));
    if (signal != 0) {
        QVERIFY(
            QTest::qWaitFor([&] { return TraceLines(trace, QStringLiteral(" sent FD ")) == 2; }, Patience));
        ::kill(pid_t(cli.Pid()), signal);
    }
    QVERIFY2(cli.WaitFinished(), cli.Errors().constData());
    QCOMPARE(cli.ExitCode(), exitStatus);
    const QList<QJsonObject> objects = cli.JsonLines();
    QCOMPARE(Outcomes(objects), (QStringList{"spoken", "not-sent"}));
    const QJsonObject held = objects.at(1);
    QVERIFY(held.value("sent_ms").isNull());
    QVERIFY(held.value("timeout_ms").isNull());
    const int frameBytes = int(Gbk(QStringLiteral("再见")).size()) + 6;
    const int unsent = held.value("unsent_bytes").toInt();
    QVERIFY2(unsent > 0 && unsent <= frameBytes, qPrintable(QString::number(unsent)));
    QCOMPARE(held.value("reason").toString(),
             QStringLiteral("the port was closed with %1 of the frame's %2 bytes unsent")
                 .arg(unsent)
                 .arg(frameBytes));
    const QJsonObject summary = objects.constLast();
    QCOMPARE(summary.value("not_sent").toInt(), 1);
    QCOMPARE(summary.value("interrupted").toInt(), 0);
    QCOMPARE(summary.value("timeout").toInt(), 0);
    QCOMPARE(summary.value("stopped").toString(), stopped);
    QCOMPARE(farEnd.Frames().size(), 1);
    QCOMPARE(TraceLines(trace, QStringLiteral(" discarded on close: %1 bytes").arg(unsent)), 1);
}

// A card that says much: the first KiB of its replies to a text is kept, the rest counted, so that one
// chattering card cannot make a report line of megabytes.
void CliProgramTest::repliesKeptAreBounded() {
    FarEnd farEnd(Card([](CardOptions& o) { o.ack = QByteArray(3000, 'E'); }));
    QVERIFY(farEnd.IsReady());
    CliRunner cli(true);
    QVERIFY(cli.Start({"--port", farEnd.Port(), "--json", "你好"}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 0);
    const QJsonObject text = cli.JsonLines().constFirst();
    QCOMPARE(text.value("outcome").toString(), QStringLiteral("spoken"));
    qsizetype kept = 0;
    for (const QJsonValue& reply : text.value("replies").toArray()) {
        kept += QByteArray::fromHex(reply.toObject().value("hex").toString().toLatin1()).size();
    }
    QCOMPARE(kept, qsizetype(1024));
    // The 3000 bytes of "E" and the "O".
    QCOMPARE(text.value("more_reply_bytes").toInt(), 3001 - 1024);
    QVERIFY(text.value("more_replies").toInt() >= 2);
}

// The summary says when the run began and ended, in local time with the offset from UTC, "+00:00"
// included.
void CliProgramTest::summaryTimes_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("offset");
    QTest::newRow("UTC") << "UTC"
                         << "+00:00";
    QTest::newRow("east of UTC") << "Asia/Shanghai"
                                 << "+08:00";
    // December: standard time, half an hour off the hour.
    QTest::newRow("west of UTC, half hours") << "America/St_Johns"
                                             << "-03:30";
}

void CliProgramTest::summaryTimes() {
    QFETCH(QString, zone);
    QFETCH(QString, offset);
    if (zone != QLatin1String("UTC") && !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + zone)) {
        QSKIP("no time zone data for this zone (package tzdata)");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), zone);
    CliProcess cli;
    cli.SetEnvironment(environment);
    QVERIFY(cli.Start({"--check", "--json", "你好"}));
    QVERIFY(cli.WaitFinished());
    const QJsonObject summary = cli.JsonLines().constLast();
    for (const char* field : {"started_at", "ended_at"}) {
        const QString time = summary.value(QLatin1String(field)).toString();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^") + IsoTime + QStringLiteral("$")).match(time).hasMatch(),
            qPrintable(time));
        QVERIFY2(time.endsWith(offset), qPrintable(time));
    }
    // What does not apply to a check is null.
    QVERIFY(summary.value("port").isNull());
    QVERIFY(summary.value("device").isNull());
    QVERIFY(cli.JsonLines().constFirst().value("timeout_ms").isNull());
}

// On a terminal a text's line wider than the terminal is cut, with the count of characters cut; its
// width is COLUMNS when set, else the terminal's window size. Into a pipe nothing is cut.
void CliProgramTest::linesFitTheTerminal_data() {
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("columnsVariable"); // empty: unset
    QTest::addColumn<int>("windowColumns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    const QString letters(200, u'a');
    const QString wide(100, u'好');
    QTest::newRow("COLUMNS") << true << "60" << 200 << letters
                             << QStringLiteral("1 ok: 200 bytes: ") + QString(35, u'a') +
                                    QStringLiteral(" …(+165)");
    QTest::newRow("window size") << true << QString() << 60 << letters
                                 << QStringLiteral("1 ok: 200 bytes: ") + QString(35, u'a') +
                                        QStringLiteral(" …(+165)");
    QTest::newRow("wide characters take two columns")
        << true << "60" << 200 << wide
        << QStringLiteral("1 ok: 200 bytes: ") + QString(18, u'好') + QStringLiteral(" …(+82)");
    QTest::newRow("a line that fits")
        << true << "60" << 200 << QStringLiteral("你好") << QStringLiteral("1 ok: 4 bytes: 你好");
    QTest::newRow("a pipe") << false << "20" << 20 << letters
                            << QStringLiteral("1 ok: 200 bytes: ") + letters;
}

void CliProgramTest::linesFitTheTerminal() {
    QFETCH(bool, terminal);
    QFETCH(QString, columnsVariable);
    QFETCH(int, windowColumns);
    QFETCH(QString, text);
    QFETCH(QString, line);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("COLUMNS"));
    if (!columnsVariable.isEmpty()) {
        environment.insert(QStringLiteral("COLUMNS"), columnsVariable);
    }
    CliProcess cli;
    cli.SetEnvironment(environment);
    std::optional<PtyPair> pair;
    if (terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = quint16(windowColumns);
        pair.emplace(PtyPair::Line::AsMade, &size);
        QVERIFY(pair->IsOpen());
        cli.SetOutputFile(pair->SlaveName());
    }
    QVERIFY(cli.Start({"--check", text}));
    QByteArray output;
    if (terminal) {
        // Read as it comes: a full terminal would hold the program up.
        QVERIFY(QTest::qWaitFor(
            [&] {
                char buffer[4096];
                pollfd ready{pair->Master(), POLLIN, 0};
                while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
                    const ssize_t got = ::read(pair->Master(), buffer, sizeof buffer);
                    if (got <= 0) {
                        break;
                    }
                    output.append(buffer, got);
                }
                return output.contains("check: ");
            },
            Patience));
        QVERIFY(cli.WaitFinished());
        output.replace("\r\n", "\n");
    } else {
        QVERIFY(cli.WaitFinished());
        output = cli.Output();
    }
    const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, output.constData());
    QCOMPARE(lines.at(0), line);
    // The summary is never cut.
    QCOMPARE(lines.at(1), QStringLiteral("check: 1 text, 1 ok, 0 refused"));
}

// The card hangs up right after its first "O", before the second text goes: no text carries the loss,
// so the summary says it (stop_reason), and so does standard error, as a text's line would.
void CliProgramTest::lineLostBetweenTexts() {
    FarEnd card(QuickCard());
    QVERIFY(card.IsReady());
    card.hangupAfterDone = 1;
    CliProcess cli;
    QVERIFY(cli.Start({"--port", card.Port(), "--json", "你好", "再见"}));
    QVERIFY(cli.WaitFinished());
    const QByteArray seen = cli.Output() + cli.Errors();
    QCOMPARE(cli.ExitCode(), 1);
    const QList<QJsonObject> lines = cli.JsonLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).value("outcome").toString(), QStringLiteral("spoken"));
    QCOMPARE(lines.at(1).value("outcome").toString(), QStringLiteral("not-sent"));
    QVERIFY2(lines.at(1).value("reason").toString().contains(QStringLiteral("between texts")),
             seen.constData());
    const QJsonObject& summary = lines.at(2);
    QCOMPARE(summary.value("stopped").toString(), QStringLiteral("line-lost"));
    QVERIFY2(summary.value("stop_reason").toString().contains(QStringLiteral("the line was lost")),
             seen.constData());
    QVERIFY2(cli.Errors().contains("the line was lost") && cli.Errors().contains("between texts"),
             seen.constData());
}

// Whoever reads the JSON finds every field it holds in --help.
void CliProgramTest::helpNamesEveryJsonField() {
    QSet<QString> keys;
    {
        FarEnd farEnd(QuickCard());
        QVERIFY(farEnd.IsReady());
        CliRunner cli(true);
        QVERIFY(cli.Start({"--port", farEnd.Port(), "--json", "你好"}));
        QVERIFY(cli.WaitFinished());
        for (const QJsonObject& object : cli.JsonLines()) {
            CollectKeys(object, keys);
        }
    }
    {
        CliRunner cli(true);
        QVERIFY(cli.Start({"--check", "--json", "😀", QString(65530, u'a')}));
        QVERIFY(cli.WaitFinished());
        for (const QJsonObject& object : cli.JsonLines()) {
            CollectKeys(object, keys);
        }
    }
    {
        // A NUL, a line too long to read whole.
        CliProcess cli;
        QVERIFY(cli.Start({"--check", "--json"}, QByteArray("a\0b\n", 4) + QByteArray(100000, 'a')));
        QVERIFY(cli.WaitFinished());
        for (const QJsonObject& object : cli.JsonLines()) {
            CollectKeys(object, keys);
        }
    }
    {
        CliRunner cli(true);
        QVERIFY(cli.Start({"--json", "--port", "/nonexistent/port", "你好"}));
        QVERIFY(cli.WaitFinished());
        for (const QJsonObject& object : cli.JsonLines()) {
            CollectKeys(object, keys);
        }
    }
    QVERIFY(keys.contains(QStringLiteral("character")));
    QVERIFY(keys.contains(QStringLiteral("cut_after_bytes")));
    QVERIFY(keys.contains(QStringLiteral("started_at")));
    QVERIFY(keys.contains(QStringLiteral("exit_status")));
    QVERIFY(keys.contains(QStringLiteral("max_bytes")));
    QVERIFY(keys.contains(QStringLiteral("after_ms")));
    CliRunner help(true);
    QVERIFY(help.Start({"--help"}));
    QVERIFY(help.WaitFinished());
    QCOMPARE(help.ExitCode(), 0);
    const QString text = QString::fromUtf8(help.Output());
    for (const QString& key : std::as_const(keys)) {
        QVERIFY2(QRegularExpression(QStringLiteral("\\b%1\\b").arg(key)).match(text).hasMatch(),
                 qPrintable(key));
    }
}

QTEST_GUILESS_MAIN(CliProgramTest)
#include "tst_cliprogram.moc"
