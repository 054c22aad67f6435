#include "cardrun.h"

#include "frame.h"
#include "hearing.h"
#include "linewording.h"
#include "wording.h"

#include <algorithm>
#include <climits>

CardRun::CardRun(const RunSettings& settings, const QList<RunText>& texts, const IClock& clock,
                 QObject* parent)
    : QObject(parent), m_settings(settings), m_texts(texts),
      m_total(int(std::min<qint64>(qint64(texts.size()) * std::max(1, settings.repeat), INT_MAX))),
      m_clock(clock) {
    m_summary.rounds = std::max(1, settings.repeat);
    for (QTimer* timer : {&m_timeout, &m_gateWait, &m_reopen}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_timeout, &QTimer::timeout, this, &CardRun::OnTimeout);
    connect(&m_gateWait, &QTimer::timeout, this, &CardRun::OnGateWaitOver);
    connect(&m_reopen, &QTimer::timeout, this, &CardRun::TryReopen);
    m_rhythm.setInterval(Pacing::TickMs);
    connect(&m_rhythm, &QTimer::timeout, &m_ticks, &Pacing::Tick);
    connect(&m_ticks, &Pacing::Sent, this, &CardRun::OnSent);
    // The buffer is valid during the signal only: the call must be direct.
    connect(&m_comm, &TComm::OnReceiveData, this, &CardRun::OnReceiveData, Qt::DirectConnection);
    connect(&m_line, &CardLine::LineLost, this, &CardRun::OnLineFailed);
    // Each text has an outcome of its own and none is sent twice: a cut frame's text is never queued
    // again, and nobody answers a box.
    m_line.SetDiscardHandling(SpeechOutput::DiscardedAt::EndingQuietly);
    // Direct: the close reports before it returns (CloseLine counts on it).
    connect(
        &m_line, &CardLine::FrameDiscarded, this,
        [this](qint64 bytes, const std::optional<SendFailure>&, const QDateTime&) {
            OnOutputDiscarded(bytes);
        },
        Qt::DirectConnection);
}

std::optional<ECommsError> CardRun::Open() {
    auto error = OpenPort();
    m_startMs = m_clock.NowMs();
    return error;
}

std::optional<AudioError> CardRun::StartListening() {
    if (!m_settings.listen) {
        return std::nullopt;
    }
    auto listener = std::make_unique<Listener>(m_settings.listen->thresholdDbfs);
    try {
        listener->Start(m_settings.listen->source);
    } catch (const AudioError& error) {
        return error;
    }
    m_listener = std::move(listener);
    return std::nullopt;
}

std::optional<ECommsError> CardRun::OpenPort() {
    // As the window's open button: the queue is prepared (gate open) whether or not the start succeeds.
    return m_line.Open(m_settings.port);
}

void CardRun::Start() {
    Feed();
    if (!m_finished) {
        m_ticks.Start();
    }
}

void CardRun::Interrupt(int signalNumber) {
    if (m_finished) {
        return;
    }
    m_summary.signalNumber = signalNumber;
    m_current.signalNumber = signalNumber;
    Stop(StopReason::Signal);
}

void CardRun::Halt(const QString& note) {
    if (m_finished) {
        return;
    }
    m_stopNote = note;
    m_current.stopNote = note;
    Stop(StopReason::FailFast);
}

void CardRun::Abandon(const QString& reason) {
    if (m_finished) {
        return;
    }
    m_summary.stopMessage = reason;
    m_stopNote = QStringLiteral("the port could not be opened: %1").arg(reason);
    // Stop reports the rest of a round begun; here none has begun, and the first is the one reported.
    const int first = int(std::min<qint64>(m_texts.size(), m_total));
    while (m_next < first) {
        TextResult result = NewResult(m_next);
        ++m_next;
        result.outcome = result.refusal ? Outcome::Refused : Outcome::NotSent;
        result.stopNote = m_stopNote;
        Report(result);
    }
    m_summary.roundsStarted = 1;
    Stop(StopReason::OpenFailed);
}

qint64 CardRun::TimeoutFor(const RunText& text) const {
    if (m_settings.timeoutMs) {
        return *m_settings.timeoutMs;
    }
    return BaseTimeoutMs + TimeoutMsPerByte * text.checked.bytes.size();
}

TextResult CardRun::NewResult(int position) const {
    const RunText& text = m_texts.at(position % m_texts.size());
    TextResult result;
    result.number = position + 1;
    result.round = position / int(m_texts.size()) + 1;
    result.index = position % int(m_texts.size()) + 1;
    result.text = text.text;
    result.bytes = text.checked.bytes;
    result.refusal = text.checked.refusal;
    result.cutAfterBytes = text.cutAfterBytes;
    result.timeoutMs = TimeoutFor(text);
    return result;
}

void CardRun::Feed() {
    while (!m_finished && m_stage == Stage::Idle && m_next < m_total) {
        TextResult result = NewResult(m_next);
        ++m_next;
        m_summary.roundsStarted = result.round;
        if (result.refusal) {
            result.outcome = Outcome::Refused;
            m_trace.TextRefused(LineWording::TextRefused(*result.refusal));
            Report(result);
            continue;
        }
        const SpeechOutput::Queuing queued = m_speech.QueueText(result.text);
        if (queued.result != SpeechOutput::QueueResult::Queued) {
            // The check said it can be sent; should the core still refuse it, its word stands.
            result.refusal = queued.refusal;
            result.outcome = Outcome::Refused;
            Report(result);
            continue;
        }
        m_current = result;
        m_stage = Stage::Queued;
        return;
    }
    if (!m_finished && m_stage == Stage::Idle) {
        Stop(StopReason::Finished);
    }
}

void CardRun::OnSent(const std::optional<SendFailure>& failure) {
    if (m_finished || m_stage != Stage::Queued) {
        return;
    }
    m_stage = Stage::Sent;
    m_sentAtMs = m_line.Port().LastWriteMs();
    m_current.sentMs = m_sentAtMs - m_startMs;
    m_gateWait.stop();
    if (failure) {
        m_current.sendFailure = failure;
        EndCurrent(Outcome::LineLost);
        LineDown();
        return;
    }
    m_timeout.start(int(std::min<qint64>(m_current.timeoutMs, INT_MAX)));
}

void CardRun::OnReceiveData(QObject* sender, const char* buffer, quint16 length) {
    Q_UNUSED(sender);
    m_line.ReceiveData(buffer, length);
    if (m_finished || m_stage != Stage::Sent || length == 0) {
        return;
    }
    const qint64 after = m_clock.NowMs() - m_sentAtMs;
    m_current.AddReply(after, QByteArrayView(buffer, length));
    if (!m_current.firstReplyMs) {
        m_current.firstReplyMs = after;
        // The card has the text: what it says comes from the reply on. The line tells of a reply once it
        // has been quiet for its read interval after it.
        if (m_listener) {
            m_listener->BeginWindow(m_comm.ReadIntervalTimeout());
        }
    }
    if (m_speech.GateOpen()) {
        m_current.doneMs = after;
        EndListening(m_comm.ReadIntervalTimeout());
        EndCurrent(Hearing::Judge(m_current.heard));
        Feed();
    }
}

void CardRun::OnTimeout() {
    if (m_finished || m_stage != Stage::Sent) {
        return;
    }
    // A frame still in the writer after a whole time-out is held (XOFF): the close throws it away, and
    // the text never reached the card. A run that stops closes anyway; one that goes on opens again.
    const bool close = !m_settings.keepGoing || m_comm.IsWriting();
    const qint64 unsent = close ? CloseLine() : 0;
    if (unsent > 0) {
        EndUnsent(unsent);
    } else {
        EndCurrent(Outcome::Timeout);
    }
    if (!m_settings.keepGoing) {
        Stop(StopReason::Timeout);
        return;
    }
    if (close) {
        Reopen();
        return;
    }
    Feed();
    if (m_stage == Stage::Queued) {
        // The core sends once the gate opens; a card that said "A" and never "O" keeps it shut. The
        // second time-out counts from the end of the hold, during which nothing goes anyway.
        m_gateWait.start(int(std::min<qint64>(m_speech.HoldRemainingMs() + m_current.timeoutMs, INT_MAX)));
    }
}

void CardRun::OnGateWaitOver() {
    if (!m_finished && m_stage == Stage::Queued) {
        Stop(StopReason::NoDone);
    }
}

void CardRun::OnLineFailed(const QString& message) {
    if (m_finished) {
        return;
    }
    const QString lost = message.isEmpty() ? QStringLiteral("the line was lost")
                                           : QStringLiteral("the line was lost (%1)").arg(message);
    if (m_stage == Stage::Sent) {
        m_current.lineMessage = message;
        m_summary.stopMessage = lost;
        EndCurrent(Outcome::LineLost);
    } else {
        // No text carries it: the run's end says it, and the texts it leaves unsent.
        m_summary.stopMessage = lost + QStringLiteral(" while the card was idle, between texts");
        m_stopNote = QStringLiteral("not sent: %1").arg(m_summary.stopMessage);
        m_current.stopNote = m_stopNote;
    }
    LineDown();
}

void CardRun::OnOutputDiscarded(qint64 bytes) {
    if (m_closing) {
        m_discardedAtClose += bytes;
        return;
    }
    // A close threw away part of the frame in flight: it never reached the card whole.
    if (m_finished || m_stage != Stage::Sent) {
        return;
    }
    SendFailure failure;
    failure.kind = SendFailure::Kind::Discarded;
    failure.text = m_current.bytes;
    failure.frameBytes = m_current.bytes.size() + Frame::Overhead;
    failure.unsentBytes = bytes;
    m_current.sendFailure = failure;
    EndCurrent(Outcome::LineLost);
    LineDown();
}

qint64 CardRun::CloseLine() {
    // The close reports what it threw away before it returns.
    m_discardedAtClose = 0;
    m_closing = true;
    m_line.Close();
    m_closing = false;
    return m_discardedAtClose;
}

void CardRun::EndUnsent(qint64 unsentBytes) {
    SendFailure failure;
    failure.kind = SendFailure::Kind::Discarded;
    failure.resend = SendFailure::Resend::ProgramEnds;
    failure.text = m_current.bytes;
    failure.frameBytes = m_current.bytes.size() + Frame::Overhead;
    failure.unsentBytes = std::min(unsentBytes, failure.frameBytes);
    m_current.sendFailure = failure;
    m_current.sentMs.reset();
    EndCurrent(Outcome::NotSent);
}

void CardRun::Reopen() {
    m_ticks.Stop();
    m_gateWait.stop();
    // Nothing left to send: no reason to open the line again.
    Feed();
    if (m_finished) {
        return;
    }
    m_reopenDeadlineMs = m_clock.NowMs() + m_settings.timeoutMs.value_or(BaseTimeoutMs);
    TryReopen();
}

void CardRun::LineDown() {
    // Nothing is ticked into a port that is down.
    m_ticks.Stop();
    m_gateWait.stop();
    if (!m_settings.keepGoing) {
        Stop(StopReason::LineLost);
        return;
    }
    Reopen();
}

void CardRun::TryReopen() {
    if (m_finished) {
        return;
    }
    const auto error = OpenPort();
    if (!error) {
        m_ticks.Start();
        return;
    }
    if (m_clock.NowMs() >= m_reopenDeadlineMs) {
        m_summary.stopMessage = LineWording::OpenFailureReason(*error);
        Stop(StopReason::ReopenFailed);
        return;
    }
    m_reopen.start(ReopenEveryMs);
}

void CardRun::EndListening(qint64 msAgo) {
    if (!m_listener || !m_listener->IsWindowOpen()) {
        return;
    }
    Heard heard;
    heard.levels = m_listener->EndWindow(msAgo);
    heard.thresholdDbfs = m_settings.listen->thresholdDbfs;
    heard.minVoicedMs = m_settings.listen->minVoicedMs;
    heard.failure = m_listener->Failure().value_or(QString());
    m_current.heard = heard;
}

void CardRun::EndCurrent(Outcome outcome) {
    // A text that ends otherwise still says what was heard up to then.
    EndListening();
    m_timeout.stop();
    m_current.outcome = outcome;
    m_stage = Stage::Idle;
    Report(m_current);
}

void CardRun::Report(const TextResult& result) {
    m_summary.Count(result);
    emit TextEnded(result);
}

void CardRun::Stop(StopReason reason) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_ticks.Stop();
    for (QTimer* timer : {&m_timeout, &m_gateWait, &m_reopen}) {
        timer->stop();
    }
    if (m_stage == Stage::Sent) {
        // A frame the close throws away never reached the card: not sent, rather than interrupted.
        if (const qint64 unsent = CloseLine(); unsent > 0) {
            EndUnsent(unsent);
        } else {
            EndCurrent(Outcome::Interrupted);
        }
    } else if (m_stage == Stage::Queued) {
        EndCurrent(Outcome::NotSent);
    }
    // The rest of the round in progress; later rounds never began.
    while (m_next < m_total && m_next % m_texts.size() != 0) {
        TextResult result = NewResult(m_next);
        ++m_next;
        result.outcome = result.refusal ? Outcome::Refused : Outcome::NotSent;
        result.stopNote = m_stopNote;
        Report(result);
    }
    m_summary.stopped = reason;
    m_summary.elapsedMs = m_clock.NowMs() - m_startMs;
    // A frame still in the writer here belongs to a text already reported (a time-out, --keep-going).
    const qint64 unsent = CloseLine();
    Q_UNUSED(unsent);
    emit Finished(m_summary);
}
