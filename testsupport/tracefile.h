#pragma once

// Reading back a trace file as the tests see it: its bytes, its text, its lines, and its events with the
// time stamp each line starts with taken off.

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace TraceFile {

// The file's bytes; nothing when it cannot be opened.
[[nodiscard]] inline std::optional<QByteArray> Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// The file's text; empty when it cannot be opened (for waits that poll until it says something).
[[nodiscard]] inline QString Text(const QString& path) {
    return QString::fromUtf8(Read(path).value_or(QByteArray()));
}

// The lines of a trace's bytes, empty ones left out.
[[nodiscard]] inline QStringList Lines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

// One line of a trace: its time stamp, then the event (the first capture).
[[nodiscard]] inline const QRegularExpression& StampedLine() {
    static const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    return stamped;
}

// The events of a trace's bytes without their stamps; when a line has none, only "unstamped: LINE", so a
// comparison shows it.
[[nodiscard]] inline QStringList Unstamped(const QByteArray& bytes) {
    QStringList events;
    for (const QString& line : Lines(bytes)) {
        const QRegularExpressionMatch match = StampedLine().match(line);
        if (!match.hasMatch()) {
            return {QStringLiteral("unstamped: ") + line};
        }
        events << match.captured(1);
    }
    return events;
}

} // namespace TraceFile
