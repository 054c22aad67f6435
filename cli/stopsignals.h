#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM as a Qt signal on the thread that made the watcher: the handler only writes the
// signal's number into a pipe, the event loop reads it. One watcher per process. Where there are no
// POSIX signals, Watch answers false.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the pipe or a handler cannot be set up.
    [[nodiscard]] bool Watch();

signals:
    void Caught(int signalNumber);

private:
    void Drain();

    QSocketNotifier* m_notifier = nullptr;
};
