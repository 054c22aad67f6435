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
    // espeak-ng could not play the first text (no sound device, no sound server): said once, and no
    // further text is tried, so that the sound library's complaints do not come per text.
    void NoSoundDevice();
    // One for each Say, when its voice has ended, or at once when there is none to be had.
    void Said();

private:
    void StartNext();

    const QString m_program;
    QProcess* const m_process;
    QStringList m_waiting;
    bool m_tried = false;  // a text has been played to the end
    bool m_silent = false; // the sound output failed: nothing more is said
};
