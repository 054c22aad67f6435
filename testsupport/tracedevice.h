#pragma once

// A device a trace must refuse: a pseudo-terminal by its own name or through a link in a folder of the
// test's own, or a device's path as given; and afterwards, whether anything reached the terminal's far end.

#include "ptypair.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

class TraceDevice {
public:
    // kind: "terminal", "link to a terminal", or a device's path, taken as it is.
    explicit TraceDevice(const QString& kind) : m_pair(PtyPair::Line::AsMade) {
        m_ready = m_pair.IsOpen() && m_folder.isValid();
        if (kind == QLatin1String("terminal")) {
            m_path = m_pair.SlaveName();
        } else if (kind == QLatin1String("link to a terminal")) {
            m_path = m_folder.filePath(QStringLiteral("trace.txt"));
            m_ready = m_ready && QFile::link(m_pair.SlaveName(), m_path);
        } else {
            m_path = kind;
        }
    }

    [[nodiscard]] bool IsReady() const { return m_ready; }
    // What the trace is pointed at.
    [[nodiscard]] QString Path() const { return m_path; }
    // True when nothing was written onto the terminal.
    [[nodiscard]] bool NothingArrived() const { return m_pair.NothingArrived(); }

private:
    PtyPair m_pair;
    QTemporaryDir m_folder;
    QString m_path;
    bool m_ready = false;
};
