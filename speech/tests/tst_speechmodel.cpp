// Seeded random runs of the speech output against QueueModel: queueing, ticks, replies, re-opens, boxes,
// a refusing port and one that holds frames (busy) until they leave or a close cuts them, with events
// arriving from inside the boxes' nested loops. A failure names its seed;
// SPEECHCARD_MODEL_SEED=N replays it (as the last row, "seed N").

#include "frame.h"
#include "queuemodel.h"
#include "speechrig.h"
#include "workedexample.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

namespace {

using Verdict = QueueModel::Verdict;

constexpr int StepsPerRun = 4000;
constexpr int MaxBoxDepth = 2;

// Characters whose code page 936 bytes are known, so the expected frames do not depend on the encoder.
struct Glyph {
    QString text;
    QByteArray bytes;
};

const QList<Glyph>& Glyphs() {
    static const QList<Glyph> glyphs = [] {
        QList<Glyph> list;
        const QString& chinese = WorkedExample::Text;
        const QByteArray& gbk = WorkedExample::TextBytes;
        for (qsizetype i = 0; i < chinese.size(); ++i) {
            list.append({chinese.mid(i, 1), gbk.mid(2 * i, 2)});
        }
        for (const char c : QByteArrayView("aZ0 9,.-\t")) {
            list.append({QString(QLatin1Char(c)), QByteArray(1, c)});
        }
        return list;
    }();
    return glyphs;
}

// Characters code page 936 has no bytes for, with the code the refusal must name.
const QList<std::pair<QString, QString>> Unencodable = {
    {QStringLiteral("😀"), QStringLiteral("U+1F600")},
    {QStringLiteral("\u0E01"), QStringLiteral("U+0E01")},
};

struct Text {
    QString text;
    QByteArray bytes; // its code page 936 bytes, when encodable
    bool encodable = true;
    QString mustName; // the character the refusal must name
};

// The log's echo of a frame, built independently of Frame::EchoText.
QString Echo(const QByteArray& frame) {
    return QString::fromLatin1(frame.first(frame.size() - 1).toHex(' ').toUpper() + ' ');
}

QByteArray FrameFor(const QByteArray& text) {
    const qsizetype length = text.size() + 2;
    QByteArray frame;
    frame.append(char(0xFD)).append(char(length >> 8)).append(char(length & 0xFF)).append("\x01\x01");
    return frame.append(text).append('\0');
}

class ModelRun {
public:
    explicit ModelRun(quint32 seed) : m_random(seed) {
        m_rig.port.duringWrite = [this] { OnWrite(); };
        m_rig.boxes.whileShowing = [this] { InsideBox(); };
    }

    // Runs the steps, then lets everything still waiting go. Answers the first disagreement, or nothing.
    QString Run() {
        for (m_step = 0; m_step < StepsPerRun && m_failure.isEmpty(); ++m_step) {
            if (m_step % 250 == 0) {
                m_queueWeight = Pick({2, 12, 40}); // phases that drain the queue, keep it busy or fill it
            }
            Step();
            Check();
        }
        if (m_failure.isEmpty()) {
            Drain();
        }
        return m_failure.isEmpty() ? QString()
                                   : m_failure + QStringLiteral("\nlast steps:\n") + m_trace.join('\n');
    }

private:
    void Step() {
        const int queue = m_queueWeight;
        const int roll = Below(queue + 100);
        if (roll < queue) {
            QueueStep();
        } else if (roll < queue + 50) {
            TickStep();
        } else if (roll < queue + 85) {
            ReplyStep();
        } else if (roll < queue + 88) {
            ReopenStep();
        } else if (roll < queue + 93) {
            HeldBoxStep();
        } else if (roll < queue + 95) {
            m_rig.port.accept = Below(4) != 0;
            Note(m_rig.port.accept ? "port accepts" : "port refuses");
        } else {
            WriterStep();
        }
    }

    // The line: it starts or stops holding what the port takes (flow control), a held frame leaves, or
    // the line is lost and its close cuts the held frame.
    void WriterStep() {
        const int kind = Below(4);
        if (kind == 0) {
            m_holdWrites = !m_holdWrites;
            Note(m_holdWrites ? "line holds frames" : "line lets frames go");
        } else if (kind == 1 || !m_rig.port.busy) {
            m_rig.port.busy = false;
            Note("held frame leaves");
        } else {
            Discard(true);
        }
    }

    // A close threw away part of the held frame: running, the text goes back to the queue as the oldest.
    void Discard(bool running) {
        if (!m_rig.port.busy) {
            return;
        }
        const QByteArray frame = m_rig.port.writes.at(m_inWriterAt);
        const qint64 bytes = 1 + Below(int(frame.size()));
        // The port's own close tells after it has stopped; a failed line's before its writer is empty.
        const bool busyWhileTold = Below(2) == 0;
        m_rig.port.busy = busyWhileTold;
        const int boxes = m_rig.boxes.sendFailed;
        const auto at = running         ? SpeechOutput::DiscardedAt::Running
                        : Below(2) == 0 ? SpeechOutput::DiscardedAt::Ending
                                        : SpeechOutput::DiscardedAt::EndingQuietly;
        Note(QStringLiteral("close cuts %1 bytes%2").arg(bytes).arg(running ? "" : " at the end"));
        const std::optional<SendFailure::Resend> resend = m_model.Discard(running);
        const std::optional<SendFailure> told = m_rig.speech.OutputDiscarded(bytes, at);
        m_rig.port.busy = false;
        if (told.has_value() != resend.has_value()) {
            return Fail(told ? QStringLiteral("the core reported a cut frame the model does not hold")
                             : QStringLiteral("the core did not report the cut frame"));
        }
        if (!told) {
            return;
        }
        if (told->kind != SendFailure::Kind::Discarded || told->text != frame.mid(5, frame.size() - 6) ||
            told->frameBytes != frame.size() || told->unsentBytes != bytes || told->resend != *resend) {
            return Fail(QStringLiteral("the cut frame was reported as %1 bytes of %2, resend %3 (model %4)")
                            .arg(told->unsentBytes)
                            .arg(told->frameBytes)
                            .arg(int(told->resend))
                            .arg(int(*resend)));
        }
        if (m_rig.boxes.sendFailed - boxes != (at == SpeechOutput::DiscardedAt::EndingQuietly ? 0 : 1)) {
            return Fail(QStringLiteral("%1 boxes for a cut frame").arg(m_rig.boxes.sendFailed - boxes));
        }
        if (*resend == SendFailure::Resend::Queued) {
            m_resent.insert(m_inWriterAt);
        }
    }

    void QueueStep() {
        const Text text = MakeText();
        const Verdict verdict = m_model.Queue(text.bytes, text.encodable);
        const qsizetype refusal = m_rig.boxes.refused.size();
        Note(QStringLiteral("queue %1 bytes%2")
                 .arg(text.bytes.size())
                 .arg(text.encodable ? "" : " unencodable"));
        const Verdict result = m_rig.speech.QueueText(text.text).result;
        if (result != verdict) {
            return Fail(
                QStringLiteral("queueing answered %1, the model %2").arg(int(result)).arg(int(verdict)));
        }
        if (verdict == Verdict::Queued) {
            m_accepted.append(text.bytes);
        }
        const bool refused = verdict != Verdict::Queued && verdict != Verdict::Empty;
        if (!refused) {
            return;
        }
        ++m_refusals;
        if (m_rig.boxes.refused.size() <= refusal) {
            return Fail(QStringLiteral("a refused text got no message"));
        }
        const TextRefusal& told = m_rig.boxes.refused.at(refusal);
        const bool right =
            verdict == Verdict::TooLong
                ? told.kind == TextRefusal::Kind::TooLong && told.bytes == text.bytes.size() &&
                      told.maxBytes == Frame::MaxTextBytes
            : verdict == Verdict::QueueFull
                ? told.kind == TextRefusal::Kind::QueueFull && told.waiting == QueueModel::Capacity
                : told.kind == TextRefusal::Kind::Unencodable && told.characters.contains(text.mustName);
        if (!right) {
            Fail(QStringLiteral("refusal of kind %1 with %2 bytes, %3 waiting, characters %4")
                     .arg(int(told.kind))
                     .arg(told.bytes)
                     .arg(told.waiting)
                     .arg(told.characters.join(QLatin1Char(' '))));
        }
    }

    void TickStep() {
        const int kind = Below(20);
        if (kind < 2 && m_model.lastAttemptEnd) {
            // Right at the end of the pause, or a millisecond before it.
            m_rig.clock.now =
                std::max(m_rig.clock.now, *m_model.lastAttemptEnd + QueueModel::PauseMs - Below(2));
        } else if (kind < 4) {
            // The window's tick when the hold after a send ends, as the core reckons it.
            m_rig.clock.now += m_rig.speech.HoldRemainingMs();
        } else {
            m_rig.clock.now += kind < 14   ? 100
                               : kind < 16 ? 0
                               : kind < 18 ? Below(100)
                               : kind < 19 ? 900 + Below(200)
                                           : 2000 + Below(8000);
        }
        Tick();
    }

    void ReplyStep() {
        static const QList<QByteArray> replies = {
            "O", "O", "O", "A", "OO", "o", "O\n", "O\r\n", QByteArray("\0O", 2), QByteArray("O\0A", 3),
        };
        QByteArray chunk;
        const int kind = Below(14);
        if (kind < 10) {
            chunk = replies.at(Below(int(replies.size())));
        } else if (kind < 12) {
            chunk.resize(1 + Below(2048));
            for (char& byte : chunk) {
                byte = char(Below(256));
            }
            if (Below(3) == 0) {
                chunk[0] = 'O';
                if (chunk.size() > 1) {
                    chunk[1] = '\0';
                }
            }
        } // else a zero-length event
        Note(QStringLiteral("reply %1").arg(QString::fromLatin1(chunk.left(8).toHex())));
        const bool nullBuffer = chunk.isEmpty() && Below(2) == 0;
        m_rig.speech.ReceiveData(nullBuffer ? nullptr : chunk.constData(), quint16(chunk.size()));
        m_model.Receive(chunk);
    }

    // The open button: the port's close may cut the held frame, the queue is prepared, then the start
    // may fail and show its box.
    void ReopenStep() {
        Discard(true);
        Note("reopen");
        m_rig.speech.PrepareQueue();
        m_model.Reopen();
        if (Below(2) == 0) {
            Note("open-failure box");
            m_rig.boxes.ShowOpenFailed(QString());
        }
    }

    // A box left open over several steps, as when its nested loop goes on delivering ticks and replies.
    void HeldBoxStep() {
        if (m_heldBoxes > 0 && Below(2) == 0) {
            --m_heldBoxes;
            --m_rig.boxes.showing;
            Note("box closed");
        } else if (m_heldBoxes < 2) {
            ++m_heldBoxes;
            ++m_rig.boxes.showing;
            Note("box opened");
        }
    }

    // What a box's nested loop may deliver before the user closes it.
    void InsideBox() {
        if (m_boxDepth >= MaxBoxDepth) {
            return;
        }
        ++m_boxDepth;
        Note("  box shows");
        for (int events = Below(4); events > 0 && m_failure.isEmpty(); --events) {
            const int kind = Below(10);
            if (kind < 4) {
                m_rig.clock.now += 100 + Below(3000);
                Tick();
            } else if (kind < 7) {
                ReplyStep();
            } else if (kind < 8) {
                QueueStep();
            } else if (kind < 9) {
                ReopenStep();
            } else {
                m_rig.clock.now += Below(5000);
            }
        }
        Note("  box closes");
        --m_boxDepth;
    }

    void Tick() {
        const bool expected =
            !m_inFlight && m_model.MaySend(m_rig.clock.now, m_rig.boxes.IsShowing(), m_rig.port.busy);
        const qsizetype before = m_rig.port.writes.size();
        const qsizetype echoFrom = m_rig.log.text.size();
        const bool accepts = m_rig.port.accept;
        const int sendFailed = m_rig.boxes.sendFailed;
        Note(QStringLiteral("tick at %1%2").arg(m_rig.clock.now).arg(expected ? ", sends" : ""));
        m_inFlight = expected;
        const bool said = m_rig.speech.Tick().sent;
        m_inFlight = false;
        const qsizetype wrote = m_rig.port.writes.size() - before;
        if (wrote > 1) {
            return Fail(QStringLiteral("one tick wrote %1 frames").arg(wrote));
        }
        if (wrote != (expected ? 1 : 0)) {
            return Fail(expected ? QStringLiteral("the model sends, the core did not")
                                 : QStringLiteral("the core sent, the model does not"));
        }
        if (said != expected) {
            return Fail(QStringLiteral("the tick says it %1").arg(said ? "sent" : "did not send"));
        }
        if (!expected) {
            return;
        }
        const QByteArray frame = m_rig.port.writes.at(before);
        const QByteArray text = m_model.Sent(m_rig.clock.now, accepts);
        if (frame != FrameFor(text)) {
            return Fail(QStringLiteral("sent %1 instead of the oldest text's frame")
                            .arg(QString::fromLatin1(frame.left(24).toHex(' '))));
        }
        if (!m_rig.log.text.mid(echoFrom).startsWith(Echo(frame))) {
            return Fail(QStringLiteral("the frame's echo is missing from the log"));
        }
        if (m_rig.boxes.sendFailed - sendFailed != (accepts ? 0 : 1)) {
            Fail(QStringLiteral("send-failure boxes: %1 for a port that %2")
                     .arg(m_rig.boxes.sendFailed - sendFailed)
                     .arg(accepts ? "accepts" : "refuses"));
        }
    }

    void OnWrite() {
        if (m_rig.boxes.IsShowing()) {
            Fail(QStringLiteral("a frame went out while a box was open"));
        }
        if (m_rig.port.busy) {
            Fail(QStringLiteral("a frame went into a busy port's writer"));
        }
        if (m_rig.port.accept) {
            m_inWriterAt = m_rig.port.writes.size() - 1;
            m_rig.port.busy = m_holdWrites;
        }
        if (!m_writeTimes.isEmpty() && m_rig.clock.now - m_writeTimes.last() < QueueModel::PauseMs) {
            Fail(QStringLiteral("frames %1 ms apart").arg(m_rig.clock.now - m_writeTimes.last()));
        }
        m_writeTimes.append(m_rig.clock.now);
    }

    void Check() {
        if (!m_failure.isEmpty()) {
            return;
        }
        const QList<QByteArray>& table = m_rig.speech.PendingTexts();
        QList<QByteArray> waiting;
        for (const QByteArray& slot : table) {
            if (!slot.isEmpty()) {
                waiting.append(slot);
            }
        }
        if (waiting.size() > QueueModel::Capacity) {
            return Fail(QStringLiteral("%1 texts waiting").arg(waiting.size()));
        }
        if (waiting != QList<QByteArray>(m_model.waiting.cbegin(), m_model.waiting.cend())) {
            return Fail(QStringLiteral("waiting texts differ: %1 in the core, %2 in the model")
                            .arg(waiting.size())
                            .arg(m_model.waiting.size()));
        }
        for (qsizetype slot = m_rig.speech.NextSlot(); slot < table.size(); ++slot) {
            if (!table.at(slot).isEmpty()) {
                return Fail(QStringLiteral("slot %1 at or above NextSlot holds a text").arg(slot));
            }
        }
        if (m_rig.speech.GateOpen() != m_model.gateOpen) {
            return Fail(
                QStringLiteral("gate %1 in the core").arg(m_rig.speech.GateOpen() ? "open" : "closed"));
        }
        if (m_rig.speech.HoldRemainingMs() != m_model.HoldRemaining(m_rig.clock.now)) {
            return Fail(QStringLiteral("%1 ms of the hold left in the core, %2 in the model")
                            .arg(m_rig.speech.HoldRemainingMs())
                            .arg(m_model.HoldRemaining(m_rig.clock.now)));
        }
        if (m_rig.boxes.refused.size() != m_refusals) {
            return Fail(QStringLiteral("%1 refusal messages for %2 refused texts")
                            .arg(m_rig.boxes.refused.size())
                            .arg(m_refusals));
        }
        const QList<QByteArray> sent = Delivered();
        if (sent.size() > m_accepted.size() || sent != m_accepted.first(sent.size())) {
            return Fail(QStringLiteral("the frames are not the accepted texts in queueing order"));
        }
        m_rig.log.text.clear(); // each frame's echo has been checked; keep the log small
    }

    // Everything still waiting goes once the boxes are closed and the card answers "O".
    void Drain() {
        Note("drain");
        m_rig.boxes.showing -= m_heldBoxes;
        m_heldBoxes = 0;
        m_rig.boxes.whileShowing = nullptr;
        m_holdWrites = false;
        m_rig.port.busy = false;
        m_rig.port.accept = true;
        // The open button, if it was never pressed or a lost line's close left the queue waiting for it.
        if (!m_model.opened || m_model.heldForReopen) {
            m_rig.speech.PrepareQueue();
            m_model.Reopen();
        }
        for (int round = 0; round <= QueueModel::Capacity && m_failure.isEmpty(); ++round) {
            m_rig.speech.ReceiveData("O", 1);
            m_model.Receive("O");
            m_rig.clock.now += QueueModel::PauseMs;
            Tick();
            Check();
        }
        if (m_failure.isEmpty() && Delivered().size() != m_accepted.size()) {
            Fail(QStringLiteral("%1 of %2 accepted texts went out")
                     .arg(Delivered().size())
                     .arg(m_accepted.size()));
        }
        // At the end the held frame is lost, and said so unless quietly.
        m_holdWrites = true;
        m_rig.port.busy = m_model.inWriter.has_value();
        Discard(false);
    }

    // The texts of the frames written, less those a close cut and the queue took again: what the card
    // got, with each text it did not get because of a refusal or a cut at the end once in its place.
    [[nodiscard]] QList<QByteArray> Delivered() const {
        QList<QByteArray> texts;
        const QList<QByteArray> written = m_rig.SentTexts();
        for (qsizetype i = 0; i < written.size(); ++i) {
            if (!m_resent.contains(i)) {
                texts.append(written.at(i));
            }
        }
        return texts;
    }

    Text MakeText() {
        const int kind = Below(40);
        if (kind < 2) {
            return {};
        }
        if (kind < 4) {
            Text text = Ordinary(1 + Below(20));
            const auto& [character, code] = Unencodable.at(Below(int(Unencodable.size())));
            text.text.insert(Below(int(text.text.size()) + 1), character);
            text.encodable = false;
            text.mustName = character;
            return text;
        }
        if (kind < 5) {
            return Large(Frame::MaxTextBytes + 1 + Below(40));
        }
        if (kind < 6) {
            return Large(Frame::MaxTextBytes - Below(2));
        }
        if (kind < 8) {
            return Ordinary(100 + Below(2000));
        }
        return Ordinary(1 + Below(30));
    }

    // A numbered text, so that every text queued is different.
    Text Ordinary(int glyphs) {
        const QString number = QString::number(++m_texts) + QLatin1Char(':');
        Text text;
        text.text = number;
        text.bytes = number.toLatin1();
        const QList<Glyph>& table = Glyphs();
        for (int i = 0; i < glyphs; ++i) {
            const Glyph& glyph = table.at(Below(int(table.size())));
            text.text += glyph.text;
            text.bytes += glyph.bytes;
        }
        return text;
    }

    // About bytes long, Chinese and ASCII mixed so both the character and the byte count matter.
    Text Large(qsizetype bytes) {
        Text text = Ordinary(0);
        const qsizetype chinese = (bytes - text.bytes.size()) / 2 - Below(3);
        text.text += QString(chinese, u'的');
        text.bytes += QByteArray::fromHex("B5C4").repeated(chinese);
        const qsizetype ascii = bytes - text.bytes.size();
        text.text += QString(ascii, u'x');
        text.bytes += QByteArray(ascii, 'x');
        return text;
    }

    int Below(int bound) { return int(m_random.bounded(quint32(bound))); }
    int Pick(std::initializer_list<int> choices) { return *(choices.begin() + Below(int(choices.size()))); }

    void Note(const QString& what) {
        m_trace.append(QStringLiteral("%1: %2").arg(m_step).arg(what));
        if (m_trace.size() > 25) {
            m_trace.removeFirst();
        }
    }
    void Note(const char* what) { Note(QString::fromLatin1(what)); }

    void Fail(const QString& what) {
        if (m_failure.isEmpty()) {
            m_failure = QStringLiteral("step %1: %2").arg(m_step).arg(what);
        }
    }

    QRandomGenerator m_random;
    SpeechRig m_rig;
    QueueModel m_model;
    QList<QByteArray> m_accepted; // every text the core took, in queueing order
    QList<qint64> m_writeTimes;
    bool m_holdWrites = false;
    qsizetype m_inWriterAt = -1; // the write the port took last
    QSet<qsizetype> m_resent;    // writes a close cut whose text was queued again
    qsizetype m_refusals = 0;
    int m_heldBoxes = 0;
    int m_boxDepth = 0;
    bool m_inFlight = false;
    int m_queueWeight = 12;
    int m_texts = 0;
    int m_step = 0;
    QStringList m_trace;
    QString m_failure;
};

} // namespace

class TestSpeechModel : public QObject {
    Q_OBJECT

private slots:
    void matchesModel_data();
    void matchesModel();
};

void TestSpeechModel::matchesModel_data() {
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed :
         {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 42u, 1000u, 65535u, 2024u, 31337u, 4000000000u}) {
        QTest::addRow("seed %u", seed) << seed;
    }
    bool replay = false;
    const quint32 chosen = qEnvironmentVariable("SPEECHCARD_MODEL_SEED").toUInt(&replay);
    const quint32 seed = replay ? chosen : QRandomGenerator::system()->generate();
    qInfo("model seed %u%s", seed,
          replay ? " (from SPEECHCARD_MODEL_SEED)" : ", replay with SPEECHCARD_MODEL_SEED");
    QTest::addRow("seed %u", seed) << seed;
}

void TestSpeechModel::matchesModel() {
    QFETCH(quint32, seed);
    const QString failure = ModelRun(seed).Run();
    // The last line replays the run as it stands: paste it into a shell in the build folder.
    QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("seed %1, %2\nreplay: SPEECHCARD_MODEL_SEED=%1 %3 "
                                                          "matchesModel:\"seed %1\"")
                                               .arg(seed)
                                               .arg(failure, QCoreApplication::applicationFilePath())));
}

QTEST_GUILESS_MAIN(TestSpeechModel)
#include "tst_speechmodel.moc"
