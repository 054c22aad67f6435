#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Speaks texts aloud, one after another, with espeak-ng's Mandarin voice.
class Speaker : public QObject {
    Q_OBJECT
public:
    explicit Speaker(QObject* parent = nullptr);
    ~Speaker() override;

    // False when espeak-ng is not installed: Say then does nothing.
    [[nodiscard]] bool Available() const { return !m_program.isEmpty(); }
    void Say(const QString& text);

signals:
    // One for each Say, when its voice has ended (or could not start).
    void Said();

private:
    void StartNext();

    const QString m_program;
    QProcess* const m_process;
    QStringList m_waiting;
};
