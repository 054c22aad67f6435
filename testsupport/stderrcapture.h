#pragma once

// What this process writes to standard error while it lives, caught in a file instead.

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class StderrCapture {
public:
    StderrCapture() {
        if (!m_file.open()) {
            return;
        }
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_capturing = m_saved >= 0 && ::dup2(m_file.handle(), 2) >= 0;
    }
    ~StderrCapture() { Stop(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    [[nodiscard]] bool IsCapturing() const { return m_capturing; }

    // Standard error as it was; answers what was caught.
    QByteArray Stop() {
        if (m_capturing) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_capturing = false;
            QFile caught(m_file.fileName());
            if (caught.open(QIODevice::ReadOnly)) {
                m_caught = caught.readAll();
            }
        }
        return m_caught;
    }
    // What was caught so far, capture going on.
    [[nodiscard]] QByteArray SoFar() const {
        std::fflush(stderr);
        QFile caught(m_file.fileName());
        return caught.open(QIODevice::ReadOnly) ? caught.readAll() : m_caught;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    bool m_capturing = false;
    QByteArray m_caught;
};
