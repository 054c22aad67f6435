#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A report in the JUnit XML shape CI servers read, kept to what the strictest of their readers take:
// <testsuites> holding one <testsuite> per suite, each with its <properties>, its <testcase>s and an
// (empty) <system-out> and <system-err>; a case that did not pass holds one <failure type=… message=…>,
// or an <error> of the same shape when it could not be judged, or <skipped message=…/> when it never
// ran; what a case measured goes in its own <system-out>. Times are UTC, as readers take a timestamp
// without a zone.
namespace JUnit {

struct Failure {
    QString type;    // a short word: what kind of failure
    QString message; // one line: why
    QString detail;  // the element's text; may be empty
    // The test could not judge the case (its harness failed, not the thing tested): an <error>, which CI
    // servers count apart from the failures.
    bool harness = false;
};

// A name and its value, as a <property> of the suite.
struct Property {
    QString name;
    QString value;
};

struct Case {
    QString name;
    QString className;
    double seconds = 0;
    std::optional<Failure> failure;
    std::optional<QString> skipped; // why it never ran; a case skipped has no failure
    QString systemOut;              // what the case measured, as lines of text; may be empty
};

struct Suite {
    QString name;
    QString package;     // what the suite's cases belong to; the suite's name when empty
    QDateTime timestamp; // when the suite started
    double seconds = 0;
    QString hostname;
    QList<Property> properties; // what the suite ran on and with
    QList<Case> cases;
};

// The document, UTF-8. Characters XML 1.0 cannot hold (control characters other than tab, line feed
// and carriage return, lone surrogates) are written as \xNN or \uNNNN so that every reader takes the file.
[[nodiscard]] QByteArray Document(const QString& name, const QList<Suite>& suites);
// Whether path can be written, found without leaving a file behind; false with error set when not.
[[nodiscard]] bool CanWrite(const QString& path, QString* error);
// Writes the document to path whole or not at all; false with error set when it cannot.
[[nodiscard]] bool Write(const QString& path, const QString& name, const QList<Suite>& suites,
                         QString* error);

// "3 你好，欢迎使用…": the case's number and the text's first characters, on one line.
[[nodiscard]] QString CaseName(int number, const QString& text, int characters = 24);

} // namespace JUnit
