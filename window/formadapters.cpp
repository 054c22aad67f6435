#include "formadapters.h"

#include "logview.h"
#include "tcomm.h"

void MemoLog::AppendToLog(const QString& text) {
    m_memo.AppendAtEnd(text);
}

bool CommPort::WritePortData(const char* data, quint16 size) {
    return m_comm.WritePortData(data, size);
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
