#pragma once

// What the speech output reaches through its small interfaces, onto the window's parts.

#include "iclock.h"
#include "ilog.h"
#include "iport.h"

#include <QElapsedTimer>

class LineTrace;
class LogView;
class TComm;

// The log: Memo1.
class MemoLog : public ILog {
public:
    explicit MemoLog(LogView& memo) : m_memo(memo) {}
    void AppendToLog(const QString& text) override;

private:
    LogView& m_memo;
};

// The serial line: Comm1. Each frame goes to the trace, sent or not, and if not, why.
class CommPort : public IPort {
public:
    CommPort(TComm& comm, LineTrace& trace) : m_comm(comm), m_trace(trace) {}
    [[nodiscard]] bool WritePortData(const char* data, quint16 size) override;
    [[nodiscard]] PortRefusal Refusal() const override;
    [[nodiscard]] bool IsBusy() const override;

    // The open button notes each attempt's outcome, so a refused write can say why.
    void NoteOpening(bool opened) { m_opening = opened ? Opening::Opened : Opening::Failed; }

private:
    enum class Opening { Never, Failed, Opened };
    TComm& m_comm;
    LineTrace& m_trace;
    Opening m_opening = Opening::Never;
};

// Monotonic milliseconds since the window was created.
class SteadyClock : public IClock {
public:
    SteadyClock() { m_timer.start(); }
    [[nodiscard]] qint64 NowMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};
