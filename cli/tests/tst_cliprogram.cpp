// speechcard-cli as a user runs it, against the card emulator on a pseudo-terminal: outcomes, exit
// status, the JSON report read back, and the window's pacing seen from the far end.

#include "clifixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>

#include <csignal>

Q_DECLARE_METATYPE(CardOptions)

namespace {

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
    void run_data();
    void run();
    void plainLines();
    void helpNamesEveryJsonField();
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
    CliProcess cli;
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
    QFile traceFile(tracePath);
    QVERIFY(traceFile.open(QIODevice::ReadOnly));
    const QStringList trace = QString::fromUtf8(traceFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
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
    CliProcess cli;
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
                                          "in [0-9.]+ s$"))
            .match(lines[3])
            .hasMatch(),
        qPrintable(lines[3]));
}

// Whoever reads the JSON finds every field it holds in --help.
void CliProgramTest::helpNamesEveryJsonField() {
    QSet<QString> keys;
    {
        FarEnd farEnd(QuickCard());
        QVERIFY(farEnd.IsReady());
        CliProcess cli;
        QVERIFY(cli.Start({"--port", farEnd.Port(), "--json", "你好"}));
        QVERIFY(cli.WaitFinished());
        for (const QJsonObject& object : cli.JsonLines()) {
            CollectKeys(object, keys);
        }
    }
    {
        CliProcess cli;
        QVERIFY(cli.Start({"--check", "--json", "😀", QString(65530, u'a')}));
        QVERIFY(cli.WaitFinished());
        for (const QJsonObject& object : cli.JsonLines()) {
            CollectKeys(object, keys);
        }
    }
    QVERIFY(keys.contains(QStringLiteral("max_bytes")));
    QVERIFY(keys.contains(QStringLiteral("after_ms")));
    CliProcess help;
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
