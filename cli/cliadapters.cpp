/*
 * Passes frames to the port and says why one was refused.
 */
#include "cliadapters.h"

#include "tcomm.h"

bool LinePort::WritePortData(const char* data, quint16 size) {
    // Stamped before the write, so a refused one counts too.
    m_lastWriteMs = m_clock.NowMs();
    return m_comm.WritePortData(data, size);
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
    // A port opened earlier but no longer started reads as not opened.
    if (!m_comm.IsStarted()) {
        return PortRefusal::NotOpened;
    }
    return m_comm.IsLineFailed() ? PortRefusal::LineLost : PortRefusal::WriteRefused;
}

bool LinePort::IsBusy() const {
    return m_comm.IsWriting();
}
