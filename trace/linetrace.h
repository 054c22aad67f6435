#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <memory>

class TraceWriter;

// The trace of the serial line: one line per event, each beginning with the local time to the
// millisecond. Off until Start; every call is then cheap and writes nothing. The front ends word the
// reasons; the trace puts them on their lines as they are.
class LineTrace {
public:
    LineTrace();
    ~LineTrace();
    LineTrace(const LineTrace&) = delete;
    LineTrace& operator=(const LineTrace&) = delete;

    // Writes the trace to path ("-": standard error). False, with error set, when it cannot be opened.
    [[nodiscard]] bool Start(const QString& path, QString* error);
    // Writes the trace to fd, which stays the caller's; name stands for it in messages.
    [[nodiscard]] bool StartOnDescriptor(int fd, const QString& name, QString* error);
    [[nodiscard]] bool IsOn() const { return m_writer != nullptr; }
    // True once a write failed and the trace ended (its one message is on standard error).
    [[nodiscard]] bool HasEnded() const;

    // name is what the user gave (the port box's text), device what was opened, settings the line's.
    void PortOpened(const QString& name, const QString& device, const QString& settings);
    void OpenFailed(const QString& name, const QString& reason);
    void PortClosed(const QString& device);
    void LineLost(const QString& device, const QString& message);
    // A lost device is back, as name, and is opened again by itself (speechcard --reopen).
    void DeviceBack(const QString& device, const QString& name);
    // A whole frame handed to the port, its closing 00 included.
    void FrameSent(QByteArrayView frame);
    void FrameNotSent(QByteArrayView frame, const QString& reason);
    // Bytes that a close threw away before they left for the line.
    void OutputDiscarded(qint64 bytes);
    // The program ends with texts that never went out still waiting in the queue.
    void TextsNotSent(int waiting);
    // One receive event's bytes.
    void Received(QByteArrayView bytes);
    void TextRefused(const QString& reason);

    // "2024-05-01 14:03:07.250": local time, to the millisecond.
    [[nodiscard]] static QString Stamp(const QDateTime& time);
    // "FD 00 03": two upper-case digits a byte, a blank between, as the log shows them.
    [[nodiscard]] static QString Hex(QByteArrayView bytes);
    // `4F 0D "O\r"`: the hex, then the bytes as text: printable ASCII as it is, the rest escaped.
    [[nodiscard]] static QString HexAndText(QByteArrayView bytes);

private:
    void Line(const QString& text);

    std::unique_ptr<TraceWriter> m_writer;
};
