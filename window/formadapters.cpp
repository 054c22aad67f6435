#include "formadapters.h"

#include "linetrace.h"
#include "logview.h"
#include "messages.h"
#include "tcomm.h"

void MemoLog::AppendToLog(const QString& text) {
    m_memo.AppendAtEnd(text);
}

bool CommPort::WritePortData(const char* data, quint16 size) {
    const bool accepted = m_comm.WritePortData(data, size);
    if (m_trace.IsOn()) {
        const QByteArrayView frame(data, size);
        if (accepted) {
            m_trace.FrameSent(frame);
        } else {
            SendFailure failure;
            failure.refusal = Refusal();
            failure.frameBytes = size;
            m_trace.FrameNotSent(frame, Messages::SendFailureReason(failure));
        }
    }
    return accepted;
}

PortRefusal CommPort::Refusal() const {
    switch (m_opening) {
    case Opening::Never:
        return PortRefusal::NotOpened;
    case Opening::Failed:
        return PortRefusal::OpenFailed;
    case Opening::Opened:
        break;
    }
    if (!m_comm.IsStarted()) {
        return PortRefusal::NotOpened;
    }
    return m_comm.IsLineFailed() ? PortRefusal::LineLost : PortRefusal::WriteRefused;
}

bool CommPort::IsBusy() const {
    return m_comm.IsWriting();
}
