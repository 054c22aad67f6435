#pragma once

#include <QList>
#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// The signals that ask a program to end, as one Qt signal on the thread that made the watcher: the
// handler only writes the signal's number into a pipe that a socket notifier reads. One watcher per
// process. What must hold, whichever program uses it:
// - a signal the program was started with ignored (nohup's SIGHUP, a script's background job's SIGINT)
//   stays ignored;
// - the first signal is Caught, once; repeats of any watched signal while the program cleans up are
//   taken as that one (a flood of them does not cut the clean-up short);
// - a signal that comes once the clean-up has had GraceMs ends the program at once by that signal,
//   straight from the handler, so that a clean-up that hangs cannot keep it alive.
class StopSignals : public QObject {
    Q_OBJECT
public:
    static constexpr int GraceMs = 2000;

    // graceMs other than GraceMs is for tests that cannot wait two seconds or must not depend on them.
    explicit StopSignals(QObject* parent = nullptr, int graceMs = GraceMs);
    // Puts back what each signal did before Watch, unless one was caught: the program is then ending,
    // and repeats until it has are still taken as that one.
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False where the system has no such signals: they end the program its own way.
    [[nodiscard]] static bool Supported();

    // False when the pipe or a handler cannot be set up (the signals then keep their default action).
    [[nodiscard]] bool Watch(std::initializer_list<int> signalNumbers);
    // Watch for SIGTERM, SIGINT and SIGHUP, what asks a program to end, where the system has them.
    [[nodiscard]] bool WatchEndRequests();
    // The first watched signal that came, 0 before one did: for work that runs outside the event loop
    // (reading the input) to stop at, before Caught can be delivered. Async-signal-safe to read.
    [[nodiscard]] static int FirstCaught();
    // Those among the watched that were found ignored and are left so.
    [[nodiscard]] const QList<int>& KeptIgnored() const { return m_keptIgnored; }

    // Once everything is cleaned up: ends the process by the same signal, so that whoever started it sees
    // which one ended it (a shell reports 128 + N). Answers 128 + N where a signal cannot end it.
    [[nodiscard]] static int EndBy(int signalNumber);
    // "SIGTERM", "SIGINT", "SIGHUP"…; "signal N" for one without a name.
    [[nodiscard]] static QString Name(int signalNumber);

signals:
    void Caught(int signalNumber);

private:
    void Drain();
    void Restore();

    const int m_graceMs;
    QSocketNotifier* m_notifier = nullptr;
    QList<int> m_keptIgnored;
};
