// speechcard-cli before any frame: its options and input, the check, and a port that will not open.

#include "clifixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringEncoder>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

// Runs speechcard-cli as a child process through CliProcess and judges it from outside, by exit
// status, standard output and standard error. Most tests are table-driven: a slot ending in _data
// fills rows of arguments or input with the expected result, and the slot of the same name runs
// once for each row. The usual path is Start, then WaitFinished, then the checks; the
// endless-input and signal tests instead watch the running process through /proc. Statuses tell
// the cases apart: 0 for success, 1 for a refused text, 2 for bad use or input, 3 for a port that
// does not open, and 128 plus the number for a signal.
class CliInputTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name and calls the _data slot first to build the table, so the
    // two names of a pair must stay in step. A _data slot is not run as a test of its own.
    void usage_data();
    void usage();
    void check_data();
    void check();
    void linesOfTheInput_data();
    void linesOfTheInput();
    void notUtf8_data();
    void notUtf8();
    void plainCheckLines_data();
    void plainCheckLines();
    void errorsAsJson_data();
    void errorsAsJson();
    void endlessLineInBoundedMemory();
    void systemMessagesInEnglish();
    void signalWhileReading_data();
    void signalWhileReading();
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

    // A default-constructed QByteArray is null, which is not the same as empty: usage() writes a
    // file only when this column is not null. A row that gives file contents must also have "FILE"
    // among its arguments, since that entry is looked up and replaced.
    const QByteArray none;
    QTest::newRow("no port") << QStringList{"你好"} << none << none << "--port";
    QTest::newRow("port without a name") << QStringList{"--port", "", "你好"} << none << none << "--port";
    QTest::newRow("unknown option") << QStringList{"--port", "x", "--fast", "你好"} << none << none << "fast";
    // Zero is a well-formed number, so this row tests the lower bound, while the next one, "1s",
    // tests the parsing.
    QTest::newRow("zero timeout") << QStringList{"--port", "x", "--timeout", "0", "你好"} << none << none
                                  << "--timeout";
    QTest::newRow("timeout not a number")
        << QStringList{"--port", "x", "--timeout", "1s", "你好"} << none << none << "--timeout";
    QTest::newRow("zero rounds") << QStringList{"--port", "x", "--repeat", "0", "你好"} << none << none
                                 << "--repeat";
    // Texts are counted from 1 in messages: "你好" is text 1 and the empty argument after it is text
    // 2.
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
    // Two line ends make two empty lines, and empty lines are skipped, so input that is not empty
    // can still leave nothing to speak.
    QTest::newRow("no texts on standard input")
        << QStringList{"--port", "x"} << QByteArray("\n\n") << none << "no texts";
    QTest::newRow("listen to a source without a name")
        << QStringList{"--port", "x", "--listen=", "你好"} << none << none << "--listen";
    QTest::newRow("listen without a source")
        << QStringList{"--port", "x", "--listen"} << none << none << "--listen";
    // The next option is no source: its value would become a text.
    QTest::newRow("listen followed by an option")
        << QStringList{"--port", "x", "--listen", "--keep-going", "你好"} << none << none
        << "--listen wants a source";
    QTest::newRow("two serial numbers for one port")
        << QStringList{"--port", "x", "--card-id", "x=SN-1", "--card-id", "x=SN-2", "你好"} << none << none
        << "--card-id gives x two serial numbers, SN-1 and SN-2";
    // A name made of U+FFFD would be another device's, or none.
    QTest::newRow("ports file not UTF-8")
        << QStringList{"--ports", "FILE", "你好"} << none << QByteArray("/dev/ttyUSB0\n/dev/tty\xC4\xE3\n")
        << "line 2: not UTF-8";
    QTest::newRow("threshold without listening")
        << QStringList{"--port", "x", "--threshold", "-30", "你好"} << none << none << "--threshold";
    QTest::newRow("min voiced without listening")
        << QStringList{"--port", "x", "--min-voiced-ms", "100", "你好"} << none << none << "--min-voiced-ms";
    QTest::newRow("threshold above full scale")
        << QStringList{"--port", "x", "--listen", "default", "--threshold", "3", "你好"} << none << none
        << "--threshold";
    QTest::newRow("threshold not a number")
        << QStringList{"--port", "x", "--listen", "default", "--threshold", "loud", "你好"} << none << none
        << "--threshold";
    QTest::newRow("min voiced negative")
        << QStringList{"--port", "x", "--listen", "default", "--min-voiced-ms", "-1", "你好"} << none << none
        << "--min-voiced-ms";
    QTest::newRow("listening to a check")
        << QStringList{"--check", "--listen", "default", "你好"} << none << none << "nothing to listen to";
}

// Each row expects the same outcome and differs only in the words looked for. The search is for a
// part of the message, so the wording around it may change without breaking a row.
void CliInputTest::usage() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, file);
    QFETCH(QString, says);

    QTemporaryDir dir;
    if (!file.isNull()) {
        // The QFile is local to this block, so it is closed and its buffer written out before the
        // program starts. The directory is declared outside because its destructor deletes the
        // file, which must last until the program has finished.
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
    // A caller that pipes standard output onward must not receive an error as if it were a result,
    // so nothing at all may be there.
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
    // The loop covers U+1F600 to U+1F618. Each face lies beyond U+FFFF and takes two UTF-16 units,
    // so the string has size 50 for 25 characters; check() relies on this when it halves the size.
    QString faces;
    for (char32_t face = 0x1F600; face < 0x1F600 + 25; ++face) {
        faces += QString::fromUcs4(&face, 1);
    }
    QTest::newRow("25 characters not GBK")
        << QStringList{faces} << 1 << QStringList{"refused"} << "unencodable";
    // ASCII letters take one byte each in GBK, so 65529 letters are exactly the limit, and the
    // 65530 of the next row are one byte over it.
    QTest::newRow("longest text") << QStringList{QString(65529, u'a')} << 0 << QStringList{"ok"} << QString();
    QTest::newRow("one byte too long")
        << QStringList{QString(65530, u'a')} << 1 << QStringList{"refused"} << "too-long";
}

// The texts go in as arguments, and the report is read back as one JSON object a line: one for
// each text, in order, then a last one with the totals.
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
    // This has to come before first() below, which requires that many elements. A failed QCOMPARE
    // returns from the method, so a short report ends the test here.
    QCOMPARE(objects.size(), texts.size() + 1);
    QStringList got;
    for (const QJsonObject& object : objects.first(texts.size())) {
        got << object.value("outcome").toString();
        if (object.value("outcome").toString() != QLatin1String("refused")) {
            // The size must be that of the GBK encoding, not of the UTF-8 that was passed in: 你好
            // is 4 bytes in GBK and 6 in UTF-8.
            QCOMPARE(object.value("bytes").toInt(), Gbk(object.value("text").toString()).size());
            // isNull() is true for a JSON null but not for an absent key, which reads as
            // undefined. The report must therefore carry "refusal" for accepted texts as well.
            QVERIFY(object.value("refusal").isNull());
            continue;
        }
        const QJsonObject why = object.value("refusal").toObject();
        QCOMPARE(why.value("kind").toString(), refusal);
        if (refusal == QLatin1String("unencodable")) {
            // "€" is in GBK (0x80); only the faces are not. The first 20 are named, the rest counted.
            const QJsonArray characters = why.value("characters").toArray();
            const QString text = object.value("text").toString();
            // Halving counts the surrogate pairs and drops a single odd unit. "€😀" has size 3,
            // giving 1 face, so 1 is named and 0 more; the 25 faces have size 50, giving 20 named
            // and 5 more.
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

// How standard input becomes texts: where lines end, and what is refused before any frame.
void CliInputTest::linesOfTheInput_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("texts"); // as the report gives them
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QString>("refusal"); // kind of the one refusal; empty for none

    // Many of the rows below must give these same three texts, whatever line ends separate them,
    // so a difference points straight at the splitting.
    const QStringList abc{"a", "b", "c"};
    const QStringList allOk{"ok", "ok", "ok"};
    QTest::newRow("lone CR ends a line") << QByteArray("a\rb\rc") << abc << allOk << QString();
    QTest::newRow("CR LF is one line end") << QByteArray("a\r\nb\r\nc\r\n") << abc << allOk << QString();
    // LF ends "a", and the CR after it ends an empty line, which is skipped. Only the order CR LF
    // counts as a single end.
    QTest::newRow("LF then CR is two") << QByteArray("a\n\rb\n\rc") << abc << allOk << QString();
    // Taken in turn: CR LF ends an empty line, CR ends "a", CR LF and LF end two empty lines, CR
    // ends "b", CR ends an empty line, and LF ends "c".
    QTest::newRow("empty lines of every kind skipped")
        << QByteArray("\r\na\r\r\n\nb\r\rc\n") << abc << allOk << QString();
    // The literal is split because a hex escape takes in every hex digit that follows: with "a"
    // directly after \xBF the compiler would read one larger number. The mark itself must not turn
    // up in the first text.
    QTest::newRow("byte order mark, then CR") << QByteArray("\xEF\xBB\xBF"
                                                            "a\rb\rc")
                                              << abc << allOk << QString();
    // The length 5 is given because the constructor would otherwise stop at the NUL. The text
    // after it must still be accepted, so a refusal does not end the reading.
    QTest::newRow("NUL inside a text")
        << QByteArray("a\0b\nc", 5) << QStringList{QString("a") + QChar(0) + "b", "c"}
        << QStringList{"refused", "ok"} << "holds-nul";
    // In GBK this is 32764 × 2 = 65528 bytes, within the limit of 65529. In UTF-8 it is 32764 × 3
    // = 98292 bytes, one less than the 98293 kept of a line, so the longest Chinese text is still
    // read whole.
    QTest::newRow("32764 Chinese characters fit")
        << QString(32764, u'好').toUtf8() << QStringList{QString(32764, u'好')} << QStringList{"ok"}
        << QString();
    // Over the limit for a frame but well under the 98293 bytes kept of a line, so the line is not
    // cut: its whole text and its exact size are reported.
    QTest::newRow("65530 letters, one byte too many")
        << QByteArray(65530, 'a') << QStringList{QString(65530, u'a')} << QStringList{"refused"}
        << "too-long";
    // 98295 bytes of UTF-8: past what is kept of a line, refused without its end being read into memory.
    QTest::newRow("32765 Chinese characters, cut")
        << QString(32765, u'好').toUtf8() + "\n你好" << QStringList{QString(100, u'好'), "你好"}
        << QStringList{"refused", "ok"} << "too-long";
    // The rest of the long line has to be skipped up to its own end, here CR LF, so that the next
    // texts start in the right place. Of a cut line only the first 100 characters are reported.
    QTest::newRow("a megabyte line, then two texts")
        << QByteArray(1 << 20, 'x') + "\r\n你好\r再见" << QStringList{QString(100, u'x'), "你好", "再见"}
        << QStringList{"refused", "ok", "ok"} << "too-long";
}

// The same report as in check(), but with the texts coming from standard input. Besides the
// outcomes it compares the texts themselves, since a wrong split could still give the right number
// of ok lines.
void CliInputTest::linesOfTheInput() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, refusal);

    CliProcess cli;
    QVERIFY(cli.Start({"--check", "--json"}, input));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), refusal.isEmpty() ? 0 : 1);
    const QList<QJsonObject> objects = cli.JsonLines();
    QCOMPARE(objects.size(), texts.size() + 1);
    QStringList gotTexts;
    QStringList gotOutcomes;
    for (const QJsonObject& object : objects.first(texts.size())) {
        gotTexts << object.value("text").toString();
        gotOutcomes << object.value("outcome").toString();
        if (object.value("outcome").toString() != QLatin1String("refused")) {
            continue;
        }
        const QJsonObject why = object.value("refusal").toObject();
        QCOMPARE(why.value("kind").toString(), refusal);
        if (refusal == QLatin1String("holds-nul")) {
            // Characters are counted from 1: in "a", NUL, "b" the NUL is character 2.
            QCOMPARE(why.value("character").toInt(), 2);
        }
        // A cut line's size is not known: it was not read whole.
        const bool cut = object.value("text").toString().size() < Gbk(QString::fromUtf8(input)).size() / 2 &&
                         refusal == QLatin1String("too-long") && input.size() > 98293;
        // Of 65530 letters the text comes back whole, so cut is false, "bytes" is a number and
        // "cut_after_bytes" reads as 0. Of 32765 Chinese characters only 100 come back from an
        // input of more than 98293 bytes, so cut is true, "bytes" is null and "cut_after_bytes" is
        // 98293.
        if (refusal == QLatin1String("too-long")) {
            QCOMPARE(why.value("max_bytes").toInt(), 65529);
            QCOMPARE(why.value("bytes").isNull(), cut);
            QCOMPARE(why.value("cut_after_bytes").toInt(), cut ? 98293 : 0);
        }
        QVERIFY(object.value("bytes").isNull() || !cut);
    }
    QCOMPARE(gotTexts, texts);
    QCOMPARE(gotOutcomes, outcomes);
}

// Bytes that are no UTF-8 anywhere stop the program before it reports a text as ok, with the line.
void CliInputTest::notUtf8_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("line");

    QTest::newRow("GBK") << QByteArray("你好\n\xC4\xE3\xBA\xC3\n") << 2;
    // E4 B8 begins a three-byte character whose last byte never comes. Only the end of the input
    // shows that it is broken, so the decoder has to be asked once more there.
    QTest::newRow("cut at the end of the input") << QByteArray("第一句。\xE4\xB8") << 1;
    QTest::newRow("cut at the end of a line") << QByteArray("a\n\xE4\xB8\nb\n") << 2;
    QTest::newRow("cut before a CR") << QByteArray("a\r\xE4\xB8\rb") << 2;
    // F0 9F 98 are three bytes of a four-byte character. The line end must not be taken for the
    // missing byte, nor put off the error to the next line.
    QTest::newRow("cut before CR LF") << QByteArray("a\r\n\xF0\x9F\x98\r\nb") << 2;
    QTest::newRow("a lone continuation byte") << QByteArray("a\n\x80") << 2;
    // At 200000 bytes the line is far past the 98293 that are kept, yet the bytes that are dropped
    // must still be checked as UTF-8. Otherwise the line would merely be refused as too long, with
    // status 1 in place of 2.
    QTest::newRow("cut at the end of a line too long to keep")
        << QByteArray(200000, 'a') + "\xE4\xB8\nb" << 1;
    QTest::newRow("broken past what is kept of a line")
        << QByteArray(200000, 'a') + "\xFF" + QByteArray(10, 'a') << 1;
}

// Runs without --json, as the message is meant for people: it must give the line and the iconv
// command that converts GBK to UTF-8.
void CliInputTest::notUtf8() {
    QFETCH(QByteArray, input);
    QFETCH(int, line);

    CliProcess cli;
    QVERIFY(cli.Start({"--check"}, input));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 2);
    const QString errors = QString::fromUtf8(cli.Errors());
    QVERIFY2(
        errors.startsWith(QStringLiteral("speechcard-cli: standard input, line %1: not UTF-8").arg(line)),
        qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("iconv -f GBK -t UTF-8")), qPrintable(errors));
    // Only the broken line is looked for, as texts before it may already have been reported. No
    // row has an empty line before the broken one, so the line number is also the number the text
    // would have had.
    for (const QString& reported : cli.OutputLines()) {
        QVERIFY2(!reported.startsWith(QStringLiteral("%1 ok").arg(line)), qPrintable(reported));
    }
}

// What people read: counts in words that agree with the number, and no text that can drive the
// terminal (colours, clearing the screen, turning the line's direction).
void CliInputTest::plainCheckLines_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one text") << QByteArray("你好\n")
                              << QStringList{"1 ok: 4 bytes: 你好", "check: 1 text, 1 ok, 0 refused"};
    QTest::newRow("one byte") << QByteArray("a\n")
                              << QStringList{"1 ok: 1 byte: a", "check: 1 text, 1 ok, 0 refused"};
    QTest::newRow("two texts") << QByteArray("你好\n再见\n")
                               << QStringList{"1 ok: 4 bytes: 你好", "2 ok: 4 bytes: 再见",
                                              "check: 2 texts, 2 ok, 0 refused"};
    // The count is of the text as it would be sent, not as it is shown: ESC [ 2 J is 4 bytes, ESC
    // [ 3 1 m is 5 and 好 is 2, which makes 11.
    QTest::newRow("clearing the screen")
        << QByteArray("\x1b[2J\x1b[31m好\n")
        << QStringList{"1 ok: 11 bytes: \\x1b[2J\\x1b[31m好", "check: 1 text, 1 ok, 0 refused"};
    // Seven bytes: a, bell, tab, b, DEL, a backslash and n. The backslash is doubled in the output
    // so that one in the text cannot be mistaken for the start of an escape.
    QTest::newRow("bell, tab, DEL and a backslash")
        << QByteArray("a\a\tb\x7f\\n\n")
        << QStringList{"1 ok: 7 bytes: a\\x07\\tb\\x7f\\\\n", "check: 1 text, 1 ok, 0 refused"};
    // C2 9B is the UTF-8 form of U+009B, which some terminals obey like ESC [. The literal is
    // split because the 2 after it is a hex digit and would be read into the escape. The character
    // has to be escaped in both the reason and the text.
    QTest::newRow("a C1 control, named where GBK lacks it")
        << QByteArray("a\xC2\x9B"
                      "2J\n")
        << QStringList{"1 refused: GBK cannot represent \"\\x9b\" (U+009B): a\\x9b2J",
                       "check: 1 text, 0 ok, 1 refused"};
    // E2 80 AE is U+202E, the right-to-left override. Printed as it is, it would reverse the rest
    // of the line, including the program's own words.
    QTest::newRow("text turned right to left") << QByteArray("\xE2\x80\xAE"
                                                             "abc\n")
                                               << QStringList{"1 refused: GBK cannot represent \"\\u202e\" "
                                                              "(U+202E): \\u202eabc",
                                                              "check: 1 text, 0 ok, 1 refused"};
    QTest::newRow("NUL") << QByteArray("a\0b\n", 4)
                         << QStringList{
                                "1 refused: character 2 is NUL, which the card reads as the end of the "
                                "text: a\\x00b",
                                "check: 1 text, 0 ok, 1 refused"};
}

// Compares the whole output line by line, so any change of wording in the plain report has to be
// made in the table as well.
void CliInputTest::plainCheckLines() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, lines);

    CliProcess cli;
    QVERIFY(cli.Start({"--check"}, input));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.OutputLines(), lines);
    // The expected status comes from the summary line. The space before the 0 matters: without it
    // "10 refused" would also match.
    QCOMPARE(cli.ExitCode(), lines.constLast().endsWith(QLatin1String(" 0 refused")) ? 0 : 1);
}

// With --json, what stops the program before any text is the one object on standard output, saying
// what standard error says.
void CliInputTest::errorsAsJson_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("kind");

    const QByteArray none;
    QTest::newRow("unknown option") << QStringList{"--json", "--port", "x", "--fast", "你好"} << none
                                    << "usage";
    // Here --json follows the text, so it must take effect wherever it stands, even when the
    // arguments as a whole are wrong.
    QTest::newRow("no port") << QStringList{"你好", "--json"} << none << "usage";
    QTest::newRow("no such file") << QStringList{"--json", "--port", "x", "--file", "/nonexistent/texts"}
                                  << none << "input";
    QTest::newRow("not UTF-8") << QStringList{"--json", "--port", "x"} << QByteArray("\xC4\xE3\n") << "input";
    QTest::newRow("not UTF-8, checking")
        << QStringList{"--json", "--check"} << QByteArray("\xC4\xE3\n") << "input";
    QTest::newRow("no texts") << QStringList{"--json", "--port", "x"} << QByteArray("\n\r\n") << "no-texts";
    QTest::newRow("trace cannot be written")
        << QStringList{"--json", "--port", "x", "--trace", "/nonexistent/trace", "你好"} << none << "trace";
}

// The error goes to both streams: an object on standard output for programs and a line on standard
// error for people. The two must agree.
void CliInputTest::errorsAsJson() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, kind);

    CliProcess cli;
    QVERIFY(cli.Start(arguments, input));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 2);
    const QList<QJsonObject> objects = cli.JsonLines();
    QCOMPARE(objects.size(), 1);
    const QJsonObject error = objects.at(0);
    QCOMPARE(error.value("type").toString(), QStringLiteral("error"));
    QCOMPARE(error.value("kind").toString(), kind);
    QCOMPARE(error.value("exit_status").toInt(), 2);
    // Only the first line of standard error is compared, so further lines may follow it there. The
    // object holds the reason without the program's name, which is put back here.
    const QString firstError = QString::fromUtf8(cli.Errors()).section(u'\n', 0, 0);
    QCOMPARE(QStringLiteral("speechcard-cli: ") + error.value("reason").toString(), firstError);
}

namespace {

// A figure of /proc/PID/FILE ("VmHWM:  1234 kB", "rchar: 5678"); -1 when it cannot be read.
qint64 ProcFigure(qint64 pid, const char* file, const QByteArray& name) {
    // A process that has ended has no such entry any more, so a caller that waits on a figure sees
    // -1 and not an old value.
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!proc.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : proc.readAll().split('\n')) {
        if (line.startsWith(name + ':')) {
            // For "VmHWM:  1234 kB" the name and colon are cut off, the blanks trimmed, and "1234"
            // is the first word. The unit is dropped, so the caller must know that VmHWM is in kB
            // and rchar in bytes.
            return line.mid(name.size() + 1).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return -1;
}

} // namespace

// /dev/zero is one line without end: refused as soon as it runs past what a frame can hold, and then
// read on in memory that does not grow with it.
void CliInputTest::endlessLineInBoundedMemory() {
    // The program never finishes by itself here, so the test waits for the first line of output
    // instead of calling WaitFinished.
    CliProcess cli;
    QVERIFY(cli.Start({"--check", "--json", "--file", "/dev/zero"}));
    QVERIFY2(QTest::qWaitFor([&cli] { return cli.Output().contains('\n'); }, Patience),
             cli.Errors().constData());
    const QJsonObject first = cli.JsonLines().constFirst();
    QCOMPARE(first.value("outcome").toString(), QStringLiteral("refused"));
    QCOMPARE(first.value("refusal").toObject().value("cut_after_bytes").toInt(), 98293);
    QCOMPARE(first.value("text").toString(), QString(100, QChar(0)));

    // Both figures are taken after the refusal, so the memory for starting up and for the kept
    // part of the line is already counted. VmHWM is the peak and does not fall, so growth that is
    // later given back would show too.
    const qint64 hwmBefore = ProcFigure(cli.Pid(), "status", "VmHWM");
    const qint64 readBefore = ProcFigure(cli.Pid(), "io", "rchar");
    if (hwmBefore < 0 || readBefore < 0) {
        QSKIP("this system's /proc gives no VmHWM or rchar for a process");
    }
    // Another 256 MiB: a reader that kept the line would grow by as much.
    constexpr qint64 More = 256LL << 20;
    // rchar counts the bytes the process has read, so it tells how far the program has come,
    // whatever the speed of the machine. If the program ended, the figure would be -1 and the wait
    // would run out.
    QVERIFY(QTest::qWaitFor([&] { return ProcFigure(cli.Pid(), "io", "rchar") >= readBefore + More; },
                            4 * Patience));
    const qint64 hwmAfter = ProcFigure(cli.Pid(), "status", "VmHWM");
    // VmHWM is in kB, so 32 * 1024 is 32 MiB, an eighth of what was read meanwhile. That leaves
    // room for ordinary changes but not for keeping the line.
    QVERIFY2(hwmAfter - hwmBefore < 32 * 1024,
             qPrintable(QStringLiteral("%1 kB more").arg(hwmAfter - hwmBefore)));
    // The memory check alone is not enough: for an ended process hwmAfter would be -1, and the
    // difference would be negative and pass.
    QVERIFY(!cli.Finished());
}

// A port that does not open: exit status 3 before anything is reported, the reason on standard error.
// Under a Chinese locale the system's own words in a message stay English, as the rest of the line is.
void CliInputTest::systemMessagesInEnglish() {
    if (QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty()) {
        QSKIP("localedef is not installed (scripts/install-deps installs locales)");
    }
    // A path with a slash makes localedef write the locale there and leave the system's own
    // locales alone. The directory has to outlive the program, which loads the locale from it.
    QTemporaryDir locales;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("zh_CN"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("zh_CN.UTF-8"))});
    QVERIFY(localedef.waitForFinished(Patience));
    // The result is looked for, not the exit status, because localedef can report warnings in its
    // status and still write a usable locale.
    if (!QFileInfo::exists(locales.filePath(QStringLiteral("zh_CN.UTF-8")))) {
        QSKIP("localedef could not make zh_CN.UTF-8");
    }
    // LOCPATH makes glibc look for locales in the temporary directory, and LC_ALL overrides LANG
    // and the other LC_ variables. Both have to be set before Start, as a process takes its
    // environment when it begins.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LOCPATH"), locales.path());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
    CliProcess cli;
    cli.SetEnvironment(environment);
    QVERIFY(cli.Start({"--port", "x", "--trace", "/nonexistent/trace", "你好"}));
    QVERIFY(cli.WaitFinished());
    // The status is 2 and not 3: the trace that cannot be written is reported, not the port x.
    QCOMPARE(cli.ExitCode(), 2);
    const QString errors = QString::fromUtf8(cli.Errors());
    QVERIFY2(errors.contains(QStringLiteral("/nonexistent/trace: No such file or directory")),
             qPrintable(errors));
}

// A signal while the input is still being read, before any port is opened: the summary still comes,
// saying why it stopped, and the status is the signal's.
void CliInputTest::signalWhileReading_data() {
    QTest::addColumn<QStringList>("arguments"); // FIFO: a pipe the test holds open with one line in it
    QTest::addColumn<int>("signalNumber");
    // /dev/zero always has more to read, so the signal arrives in the middle of work; a FIFO with
    // one line in it leaves the program waiting for more. The signal has to be noticed in both.
    QTest::newRow("run, endless file") << QStringList{"--port", "x", "--file", "/dev/zero"} << SIGINT;
    QTest::newRow("check, endless file") << QStringList{"--check", "--file", "/dev/zero"} << SIGINT;
    QTest::newRow("run, slow pipe") << QStringList{"--port", "x", "--file", "FIFO"} << SIGTERM;
    QTest::newRow("check, slow pipe") << QStringList{"--check", "--file", "FIFO"} << SIGHUP;
    QTest::newRow("run of two cards, slow pipe")
        << QStringList{"--port", "x", "--port", "y", "--file", "FIFO"} << SIGINT;
}

void CliInputTest::signalWhileReading() {
    QFETCH(QStringList, arguments);
    QFETCH(int, signalNumber);

    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("texts"));
    int writer = -1;
    // QVERIFY returns from the method when it fails, so a plain close at the end could be missed.
    // The guard holds writer by reference and sees the value set later. Being declared before cli,
    // it is destroyed after it, so the pipe stays open for as long as the program is in use.
    const auto closeWriter = qScopeGuard([&writer] {
        if (writer >= 0) {
            ::close(writer);
        }
    });
    if (arguments.contains(QStringLiteral("FIFO"))) {
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // Read and write: opening does not wait for the program, and the pipe never ends.
        writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        // Written before the program starts: the line waits in the pipe, so the reader gets one
        // text and then has to wait for a second that never comes.
        QVERIFY(::write(writer, "你好\n", qstrlen("你好\n")) > 0);
        arguments.replace(arguments.indexOf(QStringLiteral("FIFO")), fifo);
    }
    // Taken after "FIFO" has been replaced, so it is the real path, as the links in /proc will
    // show it.
    const QString input = arguments.at(arguments.indexOf(QStringLiteral("--file")) + 1);
    CliProcess cli;
    QVERIFY(cli.Start(arguments + QStringList{QStringLiteral("--json")}));
    // Reading once the input is open, and the signals are watched from before it is.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Each entry here is a link to what the descriptor has open; QDir::System is needed to
            // list those that lead to pipes and devices. The test's own descriptor is
            // close-on-exec and not inherited, so a match means that the program itself has opened
            // the input.
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(cli.Pid()));
            for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
                if (QFileInfo(fds.filePath(fd)).symLinkTarget() == input) {
                    return true;
                }
            }
            // An early exit ends the wait too, so a program that fails at the start does not use
            // up the whole of Patience; the checks below then deal with it.
            return cli.Finished();
        },
        Patience));
    QVERIFY(::kill(pid_t(cli.Pid()), signalNumber) == 0);
    QVERIFY(cli.WaitFinished());
    const QByteArray seen = cli.Output() + cli.Errors();
    // The shell's convention for a process ended by a signal: SIGINT is 2 and gives 130, SIGTERM
    // 143, SIGHUP 129.
    QVERIFY2(cli.ExitCode() == 128 + signalNumber, seen.constData());
    const QList<QJsonObject> lines = cli.JsonLines();
    QVERIFY2(!lines.isEmpty(), seen.constData());
    const QJsonObject& last = lines.constLast();
    // With more than one port the last object is a "total" and not a "summary", and only its type
    // and exit status are checked.
    const bool many = arguments.count(QStringLiteral("--port")) > 1;
    QCOMPARE(last.value("type").toString(), many ? QStringLiteral("total") : QStringLiteral("summary"));
    QCOMPARE(last.value("exit_status").toInt(), 128 + signalNumber);
    if (!many) {
        QCOMPARE(last.value("stopped").toString(), QStringLiteral("signal"));
        QVERIFY2(
            last.value("stop_reason").toString().contains(QStringLiteral("while the texts were being read")),
            seen.constData());
    }
}

// Three ways to fail: a path that does not exist, a COM name turned into a device path with a
// number one lower (com99 becomes /dev/ttyS98), and a device that exists but is no terminal.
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

// The port is opened before any text is reported, so the error object stands alone: no object for
// 你好 and no summary.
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
    // The port is given back as it was typed, so for com99 the object says "com99" while the
    // reason names /dev/ttyS98. A caller can match it with its own argument.
    QCOMPARE(objects.at(0).value("port").toString(), port);
    // Stricter than in errorsAsJson(): with the name in front and a line end behind, the reason
    // must be the whole of standard error.
    QCOMPARE(QStringLiteral("speechcard-cli: ") + objects.at(0).value("reason").toString() + u'\n', errors);
}

// One port a line, its name and then what it is; the program's own pseudo-terminals are no serial ports.
void CliInputTest::listPorts() {
    // farEnd lives until the method returns, so it is there while the program lists the ports.
    FarEnd farEnd(QuickCard());
    QVERIFY(farEnd.IsReady());
    CliProcess cli;
    QVERIFY(cli.Start({"--list-ports"}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), 0);
    QCOMPARE(cli.Errors(), QByteArray());
    // The pattern asks for at least two spaces between name and description, so names may be
    // padded into a column. A name with nothing after it does not match.
    const QRegularExpression row(QStringLiteral("^/dev/\\S+ *  \\S.*$"));
    // No particular port is expected, as that depends on the machine; with no lines there is
    // nothing to check.
    for (const QString& line : cli.OutputLines()) {
        QVERIFY2(row.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(!line.startsWith(QStringLiteral("/dev/pts/")), qPrintable(line));
    }
}

// The guiless main creates a QCoreApplication, enough for processes and timed waits, so no display
// is needed. The moc output is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(CliInputTest)
#include "tst_cliinput.moc"
