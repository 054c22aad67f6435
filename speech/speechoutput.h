#pragma once

#include "iboxes.h"
#include "iclock.h"
#include "ilog.h"
#include "iport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The speech output: the text queue, the reply gate, the frame and its echo.
// One instance for the program, touched only on the user-interface thread.
// The window's handlers hand over to it: Button2Click -> QueueText, Timer1Timer -> Tick,
// Comm1ReceiveData -> ReceiveData, and Button1Click performs PrepareQueue.
class SpeechOutput {
public:
    static constexpr int SlotCount = 100;
    static constexpr qint64 PauseMs = 1000;

    enum class QueueResult { Queued, Empty, Unencodable, TooLong, QueueFull };

    SpeechOutput(IPort& port, ILog& log, IBoxes& boxes, const IClock& clock);

    // Button2Click: queue the edit box's text. Refused texts get their box before this returns.
    QueueResult QueueText(const QString& text);
    // Timer1Timer: sends at most one text.
    void Tick();
    // Comm1ReceiveData: notes the card's reply.
    void ReceiveData(const char* buffer, quint16 length);
    // Performed by the open button before the port is started.
    void PrepareQueue();

    [[nodiscard]] bool HasPendingText() const;

    // Builds the card's frame for text (n >= 1 bytes) in FrameBuffer and sends it.
    void SpeakText(QByteArrayView text);
    // Echoes all but the last byte to the log, then hands all of them to the port.
    void SendFrame(QByteArrayView bytes);

    [[nodiscard]] const QList<QByteArray>& PendingTexts() const { return m_pendingTexts; }
    [[nodiscard]] int NextSlot() const { return m_nextSlot; }
    [[nodiscard]] const QByteArray& LastReply() const { return m_lastReply; }
    [[nodiscard]] bool GateOpen() const;

private:
    IPort& m_port;
    ILog& m_log;
    IBoxes& m_boxes;
    const IClock& m_clock;

    QList<QByteArray> m_pendingTexts;
    int m_nextSlot = 0;
    QByteArray m_lastReply;
    QByteArray m_frameBuffer;
};
