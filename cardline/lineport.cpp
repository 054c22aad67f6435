/*
 * Forwards frames to TComm and traces the outcome, working out a refusal from the last noted
 * opening and the line's present state.
 */
#include "lineport.h"

#include "linetrace.h"
#include "linewording.h"
#include "tcomm.h"

bool LinePort::WritePortData(const char* data, quint16 size) {
    // Noted before the write, so a refused frame moves the time too.
    m_lastWriteMs = m_clock.NowMs();
    const bool accepted = m_comm.WritePortData(data, size);
    if (m_trace.IsOn()) {
        const QByteArrayView frame(data, size);
        if (accepted) {
            m_trace.FrameSent(frame);
        } else {
            SendFailure failure;
            failure.refusal = Refusal();
            failure.frameBytes = size;
            m_trace.FrameNotSent(frame, LineWording::SendFailureReason(failure));
        }
    }
    return accepted;
}

PortRefusal LinePort::Refusal() const {
    switch (m_opening) {
    case Opening::Never:
        return PortRefusal::NotOpened;
    case Opening::Failed:
        return PortRefusal::OpenFailed;
    case Opening::Opened:
        break;
    }
    // An opening that succeeded may since have been stopped, which counts as not open.
    if (!m_comm.IsStarted()) {
        return PortRefusal::NotOpened;
    }
    return m_comm.IsLineFailed() ? PortRefusal::LineLost : PortRefusal::WriteRefused;
}

LineLossCause LinePort::LostLineCause() const {
    if (!m_comm.IsLineFailed()) {
        return {};
    }
    const LineLoss loss = m_comm.LastLineLoss();
    LineLossCause cause;
    cause.farEndClosed = loss.kind == LineLossKind::HungUp;
    // The system's message is passed on only when the far end did not hang up; otherwise it stays
    // empty.
    if (!cause.farEndClosed) {
        cause.systemMessage = loss.message;
    }
    return cause;
}

bool LinePort::IsBusy() const {
    return m_comm.IsWriting();
}
