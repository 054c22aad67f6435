#pragma once

#include "cardline.h"
#include "completingcombobox.h"
#include "desktopnotices.h"
#include "formadapters.h"
#include "linetrace.h"
#include "logview.h"
#include "messageboxes.h"
#include "pacing.h"
#include "portlist.h"
#include "reopenwatch.h"
#include "returnpressesbutton.h"
#include "speechoutput.h"
#include "steadyclock.h"
#include "tcomm.h"
#include "tracingboxes.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

// The program's one window: the text to speak, the byte log, the port choice and the two buttons.
// It owns the serial port component and the timer, and hands their events to the speech output.
// Parts sit at fixed places with no layout; resizing the window moves and resizes none of them.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // boxes answers the message boxes (the tests give their own); nullptr shows real ones over this window.
    explicit TForm1(IBoxes* boxes = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The parts, declared in their creation order, which is also their tab order.
    QLineEdit* const Edit1 = new QLineEdit(this);
    LogView* const Memo1 = new LogView(this);
    QPushButton* const Button2 = new QPushButton(this);
    CompletingComboBox* const ComboBox1 = new CompletingComboBox(this);
    QPushButton* const Button1 = new QPushButton(this);
    TComm* const Comm1 = new TComm(this);
    QTimer* const Timer1 = new QTimer(this);

    // Opens (or opens again) the port named in ComboBox1 with the card's line settings.
    void Button1Click();
    // Queues Edit1's text.
    void Button2Click();
    // Sends at most one queued text; nothing while a message box is open.
    void Timer1Timer();
    // Notes the card's reply: the card line puts it on the trace and into the speech output.
    void Comm1ReceiveData(QObject* Sender, const char* Buffer, quint16 BufferLength);
    // The line was lost (the card line has traced it): says at once, on standard error and in a desktop
    // notice, that it was lost and why; with reopening on, starts watching for the device to come back.
    void Comm1LineFailed(const QString& message);
    // A close threw away bytes of the frame in the writer, and the card line had the speech output
    // handle it (it reports, and while the program goes on queues the text again): a line goes to
    // standard error with the time of the cut.
    void Comm1OutputDiscarded(qint64 bytes, const std::optional<SendFailure>& failure, const QDateTime& at);

    // Closes the window as on a signal to end: as closing it by hand, but with no box, so nothing waits
    // for a user; a frame cut by the close is reported on standard error (and in the trace) only.
    void EndOnSignal();

    // Where the notices go: the desktop's notification service unless given others (nullptr: back to it).
    void SetNotices(INotices* notices) { m_notices = notices != nullptr ? notices : &m_desktopNotices; }
    // On (speechcard --reopen): a lost device that comes back is opened again as the open button would.
    void SetReopen(bool on) { m_reopen = on; }

    [[nodiscard]] const SpeechOutput& Speech() const { return m_speech; }
    // The trace of the line: off until started (speechcard --trace FILE).
    [[nodiscard]] LineTrace& Trace() { return m_trace; }
    // The found ports in ComboBox1, after com1..com13.
    [[nodiscard]] PortList& Ports() { return m_ports; }

protected:
    // The program ends with its window: nothing more is sent, and the port is closed while the speech
    // output can still say which text a held frame carried (its box comes before the window goes).
    void closeEvent(QCloseEvent* event) override;
    // The first paint is the start's end: what the first sight needs not waits until after it.
    void paintEvent(QPaintEvent* event) override;

private:
    void SetUpParts();
    // What the start leaves until the window is on the screen: the found ports and the list's tooltips.
    void AfterFirstPaint();
    void ConnectHandlers();
    // Stops the timers and the port for good; at says how a frame the close cuts is handled.
    void EndOutput(SpeechOutput::DiscardedAt at);

    // The lost device is back as name: opened again as the open button does, once no box is open.
    void DeviceBack(const QString& name);

    // The device the port box's text names, as the trace and the notices show it.
    [[nodiscard]] QString DeviceName() const;

    const std::unique_ptr<MessageBoxes> m_ownBoxes;
    IBoxes& m_boxes;
    LineTrace m_trace;
    TracingBoxes m_tracingBoxes{m_boxes, m_trace};
    MemoLog m_log{*Memo1};
    SteadyClock m_clock;
    CardLine m_line{*Comm1, m_trace, m_clock, m_log, m_tracingBoxes};
    SpeechOutput& m_speech = m_line.Speech();
    // Timer1 is the rhythm; after a tick that sent, the next comes when the hold ends.
    Pacing m_pacing{m_speech, *Timer1};
    SpeechOutput::DiscardedAt m_discardedAt = SpeechOutput::DiscardedAt::Running;
    bool m_unsentReported = false; // the end's line about texts that never went out is said
    PortList m_ports{*ComboBox1, 13};
    ReturnPressesButton m_returnPresses;
    DesktopNotices m_desktopNotices;
    INotices* m_notices = &m_desktopNotices;
    bool m_painted = false; // the first paint is done
    bool m_reopen = false;
    ReopenWatch* const m_reopenWatch = new ReopenWatch(this);
    QString m_lostDevice;      // the device of the line that was lost, while it is watched for
    QStringList m_stableNames; // the opened device's stable names, noted at the open when reopening
};
