#pragma once

#include <QString>

#include <memory>

class QThread;
class ReportSink;

// Writes the program's report lines to a descriptor from a thread of its own, so that a reader who stops
// reading, or goes away, never stops the card: the writing thread may block, the card's never does. A line
// that would take the lines waiting past the backlog is dropped instead, and the next line that gets through
// is preceded by one that says how many were lost there. Once the descriptor fails (the reader went away),
// every line is dropped. Used from the thread that made it.
class ReportWriter {
public:
    static constexpr qsizetype Backlog = 64 * 1024; // bytes queued and not yet written
    static constexpr int ExitPatienceMs = 1000;     // for the lines still queued at the end

    explicit ReportWriter(int fd);
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;
    // Waits up to ExitPatienceMs for the queued lines. A write that is still blocked then is left to the
    // process's end, which is near.
    ~ReportWriter();

    // Queues line (without its line break); false when it was dropped.
    bool Write(const QString& line);

    struct Shared; // with the writing thread

private:
    const std::shared_ptr<Shared> m_shared; // also held by the sink, which may outlive the writer
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<ReportSink> m_sink; // lives on m_thread: the lines' writes run there
    qint64 m_dropped = 0;               // since the last line that got through
};
