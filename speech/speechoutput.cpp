#include "speechoutput.h"

#include "frame.h"
#include "textbytes.h"

#include <algorithm>
#include <cstring>

SpeechOutput::SpeechOutput(IPort& port, ILog& log, IBoxes& boxes, const IClock& clock)
    : m_port(port), m_log(log), m_boxes(boxes), m_clock(clock) {}

SpeechOutput::QueueResult SpeechOutput::QueueText(const QString& text) {
    const TextBytes encoded = EncodeTextBytes(text);
    if (!encoded.Ok()) {
        TextRefusal refusal;
        refusal.kind = TextRefusal::Kind::Unencodable;
        refusal.characters =
            encoded.unencodable.first(std::min(encoded.unencodable.size(), TextRefusal::NamedCharactersMax));
        refusal.moreCharacters = encoded.unencodable.size() - refusal.characters.size();
        m_boxes.ShowTextRefused(refusal);
        return QueueResult::Unencodable;
    }
    if (encoded.bytes.size() > Frame::MaxTextBytes) {
        TextRefusal refusal;
        refusal.kind = TextRefusal::Kind::TooLong;
        refusal.bytes = encoded.bytes.size();
        refusal.maxBytes = Frame::MaxTextBytes;
        m_boxes.ShowTextRefused(refusal);
        return QueueResult::TooLong;
    }

    EnsureSlots();
    if (!HasPendingText()) {
        m_nextSlot = 0;
    }
    if (encoded.bytes.isEmpty()) {
        // Stored into its slot it would leave the slot free: only NextSlot moves.
        if (m_nextSlot < SlotCount) {
            ++m_nextSlot;
        }
        return QueueResult::Empty;
    }
    if (m_nextSlot >= SlotCount) {
        if (WaitingCount() >= SlotCount) {
            TextRefusal refusal;
            refusal.kind = TextRefusal::Kind::QueueFull;
            refusal.waiting = SlotCount;
            m_boxes.ShowTextRefused(refusal);
            return QueueResult::QueueFull;
        }
        MoveWaitingTextsDown();
    }
    m_pendingTexts[m_nextSlot] = encoded.bytes;
    ++m_nextSlot;
    return QueueResult::Queued;
}

bool SpeechOutput::Tick() {
    // A box runs a nested event loop, so ticks can arrive from inside a send; they wait for it.
    if (!m_queuePrepared || m_sendingSlot >= 0 || m_boxes.IsShowing() || Pausing() || !GateOpen()) {
        return false;
    }
    const int slot = FirstPendingSlot();
    if (slot < 0) {
        return false;
    }
    m_sendingSlot = slot;
    const QByteArray text = m_pendingTexts.at(slot);
    SpeakText(text);
    // Freed whatever the outcome, once the attempt and its box are over; a refused text is not retried.
    // A text queued while the box was open may have moved the waiting texts down, this one with them.
    m_pendingTexts[m_sendingSlot] = QByteArray();
    m_sendingSlot = -1;
    m_pauseStart = m_clock.NowMs();
    return true;
}

qint64 SpeechOutput::HoldRemainingMs() const {
    if (!m_pauseStart) {
        return 0;
    }
    return std::max<qint64>(0, PauseMs - (m_clock.NowMs() - *m_pauseStart));
}

void SpeechOutput::ReceiveData(const char* buffer, quint16 length) {
    if (length == 0 || buffer == nullptr) {
        return;
    }
    const void* const zero = std::memchr(buffer, 0, length);
    const qsizetype size = zero != nullptr ? static_cast<const char*>(zero) - buffer : qsizetype(length);
    m_lastReply = QByteArray(buffer, size);
}

void SpeechOutput::PrepareQueue() {
    EnsureSlots();
    if (!HasPendingText()) {
        m_nextSlot = 0;
    }
    m_lastReply = QByteArrayLiteral("O");
    m_queuePrepared = true;
}

bool SpeechOutput::HasPendingText() const {
    return std::any_of(m_pendingTexts.cbegin(), m_pendingTexts.cend(),
                       [](const QByteArray& slot) { return !slot.isEmpty(); });
}

void SpeechOutput::SpeakText(QByteArrayView text) {
    Frame::Build(text, m_frameBuffer);
    SendFrame(m_frameBuffer);
}

void SpeechOutput::SendFrame(QByteArrayView bytes) {
    // One append for the whole frame: an edit per byte costs time in proportion to the log's length.
    const QString echo = Frame::EchoText(bytes);
    if (!echo.isEmpty()) {
        m_log.AppendToLog(echo);
    }
    // A size that does not fit the 16-bit count would send a cut frame: refuse it like the port would.
    const bool accepted =
        bytes.size() <= Frame::MaxBytes && m_port.WritePortData(bytes.data(), quint16(bytes.size()));
    if (!accepted) {
        SendFailure failure;
        failure.kind = SendFailure::Kind::Refused;
        failure.refusal = bytes.size() <= Frame::MaxBytes ? m_port.Refusal() : PortRefusal::WriteRefused;
        failure.frameBytes = bytes.size();
        failure.text = bytes.size() > Frame::Overhead
                           ? bytes.sliced(5, bytes.size() - Frame::Overhead).toByteArray()
                           : QByteArray();
        m_boxes.ShowSendFailed(failure);
    }
}

bool SpeechOutput::GateOpen() const {
    return m_lastReply.size() == 1 && m_lastReply.at(0) == 'O';
}

int SpeechOutput::WaitingCount() const {
    return int(std::count_if(m_pendingTexts.cbegin(), m_pendingTexts.cend(),
                             [](const QByteArray& slot) { return !slot.isEmpty(); }));
}

int SpeechOutput::FirstPendingSlot() const {
    const auto found = std::find_if(m_pendingTexts.cbegin(), m_pendingTexts.cend(),
                                    [](const QByteArray& slot) { return !slot.isEmpty(); });
    return found == m_pendingTexts.cend() ? -1 : int(found - m_pendingTexts.cbegin());
}

bool SpeechOutput::Pausing() const {
    return m_pauseStart && m_clock.NowMs() - *m_pauseStart < PauseMs;
}

void SpeechOutput::EnsureSlots() {
    if (m_pendingTexts.size() != SlotCount) {
        m_pendingTexts.resize(SlotCount);
    }
}

void SpeechOutput::MoveWaitingTextsDown() {
    const auto pending = [](const QByteArray& slot) { return !slot.isEmpty(); };
    // The text in flight goes down with the others; its tick frees it where it lands.
    if (m_sendingSlot >= 0) {
        m_sendingSlot =
            int(std::count_if(m_pendingTexts.cbegin(), m_pendingTexts.cbegin() + m_sendingSlot, pending));
    }
    // Stable, so the waiting texts keep their order; the free slots collect above them.
    const auto firstFree = std::stable_partition(m_pendingTexts.begin(), m_pendingTexts.end(), pending);
    m_nextSlot = int(firstFree - m_pendingTexts.begin());
}
