// The reply path: any chunks into SpeechOutput::ReceiveData, interleaved with ticks, queueing, re-opens, a
// refusing port, a port that holds frames (busy) until they leave or a close cuts them, and an open box,
// checked step by step against the plain model of the queue and the gate.
//
// The input is a script, one operation per byte (low two bits), some taking the bytes after them:
//   0  a chunk from the card: two bytes give its length (0 to 2047), the bytes after it its content;
//      with bit 2 set, the one byte "O" instead
//   1  a tick, the next byte times 10 ms after the last step
//   2  queue a text of 1 to 16 letters, the next byte saying how many (255: an empty text)
//   3  bits 2-4: open button (whose close cuts a held frame), a zero-length event, the port starts or
//      stops refusing, a box opens or closes, the line starts or stops holding frames, the held frame
//      leaves, a lost line's close cuts it (the next byte says how many bytes), the program ends and
//      its close cuts it

#include "queuemodel.h"
#include "speechrig.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class ReplyScript {
public:
    ReplyScript(const quint8* data, size_t size) : m_data(data), m_size(size) {
        m_rig.port.duringWrite = [this] { OnWrite(); };
    }

    void Run() {
        while (m_at < m_size) {
            const quint8 op = m_data[m_at++];
            switch (op & 3) {
            case 0:
                Chunk(op);
                break;
            case 1:
                m_rig.clock.now += 10 * qint64(Next());
                Tick();
                break;
            case 2:
                Queue(Next());
                break;
            default:
                Other(op >> 2 & 7);
                break;
            }
            Check();
        }
    }

private:
    quint8 Next() { return m_at < m_size ? m_data[m_at++] : 0; }

    void Chunk(quint8 op) {
        if (op & 4) {
            Receive(QByteArray("O"));
            return;
        }
        const size_t wanted = Next() | size_t(Next() & 0x07) << 8;
        const size_t length = std::min(wanted, m_size - m_at);
        Receive(QByteArray(reinterpret_cast<const char*>(m_data + m_at), qsizetype(length)));
        m_at += length;
    }

    // A buffer of exactly the chunk's size, so that reading past it is caught.
    void Receive(const QByteArray& chunk) {
        const auto buffer = std::make_unique<char[]>(size_t(chunk.size()) + (chunk.isEmpty() ? 1 : 0));
        std::copy(chunk.cbegin(), chunk.cend(), buffer.get());
        m_rig.speech.ReceiveData(buffer.get(), quint16(chunk.size()));
        m_model.Receive(chunk);
    }

    void Queue(quint8 length) {
        QByteArray text;
        if (length != 255) {
            text = QByteArray::number(++m_texts) + ':';
            text += QByteArray(1 + length % 16, char('a' + length % 26));
        }
        const auto verdict = m_model.Queue(text, true);
        if (m_rig.speech.QueueText(QString::fromLatin1(text)).result != verdict) {
            Fail("queueing answered differently from the model");
        }
        if (verdict == QueueModel::Verdict::Queued) {
            m_accepted.append(text);
        }
    }

    void Other(int what) {
        switch (what) {
        case 0:
            Discard(true, 1);
            m_rig.speech.PrepareQueue();
            m_model.Reopen();
            break;
        case 1:
            m_rig.speech.ReceiveData(m_at % 2 == 0 ? nullptr : "O", 0);
            break;
        case 2:
            m_rig.port.accept = !m_rig.port.accept;
            break;
        case 3:
            m_rig.boxes.showing = m_rig.boxes.showing == 0 ? 1 : 0;
            break;
        case 4:
            m_holdWrites = !m_holdWrites;
            break;
        case 5:
            m_rig.port.busy = false;
            break;
        default:
            Discard(what == 6, 1 + Next());
            break;
        }
    }

    // A close threw away bytes of the held frame; while running its text goes back to the queue first.
    void Discard(bool running, qint64 bytes) {
        if (!m_rig.port.busy) {
            return;
        }
        m_rig.port.busy = false;
        const auto resend = m_model.Discard(running);
        const auto told = m_rig.speech.OutputDiscarded(
            bytes, running ? SpeechOutput::DiscardedAt::Running : SpeechOutput::DiscardedAt::EndingQuietly);
        if (told.has_value() != resend.has_value()) {
            Fail("a cut frame reported differently from the model");
        }
        if (told && (told->resend != *resend || told->unsentBytes > told->frameBytes ||
                     told->text != m_rig.SentTexts().at(m_inWriterAt))) {
            Fail("the cut frame's report differs from the model");
        }
        if (resend == SendFailure::Resend::Queued) {
            m_resent.append(m_inWriterAt);
        }
    }

    void Tick() {
        const bool sends = m_model.MaySend(m_rig.clock.now, m_rig.boxes.IsShowing(), m_rig.port.busy);
        const qsizetype before = m_rig.port.writes.size();
        const bool accepts = m_rig.port.accept;
        const bool said = m_rig.speech.Tick().sent;
        if (m_rig.port.writes.size() - before != (sends ? 1 : 0)) {
            Fail(sends ? "the model sends, the core did not" : "the core sent, the model does not");
        }
        if (said != sends) {
            Fail("the tick says otherwise than it did");
        }
        if (sends) {
            const QByteArray text = m_model.Sent(m_rig.clock.now, accepts);
            if (m_rig.port.writes.last().mid(5, text.size()) != text) {
                Fail("the frame is not the oldest text's");
            }
        }
    }

    void OnWrite() {
        if (m_lastWrite && m_rig.clock.now - *m_lastWrite < QueueModel::PauseMs) {
            Fail("two frames less than the pause apart");
        }
        if (m_rig.port.busy) {
            Fail("a frame went into a busy port's writer");
        }
        m_lastWrite = m_rig.clock.now;
        if (m_rig.port.accept) {
            m_inWriterAt = m_rig.port.writes.size() - 1;
            m_rig.port.busy = m_holdWrites;
        }
    }

    void Check() {
        if (m_rig.speech.GateOpen() != m_model.gateOpen) {
            Fail("the gate differs from the last reply");
        }
        if (m_rig.speech.HoldRemainingMs() != m_model.HoldRemaining(m_rig.clock.now)) {
            Fail("the hold left differs from the model's");
        }
        QList<QByteArray> waiting;
        for (const QByteArray& slot : m_rig.speech.PendingTexts()) {
            if (!slot.isEmpty()) {
                waiting.append(slot);
            }
        }
        if (waiting != QList<QByteArray>(m_model.waiting.cbegin(), m_model.waiting.cend())) {
            Fail("the waiting texts differ from the model's");
        }
        // Each text once in queueing order, less the cut frames whose text was queued again.
        QList<QByteArray> delivered = m_rig.SentTexts();
        for (auto at = m_resent.crbegin(); at != m_resent.crend(); ++at) {
            delivered.removeAt(*at);
        }
        if (delivered.size() > m_accepted.size() || delivered != m_accepted.first(delivered.size())) {
            Fail("the frames are not the accepted texts in queueing order");
        }
    }

    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "fuzz_reply: %s\n", what);
        std::abort();
    }

    const quint8* m_data;
    size_t m_size;
    size_t m_at = 0;
    SpeechRig m_rig;
    QueueModel m_model;
    QList<QByteArray> m_accepted;
    std::optional<qint64> m_lastWrite;
    bool m_holdWrites = false;
    qsizetype m_inWriterAt = -1;
    QList<qsizetype> m_resent; // writes a close cut whose text was queued again, in order
    int m_texts = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size) {
    ReplyScript(data, size).Run();
    return 0;
}
