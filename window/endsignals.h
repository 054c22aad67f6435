#pragma once

#include <QObject>

class QSocketNotifier;

// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) as a Qt signal on the thread that
// made the watcher, so the window can end as on closing it: the handler only writes the number into a
// pipe that a socket notifier reads. One watcher per process. After the first of a kind the default
// action is back, so a second one ends the program at once should the clean end hang.
class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject* parent = nullptr);
    // Puts the default actions back.
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // False when the signals cannot be watched (they then end the program at once, as without it).
    [[nodiscard]] bool Watch();

    // Once everything is cleaned up: says so on standard error and ends the process by the same signal,
    // so whoever started it sees it ended by that signal (a shell reports 128 + N). Answers 128 + N
    // where a signal cannot end it.
    [[nodiscard]] static int EndBy(int signalNumber);

signals:
    void Received(int signalNumber);

private:
    void Drain();

    QSocketNotifier* m_notifier = nullptr;
};
