#pragma once

#include "iboxes.h"
#include "iclock.h"
#include "ilog.h"
#include "iport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The speech output: the text queue, the reply gate, the frame and its echo.
// One instance for the program, touched only on the user-interface thread.
// The window's handlers hand over to it: Button2Click -> QueueText, Timer1Timer -> Tick,
// Comm1ReceiveData -> ReceiveData, and Button1Click performs PrepareQueue.
//
// What holds between calls: every slot at or above NextSlot is free, so a queued text never
// overwrites a waiting one, and the waiting texts' slot order is the order they were queued in (a text
// queued again after a discard counts as queued before all of them). No tick sends while the port is
// busy, so at most one frame is ever in the port's writer: a close that throws bytes away cuts that one.
class SpeechOutput {
public:
    static constexpr int SlotCount = 100;
    static constexpr qint64 PauseMs = 1000;

    enum class QueueResult {
        Queued,      // stored; goes out at a tick once the port has been opened and the gate is open
        Empty,       // nothing to send; NextSlot advanced all the same
        Unencodable, // refused: characters GBK cannot represent (named in the box)
        TooLong,     // refused: more text bytes than one frame holds
        QueueFull,   // refused: SlotCount texts already waiting
        HoldsNul,    // refused: a NUL character, which the card would read as the text's end
    };

    // What QueueText did, and for a refused text why: what its box showed.
    struct Queuing {
        QueueResult result = QueueResult::Queued;
        std::optional<TextRefusal> refusal;
    };

    // What a tick did.
    struct Ticked {
        bool sent = false;                  // a frame went to the port, whatever the port answered
        std::optional<SendFailure> failure; // the port refused it: what the send-failure box showed
        explicit operator bool() const { return sent; }
    };

    // Where the front end stands when a close throws away bytes of the frame in the port's writer.
    enum class DiscardedAt {
        Running,       // the program goes on (open pressed again, a lost line): the text is queued again
                       // as the oldest waiting text when a slot is free; the send-failure box says which
        Ending,        // the program ends (its window is closing): the box says the text is lost
        EndingQuietly, // the program ends with nobody to answer a box (a signal): no box
    };

    explicit SpeechOutput(IPort& port, ILog& log, IBoxes& boxes, const IClock& clock);
    SpeechOutput(const SpeechOutput&) = delete;
    SpeechOutput& operator=(const SpeechOutput&) = delete;

    // Button2Click: queue the edit box's text. Refused texts get their box before this returns and
    // leave the queue as it was; the answer says why too. Texts queued before the first PrepareQueue
    // are kept.
    Queuing QueueText(const QString& text);
    // Timer1Timer: sends at most one text, the oldest, while the gate is open. Sends nothing before
    // the first PrepareQueue, during the pause after a send, during a send, while a box is open, while
    // the port is busy, and after a close cut a frame until the next PrepareQueue (the port is closed:
    // the cut text waits to go first on the re-opened one). Sent when it handed a frame to the port
    // (whatever the port answered); with the failure its box showed when the port refused it.
    Ticked Tick();
    // How long the pause after the last send still runs, in ms; 0 when there is none. The front end ticks
    // again when it ends, so the next text goes out a pause after the last, whatever the timer's phase.
    [[nodiscard]] qint64 HoldRemainingMs() const;
    // Comm1ReceiveData: notes the card's reply, up to its first zero byte. Length 0 changes nothing.
    void ReceiveData(const char* buffer, quint16 length);
    // Performed by the open button before the port is started: SlotCount slots (waiting texts stay),
    // NextSlot back to 0 when nothing waits, and the gate open.
    void PrepareQueue();
    // The port's close threw away unsentBytes before they left: they are the last accepted frame's, cut
    // (the card rejects a cut frame as incomplete, so sending the text again is safe). Handles it as at
    // says and answers the failure, which the front end may report elsewhere too; nothing when no
    // frame of a text was in the writer.
    std::optional<SendFailure> OutputDiscarded(qint64 unsentBytes, DiscardedAt at = DiscardedAt::Running);

    [[nodiscard]] bool HasPendingText() const;

    // Builds the card's frame for text (1 to Frame::MaxTextBytes bytes) in FrameBuffer and sends it.
    std::optional<SendFailure> SpeakText(QByteArrayView text);
    // Echoes all but the last byte to the log in one append, then hands all of them to the port;
    // a refused write gets the send-failure box before this returns, and is answered as it showed.
    std::optional<SendFailure> SendFrame(QByteArrayView bytes);

    // The queue: 0 slots until the first PrepareQueue or QueueText, SlotCount from then on;
    // an empty string is a free slot.
    [[nodiscard]] const QList<QByteArray>& PendingTexts() const { return m_pendingTexts; }
    [[nodiscard]] int NextSlot() const { return m_nextSlot; }
    [[nodiscard]] const QByteArray& LastReply() const { return m_lastReply; }
    [[nodiscard]] const QByteArray& FrameBuffer() const { return m_frameBuffer; }
    // Open only while LastReply is exactly the one byte "O".
    [[nodiscard]] bool GateOpen() const;

    // How many texts wait in the queue.
    [[nodiscard]] int WaitingCount() const;

private:
    [[nodiscard]] int FirstPendingSlot() const;
    [[nodiscard]] bool Pausing() const;
    // Gives the table its slots on first use, keeping what it holds.
    void EnsureSlots();
    // Moves the waiting texts down to slots 0, 1, ... in their order; NextSlot follows them.
    void MoveWaitingTextsDown();
    // Puts text before every waiting text; false, changing nothing, when every slot is taken.
    [[nodiscard]] bool QueueAgainAsOldest(const QByteArray& text);

    // The last frame the port accepted, which may still be in its writer.
    struct FrameInWriter {
        QByteArray text;
        qint64 frameBytes = 0;
    };

    IPort& m_port;
    ILog& m_log;
    IBoxes& m_boxes;
    const IClock& m_clock;

    QList<QByteArray> m_pendingTexts;
    int m_nextSlot = 0;
    QByteArray m_lastReply;
    QByteArray m_frameBuffer;

    bool m_queuePrepared = false;       // PrepareQueue has run: the port has been opened once
    int m_sendingSlot = -1;             // inside a tick's send, whose box may run a nested loop: its slot
    std::optional<qint64> m_pauseStart; // when the last send attempt returned
    std::optional<FrameInWriter> m_inWriter;
    bool m_heldForReopen = false; // a close cut a frame while the program goes on
};
