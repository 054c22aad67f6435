#pragma once

#include "commserror.h"
#include "lineport.h"
#include "speechoutput.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

class IBoxes;
class IClock;
class ILog;
class LineTrace;
class TComm;

// One card's serial line as a front end drives it: the speech output and the port it writes to, the
// opening with the card's line settings and the close, and what the port reports: a reply, a lost line
// and a frame a close cut, each on the trace and handed to the speech output here, once for every
// front end. A program keeps one per card, each on its own TComm and trace.
//
// The lost line and the cut frame it hears itself. A reply the front end hands over from its own
// handler of TComm::OnReceiveData: the window's contract names that handler (Comm1ReceiveData).
class CardLine : public QObject {
    Q_OBJECT
public:
    // comm, trace, clock, log and boxes must outlive this.
    CardLine(TComm& comm, LineTrace& trace, const IClock& clock, ILog& log, IBoxes& boxes,
             QObject* parent = nullptr);

    [[nodiscard]] SpeechOutput& Speech() { return m_speech; }
    [[nodiscard]] const SpeechOutput& Speech() const { return m_speech; }
    // The port the speech output writes to.
    [[nodiscard]] LinePort& Port() { return m_port; }
    [[nodiscard]] const LinePort& Port() const { return m_port; }

    // Opens (or opens again) the port name stands for, as it is given: "com3", "ttyUSB0" or a path.
    // What is open is closed first, so only a start that really fails fails, and a line that failed can
    // be opened anew. Then the card's line settings, and speech's queue prepared whether or not the
    // start then succeeds. Answers why the port did not open, or nothing once it is open.
    [[nodiscard]] std::optional<ECommsError> Open(const QString& name);
    // Closes the port if it is started. The trace notes the close unless the line was lost: its loss
    // was the last word about it.
    void Close();

    // How the speech output handles a frame a close cuts from now on (see SpeechOutput::DiscardedAt).
    void SetDiscardHandling(SpeechOutput::DiscardedAt at) { m_discardedAt = at; }

    // The device the port's name stands for, as the trace and the notices show it.
    [[nodiscard]] QString Device() const;

    // The card's reply as TComm::OnReceiveData delivered it: onto the trace and into the speech output.
    void ReceiveData(const char* buffer, quint16 length);

signals:
    // The line was lost (the port's own words), once the trace has it.
    void LineLost(const QString& message);
    // A close threw away bytes of the frame in the writer, once the trace has it and the speech output
    // has handled it; failure is what the speech output made of it (nothing when no text's frame was
    // in the writer); at is when the cut was heard, before any box could keep the user. Comes before
    // the close returns.
    void FrameDiscarded(qint64 bytes, const std::optional<SendFailure>& failure, const QDateTime& at);

private:
    void OnLineFailed(const QString& message);
    void OnOutputDiscarded(qint64 bytes);

    TComm& m_comm;
    LineTrace& m_trace;
    LinePort m_port;
    SpeechOutput m_speech;
    SpeechOutput::DiscardedAt m_discardedAt = SpeechOutput::DiscardedAt::Running;
};
