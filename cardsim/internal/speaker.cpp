#include "speaker.h"

#include <QProcess>
#include <QStandardPaths>

Speaker::Speaker(QObject* parent)
    : QObject(parent), m_program(QStandardPaths::findExecutable(QStringLiteral("espeak-ng"))),
      m_process(new QProcess(this)) {
    // espeak-ng exits 0 when it cannot play, with the sound library's lines on its standard error: those
    // are read here, never passed on.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, [this] {
        const bool failed = !m_process->readAllStandardError().trimmed().isEmpty();
        if (failed && !m_tried) {
            m_silent = true;
            const qsizetype unsaid = m_waiting.size();
            m_waiting.clear();
            emit NoSoundDevice();
            for (qsizetype i = 0; i <= unsaid; ++i) {
                emit Said();
            }
            return;
        }
        m_tried = true;
        emit Said();
        StartNext();
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            emit Said();
            StartNext();
        }
    });
}

Speaker::~Speaker() {
    // The card is going away: cut the voice off rather than leave it talking.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void Speaker::Say(const QString& text) {
    if (!Available() || m_silent) {
        emit Said();
        return;
    }
    m_waiting.append(text);
    if (m_process->state() == QProcess::NotRunning) {
        StartNext();
    }
}

void Speaker::StartNext() {
    if (m_waiting.isEmpty() || m_process->state() != QProcess::NotRunning) {
        return;
    }
    // The text goes through standard input, so that a text starting with '-' is never an option.
    m_process->start(m_program, {QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-b"),
                                 QStringLiteral("1"), QStringLiteral("--stdin")});
    m_process->write(m_waiting.takeFirst().toUtf8());
    m_process->closeWriteChannel();
}
