#pragma once

#include "cardframe.h"
#include "cardoptions.h"
#include "frameparser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <termios.h>

class QSocketNotifier;
class QTimer;

// The speech card at the far end of a serial line: takes frames, answers, speaks for a while, and plays
// the faults of its options.
//
// It lives on one thread (the one it was created on, or the one it was moved to with moveToThread;
// it then must have no parent). Every public function may be called from any thread: commands are
// queued to the emulator's thread in call order, and queries (Open*, PortName, Frames, ...) wait there
// for their answer, so the emulator's thread must be running its event loop and must not be the one
// blocked in the call. Signals come on the emulator's thread. Destroy it on its own thread, e.g. with
// QThread::finished -> deleteLater.
class CardEmulator : public QObject {
    Q_OBJECT
public:
    // A text takes at least this long to speak, whatever CardOptions::msPerByte says, so "O" never
    // follows its "A" sooner: a card takes time to speak, and a program that reads "A" and "O" in one
    // piece would wait for an "O" of its own for ever.
    static constexpr int MinSpeakMs = 150;
    // Frames() and Rejections() keep the newest records up to this many, and up to this many bytes (raw,
    // text and reason together; the newest record is kept whatever its size), so that a line full of
    // garbage does not fill the memory.
    static constexpr qsizetype HistoryLength = 1000;
    static constexpr qsizetype HistoryBytes = 4 * 1024 * 1024;
    // Bytes to the program the line has not taken yet are kept up to this many (or one write's worth);
    // beyond, they are lost as on a line nobody reads.
    static constexpr qsizetype OutputBacklog = 256 * 1024;

    explicit CardEmulator(const CardOptions& options, QObject* parent = nullptr);
    ~CardEmulator() override;

    // Creates a pseudo-terminal pair and keeps its master side; the program opens PortName().
    // The program may close and open its side again as often as it likes.
    [[nodiscard]] bool OpenPty();
    // Takes over fd (a serial device, or one end of a virtual pair) and, when it is a terminal, gives it
    // the card's line settings: 9600 baud, 8N1, XON/XOFF. On failure fd stays the caller's. When the card
    // lets go of it (Hangup, or the emulator's end) it gives the terminal back its settings and file flags
    // as it found them, then closes it.
    [[nodiscard]] bool Attach(int fd);
    // The pseudo-terminal's slave path (/dev/pts/N), or the attached terminal's name; empty otherwise.
    [[nodiscard]] QString PortName() const;
    // True from a successful OpenPty or Attach until Hangup.
    [[nodiscard]] bool IsOpen() const;
    // True while the program's side of the line is open, as far as the card can tell.
    [[nodiscard]] bool PeerPresent() const;

    // Writes bytes to the line now. While the program's side is closed they are dropped.
    void Send(const QByteArray& bytes);
    // Closes the card's end now: to the program the line vanishes. Speaking and timers stop. On a
    // pseudo-terminal the hang-up also drops whatever the program has not read yet.
    void Hangup();
    // With CardOptions::waitForVoice: the voice of the text being spoken (SpeakingStarted) has ended, so
    // it is done once its speaking time is over too. A card says it has spoken when it has.
    void VoiceDone();
    // Off: no ack, done or bad replies; frames are still taken, recorded and spoken. On by default.
    void SetAutoReply(bool on);

    // The newest records (see HistoryLength and HistoryBytes), in order of arrival.
    [[nodiscard]] QList<CardFrame> Frames() const;
    [[nodiscard]] QList<CardRejection> Rejections() const;
    // How many came in all, kept or not.
    [[nodiscard]] qint64 FrameCount() const;
    [[nodiscard]] qint64 RejectionCount() const;

signals:
    void FrameReceived(const CardFrame& frame);
    void FrameRejected(const CardRejection& rejection);
    void SpeakingStarted(const CardFrame& frame);
    void SpeakingFinished(const CardFrame& frame);
    // Bytes written on purpose: replies, Send, XON and XOFF (not the garbage).
    void Sent(const QByteArray& bytes);
    // The program's side opened or closed (pseudo-terminal), or the attached line was lost.
    void PeerChanged(bool present);
    // The card's end was closed by Hangup or by the hang-up option.
    void HungUp();
    // A program that ended without closing its side (killed) left the pseudo-terminal exclusive, which
    // only a privileged user can undo: a new pair took the card's place, under the name to.
    void LineMoved(const QString& from, const QString& to);

private:
    template <typename F> void Post(F&& f);
    template <typename R, typename F> R Ask(F&& f) const;

    bool DoOpenPty();
    bool DoAttach(int fd);
    void StartLine(int fd, bool isPty);
    void DoSend(const QByteArray& bytes);
    void DoHangup();
    void ReleaseLine();

    void ReadLine();
    void Take(QByteArrayView bytes);
    void Handle(const QList<FrameParser::Item>& items);
    void OnFrame(const CardFrame& frame);
    void OnRejection(const CardRejection& rejection);
    void SpeakNext();
    void FinishSpeaking();
    void SetPeerPresent(bool present);
    [[nodiscard]] bool AutoReplies() const { return m_autoReply && !m_options.silent; }
    // Once the program's side of a pseudo-terminal has closed: the exclusive use it may have left behind
    // is undone, so that the next program can open the line.
    void GiveLineBack();
    void Write(const QByteArray& bytes, bool announce);
    void Flush();
    void SendGarbage();

    const CardOptions m_options;
    bool m_autoReply = true;

    int m_fd = -1;
    QString m_portName;
    bool m_peerPresent = false;
    bool m_isPty = false;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_out;                   // bytes the line would not take yet
    std::optional<termios> m_savedLine; // an attached terminal's settings as the card found them
    int m_savedFileFlags = -1;

    QTimer* const m_probeTimer;      // looks for the program's side while it is closed
    QTimer* const m_speakTimer;      // the text being spoken
    QTimer* const m_xonTimer;        // XON after XOFF
    QTimer* const m_garbageTimer;    // noise on the line
    QTimer* const m_incompleteTimer; // a frame that stopped in the middle

    FrameParser m_parser;
    QList<CardFrame> m_frames;
    QList<CardRejection> m_rejections;
    qsizetype m_frameBytes = 0;
    qsizetype m_rejectionBytes = 0;
    qint64 m_frameCount = 0;
    qint64 m_rejectionCount = 0;
    QList<CardFrame> m_toSpeak;
    CardFrame m_speaking;
    bool m_isSpeaking = false;
    bool m_speakTimeOver = false; // the text's speaking time has passed
    bool m_voiceDone = false;     // its voice has ended (waitForVoice)

    QElapsedTimer m_garbageClock;
    double m_garbageOwed = 0;
};
