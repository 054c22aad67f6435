#pragma once

#include "commserror.h"
#include "commsettings.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <optional>

// Owns the QSerialPort. TComm opens it, then moves it to the I/O thread; from then on TComm reaches it
// only through queued calls (a blocking one for Close) and it answers with queued signals.
class CommWorker : public QObject {
    Q_OBJECT
public:
    // The most bytes one read delivers.
    static constexpr int MaxReadBytes = 2048;
    // What the port asks of the driver for each direction.
    static constexpr int BufferBytes = 4096;

    explicit CommWorker(QObject* parent = nullptr);

    // Opens the device and sets it up; why it cannot, or nothing once it is open.
    [[nodiscard]] std::optional<ECommsError> Open(const QString& device, const TCommSettings& settings);
    // Takes new settings and puts them on the open line; the parity stays as it was at Open.
    void Apply(const TCommSettings& settings);
    void Write(const QByteArray& bytes);
    void Close();

signals:
    // One read: 1 to MaxReadBytes bytes, in arrival order.
    void Received(const QByteArray& bytes);
    // Once per opening, when the line has failed and the port has been closed.
    void LineFailed(const QString& message);

private:
    void ApplyLine();
    void TakeBytes();
    void EndRead();
    void OnError(QSerialPort::SerialPortError error);
    [[nodiscard]] bool IsHeldWrite(QSerialPort::SerialPortError error) const;
    void CloseAfterFailure();

    QSerialPort m_port{this};
    // Ends a read when no byte has come for ReadIntervalTimeout.
    QTimer m_interval{this};
    // Ends a read when the read's total time-out has passed.
    QTimer m_total{this};
    TCommSettings m_settings;
    QByteArray m_pending;
    bool m_failed = false;
};
