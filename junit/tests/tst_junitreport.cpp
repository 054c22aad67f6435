// The JUnit report as a CI server reads it: parsed back with a real XML parser, its counts matching its
// elements, and valid against the shape those readers need, whatever the texts hold.

#include "junitreport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// Builds suites by hand, has JUnit::Document turn them into XML, and reads that back into flat
// string lists to compare with expected ones. Passed, Failed and Suite make the input with fixed
// times and names, while Parse fills a Read and recounts the elements. document() runs once for
// each row of document_data(): it compares the lists first and then, where xmllint is found,
// checks a written file against the schema. The other tests cover case names, paths that cannot be
// written and suite properties. The metatype declaration is what lets a list of suites be a column
// of test data.
Q_DECLARE_METATYPE(QList<JUnit::Suite>)

namespace {

// The name goes through JUnit::CaseName, so the names expected in the rows carry the number and
// any cutting or escaping of the text.
JUnit::Case Passed(int number, const QString& text) {
    JUnit::Case c;
    c.name = JUnit::CaseName(number, text);
    c.className = QStringLiteral("speechcard./dev/ttyUSB0");
    c.seconds = 0.412;
    return c;
}

JUnit::Case Failed(int number, const QString& text, const QString& type, const QString& message) {
    JUnit::Case c = Passed(number, text);
    c.seconds = 2.0;
    // The message doubles as the detail. harness keeps its default of false, so the case is due a
    // <failure>, the element Parse collects, and not an <error>.
    c.failure = JUnit::Failure{type, message, message};
    return c;
}

JUnit::Suite Suite(const QString& name, const QList<JUnit::Case>& cases) {
    JUnit::Suite suite;
    suite.name = name;
    // East of UTC: the report must say the instant in UTC, 01:00.
    suite.timestamp = QDateTime(QDate(2026, 12, 21), QTime(9, 0), Qt::OffsetFromUTC, 8 * 3600);
    suite.seconds = 12.5;
    suite.hostname = QStringLiteral("station-3");
    suite.cases = cases;
    return suite;
}

// The lists run on across suites in document order, so comparing one with a literal list checks
// the order as well as the content.
struct Read {
    QString error;
    int suites = 0;
    QStringList cases;      // "suite/case" for each
    QStringList failures;   // "type: message"
    QStringList properties; // "suite: name=value"
    QStringList outputs;    // "case: its system-out"
    QStringList skipped;    // "case: message"
    QStringList timestamps;
    // Only ever and-ed with later results, so one suite that disagrees keeps it false whatever
    // follows.
    bool countsAgree = true;
};

// Parses the document and checks each count attribute against the elements it counts.
Read Parse(const QByteArray& document) {
    Read read;
    QXmlStreamReader xml(document);
    int suiteTests = 0;
    int suiteFailures = 0;
    int suiteSkipped = 0;
    int expectTests = 0;
    int expectFailures = 0;
    int expectSkipped = 0;
    QString suite;
    QString testCase;
    // atEnd() also turns true on a parse error, so a malformed document ends the loop and is
    // reported through read.error below.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto attributes = xml.attributes();
            if (xml.name() == QLatin1String("testsuite")) {
                ++read.suites;
                suite = attributes.value(QStringLiteral("name")).toString();
                // The counters are shared by all suites and must restart here. In the "two suites"
                // row each suite holds one case: without the reset the second would count 2
                // against its tests="1".
                suiteTests = suiteFailures = suiteSkipped = 0;
                testCase.clear();
                // toInt() gives 0 for an absent attribute, so a suite that holds a failure but has
                // no failures attribute disagrees.
                expectTests = attributes.value(QStringLiteral("tests")).toInt();
                expectFailures = attributes.value(QStringLiteral("failures")).toInt();
                expectSkipped = attributes.value(QStringLiteral("skipped")).toInt();
                read.timestamps << attributes.value(QStringLiteral("timestamp")).toString();
            } else if (xml.name() == QLatin1String("testcase")) {
                ++suiteTests;
                testCase = attributes.value(QStringLiteral("name")).toString();
                read.cases << suite + u'/' + testCase;
            } else if (xml.name() == QLatin1String("property")) {
                read.properties << suite + QStringLiteral(": ") +
                                       attributes.value(QStringLiteral("name")).toString() + u'=' +
                                       attributes.value(QStringLiteral("value")).toString();
            } else if (xml.name() == QLatin1String("skipped")) {
                ++suiteSkipped;
                read.skipped << testCase + QStringLiteral(": ") +
                                    attributes.value(QStringLiteral("message")).toString();
            } else if (xml.name() == QLatin1String("system-out")) {
                // This reads on past the closing tag, so the loop never sees the end of a
                // system-out. Empty ones are dropped, which keeps the suite's own element and
                // cases that measured nothing out of the expected lists.
                const QString text = xml.readElementText();
                if (!text.isEmpty()) {
                    read.outputs << testCase + QStringLiteral(": ") + text;
                }
            } else if (xml.name() == QLatin1String("failure")) {
                ++suiteFailures;
                read.failures << attributes.value(QStringLiteral("type")).toString() + QStringLiteral(": ") +
                                     attributes.value(QStringLiteral("message")).toString();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("testcase")) {
            // The suite has a system-out of its own outside its cases; with the name cleared, text
            // found there is not credited to the last case.
            testCase.clear();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("testsuite")) {
            // The attributes come with the opening tag, before any case has been read, so they can
            // be compared only once the suite closes.
            read.countsAgree = read.countsAgree && suiteTests == expectTests &&
                               suiteFailures == expectFailures && suiteSkipped == expectSkipped;
        }
    }
    if (xml.hasError()) {
        read.error = xml.errorString();
    }
    return read;
}

} // namespace

class JUnitReportTest : public QObject {
    Q_OBJECT
private slots:
    void document_data();
    void document();
    void caseName_data();
    void caseName();
    void writeRefusesAFolderItCannotWriteIn();
    void suiteProperties();
};

void JUnitReportTest::document_data() {
    QTest::addColumn<QList<JUnit::Suite>>("suites");
    QTest::addColumn<QStringList>("cases");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QStringList>("outputs"); // "case: its system-out"

    const QString port = QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("all passed") << QList<JUnit::Suite>{Suite(port, {Passed(1, "你好"), Passed(2, "再见")})}
                                << QStringList{port + "/1 你好", port + "/2 再见"} << QStringList{}
                                << QStringList{};
    // The message travels as an attribute value, where a bare quote would end it and a bare < or &
    // would break the parse. It comes back unchanged only if all of them were escaped.
    QTest::newRow("one failed, reason kept")
        << QList<JUnit::Suite>{Suite(
               port, {Passed(1, "你好"), Failed(2, "再见", "timeout", "no \"O\" within 2000 ms <&>")})}
        << QStringList{port + "/1 你好", port + "/2 再见"}
        << QStringList{"timeout: no \"O\" within 2000 ms <&>"} << QStringList{};
    QTest::newRow("two suites") << QList<JUnit::Suite>{Suite("/dev/ttyUSB0", {Passed(1, "你好")}),
                                                       Suite("/dev/ttyUSB1", {Failed(1, "你好", "line-lost",
                                                                                     "the line was lost")})}
                                << QStringList{"/dev/ttyUSB0/1 你好", "/dev/ttyUSB1/1 你好"}
                                << QStringList{"line-lost: the line was lost"} << QStringList{};
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x01b" would be the single character 0x1b. The expected strings hold a real backslash, as
    // the escapes are plain text in the report.
    QTest::newRow("control characters in the text and reason")
        << QList<JUnit::Suite>{Suite(port, {Failed(1,
                                                   QStringLiteral("a\x01"
                                                                  "b\x1b"),
                                                   "refused", QStringLiteral("card sent \x07"))})}
        << QStringList{port + "/1 a\\x01b\\x1b"} << QStringList{"refused: card sent \\x07"} << QStringList{};
    QTest::newRow("lone surrogate in the text")
        << QList<JUnit::Suite>{Suite(port, {Passed(1, QString(QChar(0xD800)) + "好")})}
        << QStringList{port + "/1 \\ud800好"} << QStringList{} << QStringList{};
    // A suite with no cases must still appear as an element, with counts of 0.
    QTest::newRow("a card without texts")
        << QList<JUnit::Suite>{Suite(port, {})} << QStringList{} << QStringList{} << QStringList{};
    JUnit::Case silent = Failed(3, "谢谢", "silent", "voiced 0 ms of the 200 ms asked, peak -120.0 dBFS");
    silent.systemOut = QStringLiteral("voiced_ms=0\npeak_dbfs=-120\nrms_dbfs=-120");
    JUnit::Case heard = Passed(2, "再见");
    heard.systemOut = QStringLiteral("voiced_ms=940\npeak_dbfs=-12.3\nrms_dbfs=-25");
    QTest::newRow("levels in the case's output, silent a failure")
        << QList<JUnit::Suite>{Suite(port, {heard, silent})}
        << QStringList{port + "/2 再见", port + "/3 谢谢"}
        << QStringList{"silent: voiced 0 ms of the 200 ms asked, peak -120.0 dBFS"}
        << QStringList{"2 再见: voiced_ms=940\npeak_dbfs=-12.3\nrms_dbfs=-25",
                       "3 谢谢: voiced_ms=0\npeak_dbfs=-120\nrms_dbfs=-120"};
    // The skipped case still counts as a test: this suite must say 2 tests, 1 failure and 1
    // skipped for countsAgree to hold, and the failure list must name the first case only.
    JUnit::Case notSent = Passed(2, "再见");
    notSent.skipped = QStringLiteral("the run stopped before it was sent");
    QTest::newRow("a text never sent skipped, not failed")
        << QList<JUnit::Suite>{Suite(port, {Failed(1, "你好", "line-lost", "the line was lost"), notSent})}
        << QStringList{port + "/1 你好", port + "/2 再见"} << QStringList{"line-lost: the line was lost"}
        << QStringList{};
}

void JUnitReportTest::document() {
    QFETCH(QList<JUnit::Suite>, suites);
    QFETCH(QStringList, cases);
    QFETCH(QStringList, failures);
    QFETCH(QStringList, outputs);

    const QByteArray xml = JUnit::Document(QStringLiteral("speechcard-cli"), suites);
    const Read read = Parse(xml);
    // Checked before the lists, so that a broken document shows the parser's reason rather than a
    // puzzling difference in content.
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.suites, suites.size());
    QCOMPARE(read.cases, cases);
    QCOMPARE(read.failures, failures);
    QCOMPARE(read.outputs, outputs);
    QVERIFY(read.countsAgree);
    // Suite() stamps every suite 09:00 at UTC+8, so each must read 01:00:00 with no zone suffix.
    for (const QString& timestamp : read.timestamps) {
        QCOMPARE(timestamp, QStringLiteral("2026-12-21T01:00:00"));
    }

    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty()) {
        // QSKIP leaves the function here, so a row reported as skipped has already passed the
        // comparisons above.
        QSKIP("xmllint (Debian's libxml2-utils) is not installed: the shape was not checked against the "
              "schema");
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.xml"));
    QString error;
    // The file comes from JUnit::Write rather than from the bytes already parsed, so the writing
    // path is exercised too.
    QVERIFY2(JUnit::Write(path, QStringLiteral("speechcard-cli"), suites, &error), qPrintable(error));
    QProcess lint;
    // xmllint complains on standard error; merged, its words reach readAll() and so the failure
    // message.
    lint.setProcessChannelMode(QProcess::MergedChannels);
    // JUNIT_SCHEMA has to be defined by the build as a string literal, since QStringLiteral takes
    // nothing else.
    lint.start(xmllint,
               {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(JUNIT_SCHEMA), path});
    QVERIFY(lint.waitForFinished(60000));
    QVERIFY2(lint.exitCode() == 0, lint.readAll().constData());
}

void JUnitReportTest::caseName_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");

    QTest::newRow("short text whole") << 3 << "你好"
                                      << "3 你好";
    // The first 24 characters of the text are kept, the default of CaseName; neither the number in
    // front nor the ellipsis counts towards them. This text has 28, so its last four go.
    QTest::newRow("long text cut with an ellipsis")
        << 12 << "欢迎使用语音合成卡的测试程序，这是一段很长很长的测试文本"
        << "12 欢迎使用语音合成卡的测试程序，这是一段很长很长的…";
    // "\r\n" becomes one blank, not two, just as the three blanks before c do.
    QTest::newRow("line breaks and runs of blanks made one line") << 1 << "a\r\nb   c"
                                                                  << "1 a b c";
}

void JUnitReportTest::caseName() {
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(JUnit::CaseName(number, text), name);
}

void JUnitReportTest::writeRefusesAFolderItCannotWriteIn() {
    QTemporaryDir dir;
    QString error;
    // The folder "missing" is never created, and neither function may create it to make the path
    // work.
    QVERIFY(!JUnit::CanWrite(dir.filePath(QStringLiteral("missing/report.xml")), &error));
    QVERIFY(!error.isEmpty());
    // Cleared so that the message from CanWrite cannot stand in for one that Write failed to set.
    error.clear();
    QVERIFY(
        !JUnit::Write(dir.filePath(QStringLiteral("missing/report.xml")), QStringLiteral("x"), {}, &error));
    QVERIFY(!error.isEmpty());
    // The check leaves nothing behind where it can write.
    QVERIFY(JUnit::CanWrite(dir.filePath(QStringLiteral("report.xml")), &error));
    // Hidden is included so that a leftover file with a leading dot would be noticed as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// What the suite ran on, in its own properties, in the order given; a skipped case counted as such.
void JUnitReportTest::suiteProperties() {
    JUnit::Suite suite = Suite(QStringLiteral("/dev/ttyUSB0 (SN-0042)"), {Passed(1, "你好")});
    suite.properties = {{"station", "station-3"}, {"card_serial", "SN-0042"}, {"port", "/dev/ttyUSB0"}};
    const Read read = Parse(JUnit::Document(QStringLiteral("speechcard-cli"), {suite}));
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    QCOMPARE(read.properties, (QStringList{"/dev/ttyUSB0 (SN-0042): station=station-3",
                                           "/dev/ttyUSB0 (SN-0042): card_serial=SN-0042",
                                           "/dev/ttyUSB0 (SN-0042): port=/dev/ttyUSB0"}));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(JUnitReportTest)
#include "tst_junitreport.moc"
