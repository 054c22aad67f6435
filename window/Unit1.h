#pragma once

#include "completingcombobox.h"
#include "formadapters.h"
#include "logview.h"
#include "messageboxes.h"
#include "speechoutput.h"
#include "tcomm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>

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
    // Notes the card's reply.
    void Comm1ReceiveData(QObject* Sender, const char* Buffer, quint16 BufferLength);

    [[nodiscard]] const SpeechOutput& Speech() const { return m_speech; }

private:
    void SetUpParts();
    void ConnectHandlers();
    // After a tick that sent: the next tick comes when the hold after the send ends, not at a later tick.
    void ArmHoldEnd();
    void HoldEnded();

    const std::unique_ptr<MessageBoxes> m_ownBoxes;
    IBoxes& m_boxes;
    MemoLog m_log{*Memo1};
    CommPort m_port{*Comm1};
    SteadyClock m_clock;
    SpeechOutput m_speech{m_port, m_log, m_boxes, m_clock};
    QTimer* const m_holdEnd = new QTimer(this);
};
