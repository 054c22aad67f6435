#pragma once

#include "cardline.h"
#include "commserror.h"
#include "iclock.h"
#include "linetrace.h"
#include "listener.h"
#include "noboxes.h"
#include "pacing.h"
#include "speechoutput.h"
#include "tcomm.h"
#include "textcheck.h"
#include "textresult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// --listen: an audio source heard while each text is spoken.
struct ListenSettings {
    QString source; // empty: the default source
    double thresholdDbfs = -40;
    qint64 minVoicedMs = 200;
};

struct RunSettings {
    QString port;                    // as the window's port box takes it: com3, ttyUSB0 or a path
    std::optional<qint64> timeoutMs; // for every text; otherwise BaseTimeoutMs + TimeoutMsPerByte a byte
    bool keepGoing = false;
    int repeat = 1;
    std::optional<ListenSettings> listen;
};

struct RunText {
    QString text;
    CheckedText checked;
    std::optional<qint64> cutAfterBytes; // see TextResult
};

// One run of texts through the speech output, onto a card at the far end of the port.
//
// The speech output decides every send exactly as in the window (the tick, the one-second hold, the "O"
// gate); the run only hands it the texts one at a time, the next when the last has ended, so that every
// reply belongs to one text and each text gets its own outcome.
class CardRun : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 BaseTimeoutMs = 60000;
    static constexpr qint64 TimeoutMsPerByte = 300;
    static constexpr int ReopenEveryMs = 1000;

    // clock times the texts and paces the sends; it must outlive this.
    CardRun(const RunSettings& settings, const QList<RunText>& texts, const IClock& clock,
            QObject* parent = nullptr);

    // Opens the port with the card's line settings, as the window's open button does: why it cannot, or
    // nothing once it is open.
    [[nodiscard]] std::optional<ECommsError> Open();
    // With listening asked for: opens the audio source, before Open so that a source that cannot be
    // opened stops the run before anything reaches the card. Why it cannot, or nothing once it listens.
    [[nodiscard]] std::optional<AudioError> StartListening();
    // Writes the line's events to path ("-": standard error) from now on; false, with error set, when it
    // cannot be opened. Before Open, so the opening is on it.
    [[nodiscard]] bool StartTrace(const QString& path, QString* error) { return m_trace.Start(path, error); }
    // Sends every text of every round; every text ends with TextEnded, the run with Finished.
    void Start();
    // No new frame from now on: the text in flight ends interrupted, the rest of its round not sent.
    void Interrupt(int signalNumber);
    // As Interrupt, for another card's failure; note says why in each text's reason.
    void Halt(const QString& note);
    // For a port that could not be opened: every text of the first round ends not sent (or refused),
    // with the reason, and the run finishes at once.
    void Abandon(const QString& reason);

    // The listening, once StartListening succeeded; otherwise null.
    [[nodiscard]] Listener* Listening() { return m_listener.get(); }
    // The port as given.
    [[nodiscard]] QString Port() const { return m_settings.port; }
    [[nodiscard]] const IClock& Clock() const { return m_clock; }

signals:
    void TextEnded(const TextResult& result);
    void Finished(const RunSummary& summary);

private:
    enum class Stage {
        Idle,   // no text in the core
        Queued, // the current text waits in the core for its tick
        Sent,   // its frame went; waiting for the "O"
    };

    [[nodiscard]] std::optional<ECommsError> OpenPort();
    [[nodiscard]] qint64 TimeoutFor(const RunText& text) const;
    [[nodiscard]] TextResult NewResult(int position) const;
    // Queues the next text that can be sent, reporting refused ones on the way; at the end, finishes.
    void Feed();
    void OnSent(const std::optional<SendFailure>& failure);
    void OnReceiveData(QObject* sender, const char* buffer, quint16 length);
    void OnTimeout();
    void OnGateWaitOver();
    void OnLineFailed(const QString& message);
    void OnOutputDiscarded(qint64 bytes);
    // Closes the port; how many bytes of the frame in flight the close threw away.
    [[nodiscard]] qint64 CloseLine();
    // The current text's frame never left whole: not sent, with how much stayed behind.
    void EndUnsent(qint64 unsentBytes);
    // After the port was closed on purpose, with --keep-going: the next text goes on a port opened again.
    void Reopen();
    void LineDown();
    void TryReopen();
    void EndCurrent(Outcome outcome);
    // The levels heard from the text's first reply to msAgo before now, on the current text.
    void EndListening(qint64 msAgo = 0);
    void Report(const TextResult& result);
    void Stop(StopReason reason);

    const RunSettings m_settings;
    const QList<RunText> m_texts;
    const int m_total; // texts times rounds

    const IClock& m_clock;
    LineTrace m_trace;
    TComm m_comm;
    // No box is ever shown: the core's answers say what a box would. The report gives the bytes and the
    // text, the trace the frames themselves: the frames' hex echo goes nowhere.
    NoBoxes m_boxes;
    NoLog m_log;
    CardLine m_line{m_comm, m_trace, m_clock, m_log, m_boxes};
    SpeechOutput& m_speech = m_line.Speech();
    QTimer m_rhythm;
    Pacing m_ticks{m_speech, m_rhythm};
    QTimer m_timeout;  // the current text's "O"
    QTimer m_gateWait; // after a time-out: the gate must open within another time-out
    QTimer m_reopen;   // the next try to open a lost line again
    std::unique_ptr<Listener> m_listener;

    int m_next = 0; // position of the next text to take, round after round
    Stage m_stage = Stage::Idle;
    TextResult m_current;
    qint64 m_startMs = 0;
    qint64 m_sentAtMs = 0;
    qint64 m_reopenDeadlineMs = 0;
    RunSummary m_summary;
    bool m_finished = false;
    bool m_closing = false; // inside CloseLine: a discard is the close's
    qint64 m_discardedAtClose = 0;
    QString m_stopNote; // for texts the run ends early other than by a signal
};
