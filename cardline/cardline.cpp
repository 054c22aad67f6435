#include "cardline.h"

#include "linetrace.h"
#include "linewording.h"
#include "portnames.h"
#include "tcomm.h"

CardLine::CardLine(TComm& comm, LineTrace& trace, const IClock& clock, ILog& log, IBoxes& boxes,
                   QObject* parent)
    : QObject(parent), m_comm(comm), m_trace(trace), m_port(comm, clock, trace),
      m_speech(m_port, log, boxes, clock) {
    connect(&m_comm, &TComm::LineFailed, this, &CardLine::OnLineFailed);
    // Direct too: StopPort reports before it returns, so the text goes back into the queue before an
    // opening prepares it and starts the port again.
    connect(&m_comm, &TComm::OutputDiscarded, this, &CardLine::OnOutputDiscarded, Qt::DirectConnection);
}

std::optional<ECommsError> CardLine::Open(const QString& name) {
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
    m_speech.PrepareQueue();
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

void CardLine::ReceiveData(const char* buffer, quint16 length) {
    m_trace.Received(QByteArrayView(buffer, length));
    m_speech.ReceiveData(buffer, length);
}

void CardLine::OnLineFailed(const QString& message) {
    m_trace.LineLost(Device(), message);
    emit LineLost(message);
}

void CardLine::OnOutputDiscarded(qint64 bytes) {
    const QDateTime at = QDateTime::currentDateTime();
    m_trace.OutputDiscarded(bytes);
    const std::optional<SendFailure> failure = m_speech.OutputDiscarded(bytes, m_discardedAt);
    emit FrameDiscarded(bytes, failure, at);
}
