// speechcard-cli before any frame: its options and input, the check, and a port that will not open.

#include "clifixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringEncoder>

#include <algorithm>

class CliInputTest : public QObject {
    Q_OBJECT
private slots:
    void usage_data();
    void usage();
    void check_data();
    void check();
    void portNotOpened_data();
    void portNotOpened();
    void listPorts();
};

// Wrong use: exit status 2, one line on standard error naming what is wrong, nothing on standard output.
void CliInputTest::usage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input"); // standard input, when not null
    QTest::addColumn<QByteArray>("file");  // written to a file named by "FILE" in the arguments
    QTest::addColumn<QString>("says");     // on standard error

    const QByteArray none;
    QTest::newRow("no port") << QStringList{"你好"} << none << none << "--port";
    QTest::newRow("port without a name") << QStringList{"--port", "", "你好"} << none << none << "--port";
    QTest::newRow("unknown option") << QStringList{"--port", "x", "--fast", "你好"} << none << none << "fast";
    QTest::newRow("zero timeout") << QStringList{"--port", "x", "--timeout", "0", "你好"} << none << none
                                  << "--timeout";
    QTest::newRow("timeout not a number")
        << QStringList{"--port", "x", "--timeout", "1s", "你好"} << none << none << "--timeout";
    QTest::newRow("zero rounds") << QStringList{"--port", "x", "--repeat", "0", "你好"} << none << none
                                 << "--repeat";
    QTest::newRow("empty text") << QStringList{"--port", "x", "你好", ""} << none << none
                                << "text 2 is empty";
    QTest::newRow("file and texts") << QStringList{"--port", "x", "--file", "FILE", "你好"} << none
                                    << QByteArray("你好\n") << "not both";
    QTest::newRow("no such file") << QStringList{"--port", "x", "--file", "/nonexistent/texts"} << none
                                  << none << "/nonexistent/texts";
    QTest::newRow("file not UTF-8") << QStringList{"--port", "x", "--file", "FILE"} << none
                                    << QByteArray("你好\n\xC4\xE3\xBA\xC3\n") << "line 2: not UTF-8";
    QTest::newRow("trace cannot be written")
        << QStringList{"--port", "x", "--trace", "/nonexistent/trace", "你好"} << none << none
        << "/nonexistent/trace";
    QTest::newRow("no texts on standard input")
        << QStringList{"--port", "x"} << QByteArray("\n\n") << none << "no texts";
}

void CliInputTest::usage() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, file);
    QFETCH(QString, says);

    QTemporaryDir dir;
    if (!file.isNull()) {
        QFile texts(dir.filePath(QStringLiteral("texts")));
        QVERIFY(texts.open(QIODevice::WriteOnly));
        texts.write(file);
        arguments.replace(arguments.indexOf(QStringLiteral("FILE")), texts.fileName());
    }
    CliProcess cli;
    QVERIFY(cli.Start(arguments, input));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 2);
    QVERIFY2(cli.Errors().startsWith("speechcard-cli: "), cli.Errors().constData());
    QVERIFY2(QString::fromUtf8(cli.Errors()).contains(says), cli.Errors().constData());
    QCOMPARE(cli.Output(), QByteArray());
}

// --check needs no port and sends nothing: each text ok or refused with why, exit 0 only when all are ok.
void CliInputTest::check_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QString>("refusal"); // kind of the refused text's refusal

    QTest::newRow("all can be sent") << QStringList{"你好", "再见，朋友。"} << 0 << QStringList{"ok", "ok"}
                                     << QString();
    QTest::newRow("not GBK") << QStringList{"你好", "€😀"} << 1 << QStringList{"ok", "refused"}
                             << "unencodable";
    QString faces;
    for (char32_t face = 0x1F600; face < 0x1F600 + 25; ++face) {
        faces += QString::fromUcs4(&face, 1);
    }
    QTest::newRow("25 characters not GBK")
        << QStringList{faces} << 1 << QStringList{"refused"} << "unencodable";
    QTest::newRow("longest text") << QStringList{QString(65529, u'a')} << 0 << QStringList{"ok"} << QString();
    QTest::newRow("one byte too long")
        << QStringList{QString(65530, u'a')} << 1 << QStringList{"refused"} << "too-long";
}

void CliInputTest::check() {
    QFETCH(QStringList, texts);
    QFETCH(int, exitStatus);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, refusal);

    CliProcess cli;
    QVERIFY(cli.Start(QStringList{"--check", "--json"} + texts));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), exitStatus);
    const QList<QJsonObject> objects = cli.JsonLines();
    QCOMPARE(objects.size(), texts.size() + 1);
    QStringList got;
    for (const QJsonObject& object : objects.first(texts.size())) {
        got << object.value("outcome").toString();
        if (object.value("outcome").toString() != QLatin1String("refused")) {
            QCOMPARE(object.value("bytes").toInt(), Gbk(object.value("text").toString()).size());
            QVERIFY(object.value("refusal").isNull());
            continue;
        }
        const QJsonObject why = object.value("refusal").toObject();
        QCOMPARE(why.value("kind").toString(), refusal);
        if (refusal == QLatin1String("unencodable")) {
            // "€" is in GBK (0x80); only the faces are not. The first 20 are named, the rest counted.
            const QJsonArray characters = why.value("characters").toArray();
            const QString text = object.value("text").toString();
            const int faces = int(text.size() / 2);
            QCOMPARE(characters.size(), std::min(faces, 20));
            QCOMPARE(characters.first().toString(), QStringLiteral("😀"));
            QCOMPARE(why.value("more_characters").toInt(), std::max(0, faces - 20));
        } else {
            QCOMPARE(why.value("bytes").toInt(), 65530);
            QCOMPARE(why.value("max_bytes").toInt(), 65529);
        }
    }
    QCOMPARE(got, outcomes);
    QCOMPARE(objects.constLast().value("ok").toInt(), int(outcomes.count(QStringLiteral("ok"))));
    QCOMPARE(objects.constLast().value("exit_status").toInt(), exitStatus);
}

// A port that does not open: exit status 3 before anything is reported, the reason on standard error.
void CliInputTest::portNotOpened_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("says");

    QTest::newRow("no such device") << "/nonexistent/ttyUSB0"
                                    << "there is no serial device /nonexistent/ttyUSB0";
    // Mapped as in the window.
    QTest::newRow("com name") << "com99"
                              << "there is no serial device /dev/ttyS98";
    QTest::newRow("not a terminal") << "/dev/null"
                                    << "/dev/null is not a serial port";
}

void CliInputTest::portNotOpened() {
    QFETCH(QString, port);
    QFETCH(QString, says);

    CliProcess cli;
    QVERIFY(cli.Start({"--port", port, "--json", "你好"}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 3);
    const QString errors = QString::fromUtf8(cli.Errors());
    QVERIFY2(errors.startsWith(QStringLiteral("speechcard-cli: cannot open the port: ") + says),
             qPrintable(errors));
    // With --json the same, as the one object on standard output.
    const QList<QJsonObject> objects = cli.JsonLines();
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects.at(0).value("type").toString(), QStringLiteral("error"));
    QCOMPARE(objects.at(0).value("kind").toString(), QStringLiteral("port"));
    QCOMPARE(objects.at(0).value("exit_status").toInt(), 3);
    QCOMPARE(objects.at(0).value("port").toString(), port);
    QCOMPARE(QStringLiteral("speechcard-cli: ") + objects.at(0).value("reason").toString() + u'\n', errors);
}

// One port a line, its name and then what it is; the program's own pseudo-terminals are no serial ports.
void CliInputTest::listPorts() {
    FarEnd farEnd(QuickCard());
    QVERIFY(farEnd.IsReady());
    CliProcess cli;
    QVERIFY(cli.Start({"--list-ports"}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 0);
    QCOMPARE(cli.Errors(), QByteArray());
    const QRegularExpression row(QStringLiteral("^/dev/\\S+ *  \\S.*$"));
    for (const QString& line : cli.OutputLines()) {
        QVERIFY2(row.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(!line.startsWith(QStringLiteral("/dev/pts/")), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(CliInputTest)
#include "tst_cliinput.moc"
