#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class QThread;
class TraceFeed;
class TraceSink;

// Writes lines to a file, a pipe or standard error on a thread of its own, so a slow disk or a pipe
// nobody reads never holds up the caller. At most MaxQueuedBytes wait to be written; lines beyond that
// are left out, and the trace says how many. The first write that fails (a full disk, a closed pipe)
// ends the trace with one message on standard error; the caller goes on as before.
class TraceWriter {
public:
    static constexpr qint64 MaxQueuedBytes = 1 << 20;
    // How long the end waits for the last lines to be written.
    static constexpr int FinishMs = 2000;

    TraceWriter();
    // Writes what is queued, waiting at most FinishMs for it.
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // Creates or empties the file at path; "-" is standard error. False, with error set, when it cannot
    // be opened for writing. Call once.
    [[nodiscard]] bool Open(const QString& path, QString* error);
    // Writes to fd, which stays open after the trace; name stands for it in the messages. Call once.
    [[nodiscard]] bool OpenDescriptor(int fd, const QString& name, QString* error);

    // Queues bytes for writing and returns at once. Does nothing before Open and after the trace ended.
    void Write(const QByteArray& bytes);
    // True once a write has failed: nothing more is written.
    [[nodiscard]] bool IsEnded() const { return m_state->ended.load(); }

    // Shared with the writing thread; the writer's part may outlive this object (see ~TraceWriter).
    struct State {
        std::atomic<bool> ended{false};
        std::atomic<qint64> queuedBytes{0};
    };

private:
    // Says how many lines were left out since the last one queued, and starts counting again.
    [[nodiscard]] QByteArray LeftOutNote();
    // Hands bytes to the trace's thread, whatever the buffer holds.
    void QueueNow(const QByteArray& bytes);
    [[nodiscard]] bool StartThread(int fd, bool ownsFd, const QString& name, QString* error);

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<TraceFeed> m_feed;
    QThread* m_thread = nullptr;
    TraceSink* m_sink = nullptr;
    qint64 m_leftOut = 0; // lines left out since the last one queued
};
