#include "commworker.h"

#include "nativeline.h"
#include "portclaim.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// How often the driver's output queue is looked at while it holds bytes: at 9600 baud about ten bytes.
constexpr int DrainPollMs = 10;

QSerialPort::DataBits QtDataBits(TByteSize size) {
    switch (size) {
    case TByteSize::_5:
        return QSerialPort::Data5;
    case TByteSize::_6:
        return QSerialPort::Data6;
    case TByteSize::_7:
        return QSerialPort::Data7;
    case TByteSize::_8:
        break;
    }
    return QSerialPort::Data8;
}

QSerialPort::Parity QtParity(TParity parity) {
    switch (parity) {
    case TParity::None:
        break;
    case TParity::Odd:
        return QSerialPort::OddParity;
    case TParity::Even:
        return QSerialPort::EvenParity;
    case TParity::Mark:
        return QSerialPort::MarkParity;
    case TParity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits QtStopBits(TStopBits bits) {
    switch (bits) {
    case TStopBits::_1:
        break;
    case TStopBits::_1_5:
        return QSerialPort::OneAndHalfStop;
    case TStopBits::_2:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

// Qt knows one kind of flow control; the native part sets each direction and CTS as asked.
QSerialPort::FlowControl QtFlowControl(const TCommSettings& settings) {
    if (settings.Outx_XonXoffFlow || settings.Inx_XonXoffFlow) {
        return QSerialPort::SoftwareControl;
    }
    if (settings.Outx_CtsFlow || settings.RtsControl == TRtsControl::RtsHandshake) {
        return QSerialPort::HardwareControl;
    }
    return QSerialPort::NoFlowControl;
}

// The time a whole read may take, in ms; 0 for no limit.
int ReadTotalTimeout(const TCommSettings& settings) {
    const quint64 total = quint64(settings.ReadTotalTimeoutMultiplier) * CommWorker::MaxReadBytes +
                          settings.ReadTotalTimeoutConstant;
    return int(std::min<quint64>(total, std::numeric_limits<int>::max()));
}

int ReadIntervalTimeout(const TCommSettings& settings) {
    return int(std::min<quint64>(settings.ReadIntervalTimeout, std::numeric_limits<int>::max()));
}

} // namespace

CommWorker::CommWorker(QObject* parent) : QObject(parent) {
    m_interval.setSingleShot(true);
    m_interval.setTimerType(Qt::PreciseTimer);
    m_total.setSingleShot(true);
    m_total.setTimerType(Qt::PreciseTimer);
    m_drainPoll.setInterval(DrainPollMs);
    connect(&m_interval, &QTimer::timeout, this, &CommWorker::EndRead);
    connect(&m_total, &QTimer::timeout, this, &CommWorker::EndRead);
    connect(&m_drainPoll, &QTimer::timeout, this, &CommWorker::CheckDrained);
    connect(&m_port, &QSerialPort::readyRead, this, &CommWorker::TakeBytes);
    connect(&m_port, &QSerialPort::errorOccurred, this, &CommWorker::OnError);
    connect(&m_port, &QSerialPort::bytesWritten, this, &CommWorker::CheckDrained);
}

std::optional<ECommsError> CommWorker::Open(const QString& device, const TCommSettings& settings) {
    if (auto refusal = m_claim.Take(device)) {
        return refusal;
    }
    const QString location = m_claim.Location();
    m_settings = settings;
    m_failed = false;
    m_pending.clear();
    // Qt puts the stored line settings on the device while it opens it.
    m_port.setPortName(m_claim.OpenName());
    m_port.setBaudRate(m_settings.BaudRate);
    m_port.setDataBits(QtDataBits(m_settings.ByteSize));
    m_port.setParity(QtParity(m_settings.Parity));
    m_port.setStopBits(QtStopBits(m_settings.StopBits));
    m_port.setFlowControl(QtFlowControl(m_settings));
    if (!m_port.open(QIODevice::ReadWrite)) {
        ECommsError failure = m_claim.OpenFailure(m_port.error(), m_port.errorString());
        m_claim.Release();
        return failure;
    }
    if (auto refusal = m_claim.Hold(m_port.handle())) {
        m_port.close();
        m_claim.Release();
        return refusal;
    }
    if (!SetUpBuffers(m_port.handle(), BufferBytes)) {
        m_port.close();
        m_claim.Release();
        return ECommsError(TCommsErrorKind::SetUpFailed, location,
                           QStringLiteral("the port's buffers cannot be set up"));
    }
    m_port.setReadBufferSize(BufferBytes);
    // Qt does not discard what the driver still holds from before the opening.
    m_port.clear();
    ApplyLine();
    return std::nullopt;
}

void CommWorker::Apply(const TCommSettings& settings) {
    const TParity openedWith = m_settings.Parity;
    m_settings = settings;
    m_settings.Parity = openedWith;
    if (m_port.isOpen() && !m_failed) {
        ApplyLine();
    }
}

void CommWorker::ApplyLine() {
    // Each Qt setter answers false for what the driver refuses (a pseudo-terminal has no modem lines);
    // the port stays usable, so none of it is an error.
    m_port.setBaudRate(m_settings.BaudRate);
    m_port.setDataBits(QtDataBits(m_settings.ByteSize));
    m_port.setParity(QtParity(m_settings.Parity));
    m_port.setStopBits(QtStopBits(m_settings.StopBits));
    m_port.setFlowControl(QtFlowControl(m_settings));
    m_port.setDataTerminalReady(m_settings.DtrControl != TDtrControl::DtrDisable);
    if (m_port.flowControl() != QSerialPort::HardwareControl) {
        m_port.setRequestToSend(m_settings.RtsControl != TRtsControl::RtsDisable);
    }
    // After the Qt setters: setFlowControl resets what this mends.
    ApplyNativeLine(m_port.handle(), m_settings);
}

void CommWorker::Write(quint64 sequence, const QByteArray& bytes) {
    m_lastWrite = sequence;
    const qint64 taken = m_failed || !m_port.isOpen() ? 0 : std::max<qint64>(0, m_port.write(bytes));
    if (taken < bytes.size()) {
        // Too late for a line that failed: these bytes go the way of the rest.
        m_discarded += bytes.size() - taken;
        emit Discarded(bytes.size() - taken);
    }
    if (m_failed || !m_port.isOpen()) {
        ReportDrained();
        return;
    }
    CheckDrained();
}

qint64 CommWorker::Close() {
    m_closing = true;
    m_interval.stop();
    m_total.stop();
    m_drainPoll.stop();
    m_pending.clear();
    // The lock file goes while the descriptor still holds the device: once it is closed, a pseudo-terminal's
    // number (or a re-plugged adapter's name) may at once be another line's, which a lock file left a moment
    // longer would claim for this process.
    if (m_port.isOpen()) {
        m_discarded += DiscardOutput();
        m_claim.Release();
        // Qt puts back the line settings it found at the opening, then closes.
        m_port.close();
    }
    m_claim.Release();
    m_failed = false;
    return m_discarded;
}

void CommWorker::CheckDrained() {
    if (m_lastDrained == m_lastWrite || m_failed || m_closing || !m_port.isOpen()) {
        // Nothing written since the last report, or a close reports.
        m_drainPoll.stop();
        return;
    }
    if (m_port.bytesToWrite() > 0) {
        // bytesWritten comes when Qt has handed more to the driver.
        m_drainPoll.stop();
        return;
    }
    if (QueuedOutputBytes(m_port.handle()) > 0) {
        if (!m_drainPoll.isActive()) {
            m_drainPoll.start();
        }
        return;
    }
    m_drainPoll.stop();
    ReportDrained();
}

void CommWorker::ReportDrained() {
    if (m_lastDrained == m_lastWrite) {
        return;
    }
    m_lastDrained = m_lastWrite;
    emit Drained(m_lastDrained);
}

qint64 CommWorker::DiscardOutput() {
    const qint64 queued = m_port.bytesToWrite() + QueuedOutputBytes(m_port.handle());
    // Qt's buffer, then the driver's queue (tcflush, PurgeComm).
    (void)m_port.clear(QSerialPort::Output);
    return queued;
}

void CommWorker::TakeBytes() {
    if (m_failed) {
        return;
    }
    m_pending += m_port.readAll();
    while (m_pending.size() >= MaxReadBytes) {
        emit Received(m_pending.first(MaxReadBytes));
        m_pending.remove(0, MaxReadBytes);
        m_total.stop();
    }
    if (m_pending.isEmpty()) {
        m_interval.stop();
        return;
    }
    const int intervalMs = ReadIntervalTimeout(m_settings);
    const int totalMs = ReadTotalTimeout(m_settings);
    if (intervalMs == 0 && totalMs == 0) {
        // No time-out at all: hand over what came rather than hold it until 2048 bytes have come.
        EndRead();
        return;
    }
    if (intervalMs > 0) {
        m_interval.start(intervalMs);
    }
    if (totalMs > 0 && !m_total.isActive()) {
        m_total.start(totalMs);
    }
}

void CommWorker::EndRead() {
    m_interval.stop();
    m_total.stop();
    if (m_pending.isEmpty()) {
        return;
    }
    emit Received(m_pending);
    m_pending.clear();
}

bool CommWorker::IsHeldWrite(QSerialPort::SerialPortError error) const {
    // A write held by XOFF can end in "resource temporarily unavailable"; the bytes stay queued.
    // After a hang-up Qt may report the same text from a stale errno, so the line itself decides.
    return error == QSerialPort::ResourceError && m_port.errorString() == qt_error_string(EAGAIN) &&
           !LineHungUp(m_port.handle());
}

void CommWorker::OnError(QSerialPort::SerialPortError error) {
    if (m_failed || m_closing || !m_port.isOpen()) {
        return;
    }
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError) {
        return;
    }
    if (IsHeldWrite(error)) {
        return;
    }
    // Qt 6.4 keeps a hung-up port open and reports the error again at every notification, so the port
    // is closed at once; the call is queued because this runs inside the port's own notifier.
    m_failed = true;
    EndRead();
    const LineLoss loss = LineLossOf(m_port.handle(), m_port.errorString());
    emit LineFailed(int(loss.kind), loss.systemError, loss.message);
    QMetaObject::invokeMethod(this, &CommWorker::CloseAfterFailure, Qt::QueuedConnection);
}

void CommWorker::CloseAfterFailure() {
    m_interval.stop();
    m_total.stop();
    m_drainPoll.stop();
    if (m_port.isOpen()) {
        const qint64 thrown = DiscardOutput();
        // The lock file first, as in Close.
        m_claim.Release();
        m_port.close();
        if (thrown > 0) {
            m_discarded += thrown;
            emit Discarded(thrown);
        }
    }
    ReportDrained();
}
