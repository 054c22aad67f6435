#include "commworker.h"

#include "nativeline.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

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
    if (settings.Outx_XonXoffFlow || settings.Inx_XonXoffFlow)
        return QSerialPort::SoftwareControl;
    if (settings.Outx_CtsFlow || settings.RtsControl == TRtsControl::RtsHandshake)
        return QSerialPort::HardwareControl;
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
    interval_.setSingleShot(true);
    interval_.setTimerType(Qt::PreciseTimer);
    total_.setSingleShot(true);
    total_.setTimerType(Qt::PreciseTimer);
    connect(&interval_, &QTimer::timeout, this, &CommWorker::EndRead);
    connect(&total_, &QTimer::timeout, this, &CommWorker::EndRead);
    connect(&port_, &QSerialPort::readyRead, this, &CommWorker::TakeBytes);
    connect(&port_, &QSerialPort::errorOccurred, this, &CommWorker::OnError);
}

QString CommWorker::Open(const QString& device, const TCommSettings& settings) {
    if (const QString refusal = NonTerminalRefusal(device); !refusal.isEmpty())
        return refusal;
    settings_ = settings;
    failed_ = false;
    pending_.clear();
    // Qt puts the stored line settings on the device while it opens it.
    port_.setPortName(device);
    port_.setBaudRate(settings_.BaudRate);
    port_.setDataBits(QtDataBits(settings_.ByteSize));
    port_.setParity(QtParity(settings_.Parity));
    port_.setStopBits(QtStopBits(settings_.StopBits));
    port_.setFlowControl(QtFlowControl(settings_));
    if (!port_.open(QIODevice::ReadWrite))
        return QStringLiteral("%1: %2").arg(device, port_.errorString());
    if (!IsTerminal(port_.handle())) {
        port_.close();
        return QStringLiteral("%1 is not a terminal device").arg(device);
    }
    if (!SetUpBuffers(port_.handle(), BufferBytes)) {
        port_.close();
        return QStringLiteral("%1: the port's buffers cannot be set up").arg(device);
    }
    port_.setReadBufferSize(BufferBytes);
    // Qt does not discard what the driver still holds from before the opening.
    port_.clear();
    ApplyLine();
    return {};
}

void CommWorker::Apply(const TCommSettings& settings) {
    const TParity openedWith = settings_.Parity;
    settings_ = settings;
    settings_.Parity = openedWith;
    if (port_.isOpen() && !failed_)
        ApplyLine();
}

void CommWorker::ApplyLine() {
    // Each Qt setter answers false for what the driver refuses (a pseudo-terminal has no modem lines);
    // the port stays usable, so none of it is an error.
    port_.setBaudRate(settings_.BaudRate);
    port_.setDataBits(QtDataBits(settings_.ByteSize));
    port_.setParity(QtParity(settings_.Parity));
    port_.setStopBits(QtStopBits(settings_.StopBits));
    port_.setFlowControl(QtFlowControl(settings_));
    port_.setDataTerminalReady(settings_.DtrControl != TDtrControl::DtrDisable);
    if (port_.flowControl() != QSerialPort::HardwareControl)
        port_.setRequestToSend(settings_.RtsControl != TRtsControl::RtsDisable);
    // After the Qt setters: setFlowControl resets what this mends.
    ApplyNativeLine(port_.handle(), settings_);
}

void CommWorker::Write(const QByteArray& bytes) {
    if (failed_ || !port_.isOpen())
        return;
    port_.write(bytes);
}

void CommWorker::Close() {
    interval_.stop();
    total_.stop();
    pending_.clear();
    if (port_.isOpen())
        port_.close();
    failed_ = false;
}

void CommWorker::TakeBytes() {
    if (failed_)
        return;
    pending_ += port_.readAll();
    while (pending_.size() >= MaxReadBytes) {
        emit Received(pending_.first(MaxReadBytes));
        pending_.remove(0, MaxReadBytes);
        total_.stop();
    }
    if (pending_.isEmpty()) {
        interval_.stop();
        return;
    }
    const int intervalMs = ReadIntervalTimeout(settings_);
    const int totalMs = ReadTotalTimeout(settings_);
    if (intervalMs == 0 && totalMs == 0) {
        // No time-out at all: hand over what came rather than hold it until 2048 bytes have come.
        EndRead();
        return;
    }
    if (intervalMs > 0)
        interval_.start(intervalMs);
    if (totalMs > 0 && !total_.isActive())
        total_.start(totalMs);
}

void CommWorker::EndRead() {
    interval_.stop();
    total_.stop();
    if (pending_.isEmpty())
        return;
    emit Received(pending_);
    pending_.clear();
}

bool CommWorker::IsHeldWrite(QSerialPort::SerialPortError error) const {
    // A write held by XOFF can end in "resource temporarily unavailable"; the bytes stay queued.
    // After a hang-up Qt may report the same text from a stale errno, so the line itself decides.
    return error == QSerialPort::ResourceError && port_.errorString() == qt_error_string(EAGAIN) &&
           !LineHungUp(port_.handle());
}

void CommWorker::OnError(QSerialPort::SerialPortError error) {
    if (failed_ || !port_.isOpen())
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    if (IsHeldWrite(error))
        return;
    // Qt 6.4 keeps a hung-up port open and reports the error again at every notification, so the port
    // is closed at once; the call is queued because this runs inside the port's own notifier.
    failed_ = true;
    EndRead();
    emit LineFailed(QStringLiteral("%1: %2").arg(port_.portName(), port_.errorString()));
    QMetaObject::invokeMethod(this, &CommWorker::CloseAfterFailure, Qt::QueuedConnection);
}

void CommWorker::CloseAfterFailure() {
    interval_.stop();
    total_.stop();
    if (port_.isOpen())
        port_.close();
}
