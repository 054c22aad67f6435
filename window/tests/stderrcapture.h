#pragma once

// Standard error into a temporary file while it lives, so a test can read what the program wrote
// there; what was caught goes on to the real standard error when it ends.

#include <QFile>
#include <QString>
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
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() {
        const QByteArray caught = Bytes();
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        std::fwrite(caught.constData(), 1, size_t(caught.size()), stderr);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    [[nodiscard]] bool IsCapturing() const { return m_saved >= 0; }
    // Everything written to standard error so far.
    [[nodiscard]] QString Text() { return QString::fromUtf8(Bytes()); }

private:
    [[nodiscard]] QByteArray Bytes() {
        std::fflush(stderr);
        QFile written(m_file.fileName());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};
