#pragma once

#include "iclock.h"
#include "iport.h"

class LineTrace;
class TComm;

// The serial line as the speech output reaches it: TComm, with every frame on the trace, sent or not,
// and if not, why. Notes when the last frame was handed over, for a report's times.
class LinePort : public IPort {
public:
    LinePort(TComm& comm, const IClock& clock, LineTrace& trace)
        : m_comm(comm), m_clock(clock), m_trace(trace) {}
    [[nodiscard]] bool WritePortData(const char* data, quint16 size) override;
    [[nodiscard]] PortRefusal Refusal() const override;
    [[nodiscard]] bool IsBusy() const override;
    [[nodiscard]] LineLossCause LostLineCause() const override;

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
