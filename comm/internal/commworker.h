#pragma once

#include "commserror.h"
#include "commsettings.h"
#include "lineloss.h"
#include "portclaim.h"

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
    // Queues bytes for the line; sequence numbers the writes, one more each time.
    void Write(quint64 sequence, const QByteArray& bytes);
    // Throws away what is still queued for sending, then closes. Answers every byte thrown away since
    // the opening, those a failed line's close already reported with Discarded included.
    [[nodiscard]] qint64 Close();

signals:
    // One read: 1 to MaxReadBytes bytes, in arrival order.
    void Received(const QByteArray& bytes);
    // Once per opening, when the line has failed, before the port is closed: why, as a LineLossKind, the
    // errno (0 for a hang-up) and the words for it.
    void LineFailed(int kind, int systemError, const QString& message);
    // Every byte of the writes up to sequence has left for the line, or was thrown away.
    void Drained(quint64 sequence);
    // Bytes given to Write that a failed line's close threw away before they left.
    void Discarded(qint64 bytes);

private:
    void ApplyLine();
    void TakeBytes();
    void EndRead();
    void OnError(QSerialPort::SerialPortError error);
    [[nodiscard]] bool IsHeldWrite(QSerialPort::SerialPortError error) const;
    void CloseAfterFailure();
    // Reports Drained once Qt's buffer and the driver's queue are both empty.
    void CheckDrained();
    void ReportDrained();
    // Throws away Qt's write buffer and the driver's output queue; answers how many bytes they held.
    // A close with output queued waits for the line to drain: on a real port held by XOFF, up to its
    // closing wait (30 s by default).
    [[nodiscard]] qint64 DiscardOutput();

    // Declared before the port: the claim is given back after the port has closed.
    PortClaim m_claim;
    QSerialPort m_port{this};
    // Ends a read when no byte has come for ReadIntervalTimeout.
    QTimer m_interval{this};
    // Ends a read when the read's total time-out has passed.
    QTimer m_total{this};
    // Looks at the driver's output queue again while it holds bytes (no signal says when it empties).
    QTimer m_drainPoll{this};
    TCommSettings m_settings;
    QByteArray m_pending;
    bool m_failed = false;
    bool m_closing = false;
    quint64 m_lastWrite = 0;   // the sequence of the last Write
    quint64 m_lastDrained = 0; // the sequence last reported with Drained
    qint64 m_discarded = 0;    // bytes thrown away since the opening
};
