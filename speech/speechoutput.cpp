#include "speechoutput.h"

#include "cardreplies.h"
#include "frame.h"
#include "textcheck.h"

#include <algorithm>
#include <cstring>
#include <utility>

SpeechOutput::SpeechOutput(IPort& port, ILog& log, IBoxes& boxes, const IClock& clock)
    : m_port(port), m_log(log), m_boxes(boxes), m_clock(clock) {}

SpeechOutput::Queuing SpeechOutput::QueueText(const QString& text) {
    const CheckedText encoded = CheckText(text);
    if (encoded.refusal) {
        m_boxes.ShowTextRefused(*encoded.refusal);
        switch (encoded.refusal->kind) {
        case TextRefusal::Kind::Unencodable:
            return {QueueResult::Unencodable, encoded.refusal};
        case TextRefusal::Kind::HoldsNul:
            return {QueueResult::HoldsNul, encoded.refusal};
        case TextRefusal::Kind::TooLong:
        case TextRefusal::Kind::QueueFull:
            break;
        }
        return {QueueResult::TooLong, encoded.refusal};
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
        return {QueueResult::Empty, std::nullopt};
    }
    if (m_nextSlot >= SlotCount) {
        if (WaitingCount() >= SlotCount) {
            TextRefusal refusal;
            refusal.kind = TextRefusal::Kind::QueueFull;
            refusal.waiting = SlotCount;
            m_boxes.ShowTextRefused(refusal);
            return {QueueResult::QueueFull, refusal};
        }
        MoveWaitingTextsDown();
    }
    m_pendingTexts[m_nextSlot] = encoded.bytes;
    ++m_nextSlot;
    return {QueueResult::Queued, std::nullopt};
}

SpeechOutput::Ticked SpeechOutput::Tick() {
    // A box runs a nested event loop, so ticks can arrive from inside a send; they wait for it.
    // A busy port still holds the last frame (flow control): the next waits in the queue, not in the
    // writer, so a close can cut at most one frame.
    if (!m_queuePrepared || m_heldForReopen || m_sendingSlot >= 0 || m_boxes.IsShowing() || Pausing() ||
        !GateOpen() || m_port.IsBusy()) {
        return {};
    }
    const int slot = FirstPendingSlot();
    if (slot < 0) {
        return {};
    }
    m_sendingSlot = slot;
    const QByteArray text = m_pendingTexts.at(slot);
    std::optional<SendFailure> failure = SpeakText(text);
    // Freed whatever the outcome, once the attempt and its box are over; a refused text is not retried.
    // A text queued while the box was open may have moved the waiting texts down, this one with them.
    m_pendingTexts[m_sendingSlot] = QByteArray();
    m_sendingSlot = -1;
    m_pauseStart = m_clock.NowMs();
    return {true, std::move(failure)};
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
    m_lastReply = QByteArray(1, CardReply::Done);
    m_queuePrepared = true;
    // The port opens anew: a frame of the last one either left or its discard has been handled.
    m_inWriter.reset();
    m_heldForReopen = false;
}

std::optional<SendFailure> SpeechOutput::OutputDiscarded(qint64 unsentBytes, DiscardedAt at) {
    if (unsentBytes <= 0 || !m_inWriter) {
        return std::nullopt;
    }
    const FrameInWriter cut = *std::exchange(m_inWriter, std::nullopt);
    SendFailure failure;
    failure.kind = SendFailure::Kind::Discarded;
    failure.text = cut.text;
    failure.frameBytes = cut.frameBytes;
    failure.unsentBytes = std::min(unsentBytes, cut.frameBytes);
    // A lost line's close cut it, or the front end's own (open pressed again, the end).
    failure.refusal =
        m_port.Refusal() == PortRefusal::LineLost ? PortRefusal::LineLost : PortRefusal::WriteRefused;
    if (failure.refusal == PortRefusal::LineLost) {
        failure.lineLoss = m_port.LostLineCause();
    }
    if (at != DiscardedAt::Running) {
        failure.resend = SendFailure::Resend::ProgramEnds;
    } else {
        failure.resend =
            QueueAgainAsOldest(cut.text) ? SendFailure::Resend::Queued : SendFailure::Resend::QueueFull;
        // The close that cut it left the port closed (a lost line stays so until the open button): a
        // tick now would only have the text refused, and a refused text is not retried.
        m_heldForReopen = true;
    }
    if (at != DiscardedAt::EndingQuietly) {
        m_boxes.ShowSendFailed(failure);
    }
    return failure;
}

bool SpeechOutput::HasPendingText() const {
    return std::any_of(m_pendingTexts.cbegin(), m_pendingTexts.cend(),
                       [](const QByteArray& slot) { return !slot.isEmpty(); });
}

std::optional<SendFailure> SpeechOutput::SpeakText(QByteArrayView text) {
    Frame::Build(text, m_frameBuffer);
    return SendFrame(m_frameBuffer);
}

std::optional<SendFailure> SpeechOutput::SendFrame(QByteArrayView bytes) {
    // One append for the whole frame: an edit per byte costs time in proportion to the log's length.
    const QString echo = Frame::EchoText(bytes);
    if (!echo.isEmpty()) {
        m_log.AppendToLog(echo);
    }
    // A size that does not fit the 16-bit count would send a cut frame: refuse it like the port would.
    const bool accepted =
        bytes.size() <= Frame::MaxBytes && m_port.WritePortData(bytes.data(), quint16(bytes.size()));
    const QByteArray text = Frame::TextOf(bytes);
    if (accepted) {
        if (!text.isEmpty()) {
            m_inWriter = FrameInWriter{text, bytes.size()};
        }
        return std::nullopt;
    }
    SendFailure failure;
    failure.kind = SendFailure::Kind::Refused;
    failure.refusal = bytes.size() <= Frame::MaxBytes ? m_port.Refusal() : PortRefusal::WriteRefused;
    failure.frameBytes = bytes.size();
    failure.text = text;
    if (failure.refusal == PortRefusal::LineLost) {
        failure.lineLoss = m_port.LostLineCause();
    }
    m_boxes.ShowSendFailed(failure);
    return failure;
}

bool SpeechOutput::GateOpen() const {
    return CardReply::IsDone(m_lastReply);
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

bool SpeechOutput::QueueAgainAsOldest(const QByteArray& text) {
    EnsureSlots();
    if (WaitingCount() >= SlotCount) {
        return false;
    }
    const int first = FirstPendingSlot();
    if (first < 0) {
        m_pendingTexts[0] = text;
        m_nextSlot = 1;
        return true;
    }
    if (first > 0) {
        // Every slot below the first waiting text is free.
        m_pendingTexts[first - 1] = text;
        return true;
    }
    if (m_nextSlot >= SlotCount) {
        MoveWaitingTextsDown();
    }
    // The top slot is free (it is at or above NextSlot): it goes, and the rest move up one.
    m_pendingTexts.removeLast();
    m_pendingTexts.prepend(text);
    ++m_nextSlot;
    if (m_sendingSlot >= 0) {
        ++m_sendingSlot;
    }
    return true;
}
