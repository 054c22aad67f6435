#pragma once

#include <QObject>
#include <initializer_list>

class QSocketNotifier;

// Turns Unix signals into a Qt signal on the thread that made the watcher, through a pipe the handler
// writes to. One watcher per process.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    [[nodiscard]] bool Watch(std::initializer_list<int> signalNumbers);

signals:
    void Caught(int signalNumber);

private:
    void Drain();

    QSocketNotifier* m_notifier = nullptr;
};
