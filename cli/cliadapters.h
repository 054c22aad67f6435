#pragma once

// What the speech output reaches through its small interfaces, for a program without a window: the port
// is TComm, the boxes become records the run reports, the byte log goes nowhere.

#include "iboxes.h"
#include "iclock.h"
#include "ilog.h"
#include "iport.h"

#include <QElapsedTimer>

#include <optional>
#include <utility>

class LineTrace;
class TComm;

// The serial line. Notes when the last frame was handed over, for the report's times, and puts every
// frame on the trace.
class LinePort : public IPort {
public:
    LinePort(TComm& comm, const IClock& clock, LineTrace& trace)
        : m_comm(comm), m_clock(clock), m_trace(trace) {}
    [[nodiscard]] bool WritePortData(const char* data, quint16 size) override;
    [[nodiscard]] PortRefusal Refusal() const override;
    [[nodiscard]] bool IsBusy() const override;

    // Each opening's outcome, so that a refused write can say why.
    void NoteOpening(bool opened) { m_opening = opened ? Opening::Opened : Opening::Failed; }
    // The clock's time of the last WritePortData.
    [[nodiscard]] qint64 LastWriteMs() const { return m_lastWriteMs; }

private:
    enum class Opening { Never, Failed, Opened };
    TComm& m_comm;
    const IClock& m_clock;
    LineTrace& m_trace;
    Opening m_opening = Opening::Never;
    qint64 m_lastWriteMs = 0;
};

// Nothing is ever shown: each failure is kept until the run takes it. Never "showing", so the core
// never waits for a box.
class RecordingBoxes : public IBoxes {
public:
    void ShowSendFailed(const SendFailure& failure) override { m_sendFailure = failure; }
    void ShowOpenFailed(const QString&) override {}
    void ShowTextRefused(const TextRefusal& refusal) override { m_refusal = refusal; }
    [[nodiscard]] bool IsShowing() const override { return false; }

    [[nodiscard]] std::optional<SendFailure> TakeSendFailure() { return std::exchange(m_sendFailure, {}); }
    [[nodiscard]] std::optional<TextRefusal> TakeRefusal() { return std::exchange(m_refusal, {}); }

private:
    std::optional<SendFailure> m_sendFailure;
    std::optional<TextRefusal> m_refusal;
};

// The frames' hex echo: the report gives the bytes and the text, the trace the frames themselves.
class DiscardingLog : public ILog {
public:
    void AppendToLog(const QString&) override {}
};

// Monotonic milliseconds since the clock was made.
class SteadyClock : public IClock {
public:
    SteadyClock() { m_timer.start(); }
    [[nodiscard]] qint64 NowMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};
