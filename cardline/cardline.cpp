#include "cardline.h"

#include "linetrace.h"
#include "linewording.h"
#include "portnames.h"
#include "speechoutput.h"
#include "tcomm.h"

std::optional<ECommsError> CardLine::Open(const QString& name, SpeechOutput& speech) {
    Close();
    // The four settings after the name are set again before each start, to the same values: the rest
    // keep the card's values TComm starts with.
    m_comm.SetCommName(name);
    m_comm.SetBaudRate(9600);
    m_comm.SetParityCheck(false);
    m_comm.SetStopBits(TStopBits::_1);
    m_comm.SetByteSize(TByteSize::_8);
    // Prepared before the start, and it stays so when the start fails: texts queued afterwards are
    // still echoed and then refused by the port.
    speech.PrepareQueue();
    if (auto error = m_comm.Start()) {
        m_port.NoteOpening(false);
        m_trace.OpenFailed(m_comm.CommName(), LineWording::OpenFailureReason(*error));
        return error;
    }
    m_port.NoteOpening(true);
    m_trace.PortOpened(m_comm.CommName(), Device(), LineWording::LineSettings(m_comm));
    return std::nullopt;
}

void CardLine::Close() {
    if (!m_comm.IsStarted()) {
        return;
    }
    const bool lost = m_comm.IsLineFailed();
    const QString device = Device();
    m_comm.StopPort();
    if (!lost) {
        m_trace.PortClosed(device);
    }
}

QString CardLine::Device() const {
    return PortDeviceName(m_comm.CommName());
}
