#pragma once

#include "commserror.h"
#include "commsettings.h"
#include "lineloss.h"

#include <QObject>
#include <QString>

#include <optional>

class CommWorker;
class QThread;

// The serial port component. Lives on the user-interface thread; its QSerialPort lives in a worker on an
// I/O thread of its own, started by StartPort and ended by StopPort, so a busy user-interface thread
// delays neither writing nor the timing of reads.
//
// Settings: a getter/setter pair for each setting a front end, its wording or a test changes or reads,
// with the card's values as defaults; the other settings keep the card's values (TCommSettings). A new
// value for a line setting or time-out is put on the open port at once; the value it already has does
// nothing. CommName and Parity take effect at the next start. Not every setting reaches every line:
//   everywhere: BaudRate, ByteSize, Parity, StopBits, the read time-outs, DTR and RTS raised or not;
//   Unix too:   each direction of XON/XOFF, XonChar, XoffChar, ParityCheck, Outx_CtsFlow;
//   Windows only (a Unix line has nothing that takes them): Outx_DsrFlow, DsrSensitivity, XonLimit,
//               XoffLimit, TxContinueOnXoff, ReplaceWhenParityError, ReplacedChar, IgnoreNullChar, and
//               the handshake kinds of DtrControl and RtsControl;
//   nowhere:    a write's time limit: writes have none (the card's write time-outs are 0).
class TComm : public QObject {
    Q_OBJECT
public:
    explicit TComm(QObject* parent = nullptr);
    ~TComm() override;

    [[nodiscard]] QString CommName() const { return m_settings.CommName; }
    void SetCommName(const QString& name) { Store(&TCommSettings::CommName, name); }
    [[nodiscard]] int BaudRate() const { return m_settings.BaudRate; }
    void SetBaudRate(int baud) { Change(&TCommSettings::BaudRate, baud); }
    [[nodiscard]] bool ParityCheck() const { return m_settings.ParityCheck; }
    void SetParityCheck(bool on) { Change(&TCommSettings::ParityCheck, on); }
    [[nodiscard]] TStopBits StopBits() const { return m_settings.StopBits; }
    void SetStopBits(TStopBits bits) { Change(&TCommSettings::StopBits, bits); }
    [[nodiscard]] TByteSize ByteSize() const { return m_settings.ByteSize; }
    void SetByteSize(TByteSize size) { Change(&TCommSettings::ByteSize, size); }
    [[nodiscard]] TParity Parity() const { return m_settings.Parity; }
    void SetParity(TParity parity) { Store(&TCommSettings::Parity, parity); }
    [[nodiscard]] bool Outx_CtsFlow() const { return m_settings.Outx_CtsFlow; }
    void SetOutx_CtsFlow(bool on) { Change(&TCommSettings::Outx_CtsFlow, on); }
    [[nodiscard]] bool Outx_DsrFlow() const { return m_settings.Outx_DsrFlow; }
    void SetOutx_DsrFlow(bool on) { Change(&TCommSettings::Outx_DsrFlow, on); }
    [[nodiscard]] TDtrControl DtrControl() const { return m_settings.DtrControl; }
    void SetDtrControl(TDtrControl control) { Change(&TCommSettings::DtrControl, control); }
    [[nodiscard]] TRtsControl RtsControl() const { return m_settings.RtsControl; }
    void SetRtsControl(TRtsControl control) { Change(&TCommSettings::RtsControl, control); }
    [[nodiscard]] bool Outx_XonXoffFlow() const { return m_settings.Outx_XonXoffFlow; }
    void SetOutx_XonXoffFlow(bool on) { Change(&TCommSettings::Outx_XonXoffFlow, on); }
    [[nodiscard]] bool Inx_XonXoffFlow() const { return m_settings.Inx_XonXoffFlow; }
    void SetInx_XonXoffFlow(bool on) { Change(&TCommSettings::Inx_XonXoffFlow, on); }
    [[nodiscard]] char XonChar() const { return m_settings.XonChar; }
    void SetXonChar(char c) { Change(&TCommSettings::XonChar, c); }
    [[nodiscard]] char XoffChar() const { return m_settings.XoffChar; }
    void SetXoffChar(char c) { Change(&TCommSettings::XoffChar, c); }
    [[nodiscard]] quint32 ReadIntervalTimeout() const { return m_settings.ReadIntervalTimeout; }
    void SetReadIntervalTimeout(quint32 ms) { Change(&TCommSettings::ReadIntervalTimeout, ms); }

    // Opens CommName exclusively for reading and writing, discards what the port still held and puts the
    // settings on it. Throws ECommsError with a message of its own when the port is already started (it
    // then stays open and working), cannot be opened, is no terminal device or its I/O cannot be set up.
    void StartPort();
    // StartPort for a caller that answers with the reason: why the port did not start, or nothing once
    // it has. The same start in every other respect.
    [[nodiscard]] std::optional<ECommsError> Start();
    // Throws away what is still queued for sending (OutputDiscarded says how much, before this returns),
    // closes the port with the line settings it had before StartPort put back, and ends the I/O thread;
    // no OnReceiveData comes after it. Returns at once even while XOFF holds the line. A later StartPort
    // opens again.
    void StopPort();
    [[nodiscard]] bool IsStarted() const { return m_worker != nullptr; }
    // True from the line's failure until StopPort.
    [[nodiscard]] bool IsLineFailed() const { return m_failed; }
    // Why the line failed, while IsLineFailed.
    [[nodiscard]] LineLoss LastLineLoss() const { return m_lineLoss; }

    // True from a WritePortData until every byte given so far has left for the line (held by XOFF, say,
    // they have not): Qt's buffer and the driver's output queue both count. False while not started;
    // after a failed line, once its close has thrown the rest away.
    [[nodiscard]] bool IsWriting() const { return IsStarted() && m_writesGone != m_writesGiven; }

    // Copies the bytes and queues them for the I/O thread; true means accepted for sending, not sent.
    // False, sending nothing, when the port is not started, size is 0 or the line has failed.
    [[nodiscard]] bool WritePortData(const char* data, quint16 size);

signals:
    // On the thread TComm lives on, once per read, in arrival order; never with length 0. Buffer is
    // followed by one zero byte and is valid during the call only: connect receivers on this thread.
    void OnReceiveData(QObject* Sender, const char* Buffer, quint16 BufferLength);
    // Once per start, when the line has failed (hang-up, adapter pulled): the port is closed, no more
    // data comes and every later write answers false. message is LastLineLoss().message: in English, the
    // hang-up ("the far end closed the line") or the system's own words for the failed read or write.
    void LineFailed(const QString& message);
    // On the thread TComm lives on, when a close (StopPort, the destructor, a failed line) threw away
    // bytes given to WritePortData that had not left for the line; bytes is how many. For StopPort and
    // the destructor it comes before they return; for a failed line after LineFailed.
    void OutputDiscarded(qint64 bytes);

private:
    template <typename T> void Store(T TCommSettings::*setting, const T& value) {
        m_settings.*setting = value;
    }
    template <typename T> void Change(T TCommSettings::*setting, const T& value) {
        if (m_settings.*setting == value) {
            return;
        }
        m_settings.*setting = value;
        ApplyToOpenPort();
    }
    void ApplyToOpenPort();

    TCommSettings m_settings;
    QThread* m_thread = nullptr;
    CommWorker* m_worker = nullptr;
    // Tells the signals of the current start from those still queued from an earlier one.
    quint64 m_session = 0;
    bool m_failed = false;
    LineLoss m_lineLoss;
    // Writes numbered since the start: the last one given, and the last one the worker found gone.
    quint64 m_writesGiven = 0;
    quint64 m_writesGone = 0;
    // Bytes this start's OutputDiscarded has reported so far; the worker's close answers the sum.
    qint64 m_discardsReported = 0;
};
