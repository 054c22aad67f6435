/*
 * Turns lists of finished test cases into a JUnit-style XML report and hands it to ReportFile to
 * be written. Write has Document build the whole text in memory first. Document adds up the
 * totals, then writes one testsuite element per suite, with its cases inside. Names, messages and
 * output passed in by the caller go through XmlSafe on the way, since test output may hold
 * characters XML cannot carry. No state is kept between calls.
 */
#include "junitreport.h"

#include "reportfile.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// The characters XML 1.0 permits. The others cannot be written even as a numeric reference, so
// they need replacing rather than escaping.
bool XmlAllows(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QString XmlSafe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            safe += c;
            safe += text.at(++i);
        } else if (!c.isSurrogate() && XmlAllows(c.unicode())) {
            safe += c;
        } else if (c.unicode() < 0x100) {
            safe += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QChar(u'0'));
        } else {
            safe += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
        }
    }
    return safe;
}

// QString::number ignores the user's locale, so the decimal sign is a point: 1.5 gives 1.500.
QString Seconds(double seconds) {
    return QString::number(seconds, 'f', 3);
}

// Counts either the plain failures or, with harness set, the harness's own. A skipped case counts
// as neither, even if it holds a failure, which matches the element Document writes for it.
int Failures(const JUnit::Suite& suite, bool harness = false) {
    return int(std::count_if(suite.cases.cbegin(), suite.cases.cend(), [harness](const JUnit::Case& c) {
        return !c.skipped && c.failure.has_value() && c.failure->harness == harness;
    }));
}

int Skipped(const JUnit::Suite& suite) {
    return int(std::count_if(suite.cases.cbegin(), suite.cases.cend(),
                             [](const JUnit::Case& c) { return c.skipped.has_value(); }));
}

} // namespace

namespace JUnit {

// The text goes in last, so a %1 inside it is not taken for a placeholder. With number 7, the text
// "open the door" and 4 characters, the name is "7 open…"; the ellipsis comes on top of the limit.
QString CaseName(int number, const QString& text, int characters) {
    QString start = text.simplified();
    if (start.size() > characters) {
        start = start.left(characters) + QChar(0x2026);
    }
    return QStringLiteral("%1 %2").arg(number).arg(start);
}

QByteArray Document(const QString& name, const QList<Suite>& suites) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    int tests = 0;
    int failures = 0;
    int errors = 0;
    double seconds = 0;
    // The totals are attributes of the root element, so they must be known before the first suite
    // is written.
    for (const Suite& suite : suites) {
        tests += int(suite.cases.size());
        failures += Failures(suite);
        errors += Failures(suite, true);
        seconds = std::max(seconds, suite.seconds); // the suites run at the same time
    }
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), XmlSafe(name));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    xml.writeAttribute(QStringLiteral("time"), Seconds(seconds));
    int id = 0;
    for (const Suite& suite : suites) {
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), XmlSafe(suite.name));
        xml.writeAttribute(QStringLiteral("package"),
                           XmlSafe(suite.package.isEmpty() ? suite.name : suite.package));
        xml.writeAttribute(QStringLiteral("id"), QString::number(id++));
        xml.writeAttribute(QStringLiteral("tests"), QString::number(suite.cases.size()));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(Failures(suite)));
        xml.writeAttribute(QStringLiteral("errors"), QString::number(Failures(suite, true)));
        xml.writeAttribute(QStringLiteral("skipped"), QString::number(Skipped(suite)));
        xml.writeAttribute(QStringLiteral("time"), Seconds(suite.seconds));
        // Readers take a timestamp without a zone as UTC: so it is written.
        const QDateTime timestamp =
            suite.timestamp.isValid() ? suite.timestamp : QDateTime::currentDateTime();
        xml.writeAttribute(QStringLiteral("timestamp"),
                           timestamp.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        xml.writeAttribute(QStringLiteral("hostname"),
                           XmlSafe(suite.hostname.isEmpty() ? QStringLiteral("localhost") : suite.hostname));
        xml.writeStartElement(QStringLiteral("properties"));
        for (const JUnit::Property& property : suite.properties) {
            // An empty element takes the attributes that follow and closes itself, so it gets no
            // writeEndElement; one more would close the parent.
            xml.writeEmptyElement(QStringLiteral("property"));
            xml.writeAttribute(QStringLiteral("name"), XmlSafe(property.name));
            xml.writeAttribute(QStringLiteral("value"), XmlSafe(property.value));
        }
        xml.writeEndElement();
        for (const Case& testCase : suite.cases) {
            xml.writeStartElement(QStringLiteral("testcase"));
            xml.writeAttribute(QStringLiteral("name"), XmlSafe(testCase.name));
            xml.writeAttribute(QStringLiteral("classname"), XmlSafe(testCase.className));
            xml.writeAttribute(QStringLiteral("time"), Seconds(testCase.seconds));
            // Skipped is tested first, in step with Failures, so the counts agree with the
            // elements.
            if (testCase.skipped) {
                xml.writeEmptyElement(QStringLiteral("skipped"));
                xml.writeAttribute(QStringLiteral("message"), XmlSafe(*testCase.skipped));
            } else if (testCase.failure) {
                xml.writeStartElement(testCase.failure->harness ? QStringLiteral("error")
                                                                : QStringLiteral("failure"));
                xml.writeAttribute(QStringLiteral("type"), XmlSafe(testCase.failure->type));
                xml.writeAttribute(QStringLiteral("message"), XmlSafe(testCase.failure->message));
                if (!testCase.failure->detail.isEmpty()) {
                    xml.writeCharacters(XmlSafe(testCase.failure->detail));
                }
                xml.writeEndElement();
            }
            if (!testCase.systemOut.isEmpty()) {
                xml.writeTextElement(QStringLiteral("system-out"), XmlSafe(testCase.systemOut));
            }
            xml.writeEndElement();
        }
        // Some readers will not take a suite without these two, even empty.
        xml.writeEmptyElement(QStringLiteral("system-out"));
        xml.writeEmptyElement(QStringLiteral("system-err"));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

bool CanWrite(const QString& path, QString* error) {
    return ReportFile::CanWrite(path, error);
}

bool Write(const QString& path, const QString& name, const QList<Suite>& suites, QString* error) {
    return ReportFile::WriteWhole(path, Document(name, suites), error);
}

} // namespace JUnit
