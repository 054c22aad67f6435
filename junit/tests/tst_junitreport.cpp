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

// The document test carries lists of suites through addColumn and QFETCH, which handle a column's
// type as a Qt metatype. The macro specialises a template of Qt's, so it stands outside the
// anonymous namespace and before the first use.
Q_DECLARE_METATYPE(QList<JUnit::Suite>)

namespace {

// The name goes through CaseName, so the expected lists below hold the number too: Passed(1, "你好")
// is found as "1 你好".
JUnit::Case Passed(int number, const QString& text) {
    return {
        JUnit::CaseName(number, text), QStringLiteral("speechcard./dev/ttyUSB0"), 0.412, std::nullopt, {}};
}

// The message serves as the detail as well, so the failure element gets both an attribute and
// text. Parse compares the attribute only.
JUnit::Case Failed(int number, const QString& text, const QString& type, const QString& message) {
    JUnit::Case c = Passed(number, text);
    c.seconds = 2.0;
    c.failure = JUnit::Failure{type, message, message};
    return c;
}

// The valid timestamp and the host name make Document write both of its optional suite attributes,
// so the schema check sees them in each row.
JUnit::Suite Suite(const QString& name, const QList<JUnit::Case>& cases) {
    JUnit::Suite suite;
    suite.name = name;
    suite.timestamp = QDateTime(QDate(2026, 12, 21), QTime(9, 0));
    suite.seconds = 12.5;
    suite.hostname = QStringLiteral("station-3");
    suite.cases = cases;
    return suite;
}

// What Parse found, flattened into lists in document order so that a row can state its expectation
// as plain strings.
struct Read {
    QString error;
    int suites = 0;
    QStringList cases;      // "suite/case" for each
    QStringList failures;   // "type: message"
    QStringList properties; // "case: name=value"
    bool countsAgree = true;
};

// Parses the document and checks each count attribute against the elements it counts.
Read Parse(const QByteArray& document) {
    Read read;
    QXmlStreamReader xml(document);
    // The first two count elements as they are met; the expect pair holds what the current suite's
    // attributes claim.
    int suiteTests = 0;
    int suiteFailures = 0;
    int expectTests = 0;
    int expectFailures = 0;
    // Names of the suite and case opened last. A property or failure element does not name its
    // case, and a case does not name its suite, so they are remembered from the enclosing start
    // tags.
    QString suite;
    QString testCase;
    // Malformed input ends the loop too, since atEnd is also true after an error; the error is
    // picked up below.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto attributes = xml.attributes();
            // The comparison is with the whole name, so the root element, testsuites, does not
            // count as a suite.
            if (xml.name() == QLatin1String("testsuite")) {
                ++read.suites;
                suite = attributes.value(QStringLiteral("name")).toString();
                // Each suite starts from zero, or the second of two suites would be compared with
                // the sum of both.
                suiteTests = suiteFailures = 0;
                expectTests = attributes.value(QStringLiteral("tests")).toInt();
                expectFailures = attributes.value(QStringLiteral("failures")).toInt();
            } else if (xml.name() == QLatin1String("testcase")) {
                ++suiteTests;
                testCase = attributes.value(QStringLiteral("name")).toString();
                read.cases << suite + u'/' + testCase;
            } else if (xml.name() == QLatin1String("property")) {
                read.properties << testCase + QStringLiteral(": ") +
                                       attributes.value(QStringLiteral("name")).toString() + u'=' +
                                       attributes.value(QStringLiteral("value")).toString();
            } else if (xml.name() == QLatin1String("failure")) {
                ++suiteFailures;
                read.failures << attributes.value(QStringLiteral("type")).toString() + QStringLiteral(": ") +
                                     attributes.value(QStringLiteral("message")).toString();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("testsuite")) {
            // The elements can be compared only at the closing tag, when all the cases have been
            // seen. The and with the old value makes one mismatch stick through later suites that
            // agree.
            read.countsAgree =
                read.countsAgree && suiteTests == expectTests && suiteFailures == expectFailures;
        }
    }
    if (xml.hasError()) {
        read.error = xml.errorString();
    }
    return read;
}

} // namespace

// Qt Test runs document and caseName once for each row that the _data slot of the same name sets
// up. The last slot has no table and runs once.
class JUnitReportTest : public QObject {
    Q_OBJECT
private slots:
    void document_data();
    void document();
    void caseName_data();
    void caseName();
    void writeRefusesAFolderItCannotWriteIn();
};

void JUnitReportTest::document_data() {
    QTest::addColumn<QList<JUnit::Suite>>("suites");
    QTest::addColumn<QStringList>("cases");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QStringList>("properties"); // "case: name=value"

    const QString port = QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("all passed") << QList<JUnit::Suite>{Suite(port, {Passed(1, "你好"), Passed(2, "再见")})}
                                << QStringList{port + "/1 你好", port + "/2 再见"} << QStringList{}
                                << QStringList{};
    // The quotes and <&> must come back exactly as they went in: the writer escapes them and the
    // parser undoes it, so the expected text is the raw one.
    QTest::newRow("one failed, reason kept")
        << QList<JUnit::Suite>{Suite(
               port, {Passed(1, "你好"), Failed(2, "再见", "timeout", "no \"O\" within 2000 ms <&>")})}
        << QStringList{port + "/1 你好", port + "/2 再见"}
        << QStringList{"timeout: no \"O\" within 2000 ms <&>"} << QStringList{};
    // Both suites hold a case named "1 你好", told apart only by the suite name that Parse puts in
    // front.
    QTest::newRow("two suites") << QList<JUnit::Suite>{Suite("/dev/ttyUSB0", {Passed(1, "你好")}),
                                                       Suite("/dev/ttyUSB1", {Failed(1, "你好", "line-lost",
                                                                                     "the line was lost")})}
                                << QStringList{"/dev/ttyUSB0/1 你好", "/dev/ttyUSB1/1 你好"}
                                << QStringList{"line-lost: the line was lost"} << QStringList{};
    // The literal is split after \x01 because a hex escape takes as many digits as follow, and b
    // is one: unsplit, it would be the single character 0x1b. The expected strings hold real
    // backslashes, the spelled-out form XmlSafe gives.
    QTest::newRow("control characters in the text and reason")
        << QList<JUnit::Suite>{Suite(port, {Failed(1,
                                                   QStringLiteral("a\x01"
                                                                  "b\x1b"),
                                                   "refused", QStringLiteral("card sent \x07"))})}
        << QStringList{port + "/1 a\\x01b\\x1b"} << QStringList{"refused: card sent \\x07"} << QStringList{};
    // U+D800 is followed by an ordinary character instead of a low surrogate, so it is escaped
    // while 好 is kept.
    QTest::newRow("lone surrogate in the text")
        << QList<JUnit::Suite>{Suite(port, {Passed(1, QString(QChar(0xD800)) + "好")})}
        << QStringList{port + "/1 \\ud800好"} << QStringList{} << QStringList{};
    // A suite with no cases must still appear as an element, with counts of 0.
    QTest::newRow("a card without texts")
        << QList<JUnit::Suite>{Suite(port, {})} << QStringList{} << QStringList{} << QStringList{};
    // One case with both properties and a failure, and one with properties alone. Their numbers
    // start at 2 to show that names come from the case and not from its place in the list.
    JUnit::Case silent = Failed(3, "谢谢", "silent", "voiced 0 ms of the 200 ms asked, peak -120.0 dBFS");
    silent.properties = {{"voiced_ms", "0"}, {"peak_dbfs", "-120"}, {"rms_dbfs", "-120"}};
    JUnit::Case heard = Passed(2, "再见");
    heard.properties = {{"voiced_ms", "940"}, {"peak_dbfs", "-12.3"}, {"rms_dbfs", "-25"}};
    QTest::newRow("levels as properties, silent a failure")
        << QList<JUnit::Suite>{Suite(port, {heard, silent})}
        << QStringList{port + "/2 再见", port + "/3 谢谢"}
        << QStringList{"silent: voiced 0 ms of the 200 ms asked, peak -120.0 dBFS"}
        << QStringList{"2 再见: voiced_ms=940", "2 再见: peak_dbfs=-12.3", "2 再见: rms_dbfs=-25",
                       "3 谢谢: voiced_ms=0",   "3 谢谢: peak_dbfs=-120",  "3 谢谢: rms_dbfs=-120"};
}

void JUnitReportTest::document() {
    QFETCH(QList<JUnit::Suite>, suites);
    QFETCH(QStringList, cases);
    QFETCH(QStringList, failures);
    QFETCH(QStringList, properties);

    const QByteArray xml = JUnit::Document(QStringLiteral("speechcard-cli"), suites);
    // Parsing first gives a readable difference when the content is wrong; the schema check
    // further down judges the shape alone.
    const Read read = Parse(xml);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.suites, suites.size());
    QCOMPARE(read.cases, cases);
    QCOMPARE(read.failures, failures);
    QCOMPARE(read.properties, properties);
    QVERIFY(read.countsAgree);

    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // A skip ends only this row, and the comparisons above have already been made by then.
    if (xmllint.isEmpty()) {
        QSKIP("xmllint (Debian's libxml2-utils) is not installed: the shape was not checked against the "
              "schema");
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.xml"));
    QString error;
    // Goes through Write instead of saving the bytes at hand, so the file path is tested along
    // with the shape.
    QVERIFY2(JUnit::Write(path, QStringLiteral("speechcard-cli"), suites, &error), qPrintable(error));
    QProcess lint;
    // xmllint reports schema errors on standard error; merged, they end up in readAll and so in
    // the failure message.
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(xmllint,
               {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(JUNIT_SCHEMA), path});
    // Also false when the program could not be started, so a broken xmllint fails the test instead
    // of passing unseen.
    QVERIFY(lint.waitForFinished(60000));
    QVERIFY2(lint.exitCode() == 0, lint.readAll().constData());
}

void JUnitReportTest::caseName_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");

    QTest::newRow("short text whole") << 3 << "你好"
                                      << "3 你好";
    // The text has 28 characters and the default limit is 24, so the last four give way to the
    // ellipsis.
    QTest::newRow("long text cut with an ellipsis")
        << 12 << "欢迎使用语音合成卡的测试程序，这是一段很长很长的测试文本"
        << "12 欢迎使用语音合成卡的测试程序，这是一段很长很长的…";
    // The carriage return and line feed together become one blank, as do the three blanks.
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
    // The folder named missing does not exist in the fresh temporary folder, and QSaveFile does
    // not create parent folders, so opening fails.
    QVERIFY(!JUnit::CanWrite(dir.filePath(QStringLiteral("missing/report.xml")), &error));
    QVERIFY(!error.isEmpty());
    // Emptied so that the check after Write proves that Write set the error itself.
    error.clear();
    QVERIFY(
        !JUnit::Write(dir.filePath(QStringLiteral("missing/report.xml")), QStringLiteral("x"), {}, &error));
    QVERIFY(!error.isEmpty());
    // The check leaves nothing behind where it can write.
    QVERIFY(JUnit::CanWrite(dir.filePath(QStringLiteral("report.xml")), &error));
    // Hidden files are listed too, so a leftover temporary file would show whatever its name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(JUnitReportTest)
#include "tst_junitreport.moc"
