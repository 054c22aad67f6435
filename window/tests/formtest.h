#pragma once

// The window tests' fixture: message boxes answered at once, a shown main window and the steps the tests
// take on it, and the base class that shows and closes the window around each test function.

#include "Unit1.h"
#include "iboxes.h"
#include "logview.h"
#include "messages.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

// Answers the message boxes at once instead of running a modal loop, and notes each one with the log's
// text as it stood when the box came up and when it went.
class AnsweringBoxes : public IBoxes {
public:
    struct Shown {
        QString kind;   // "send failed", "open failed" or "refused: <message>"
        QString reason; // the line below the fixed text, as the window words it
        QString logWhenShown;
        QString logWhenClosed;
    };

    // The log to note; set once the window exists.
    const LogView* log = nullptr;
    // Runs while a box counts as open, as the user would take time to close it.
    std::function<void(const QString& kind)> whileShowing;

    QList<Shown> shown;

    void ShowSendFailed(const SendFailure& failure) override {
        Show(QStringLiteral("send failed"), Messages::SendFailureReason(failure));
    }
    void ShowOpenFailed(const QString& reason) override { Show(QStringLiteral("open failed"), reason); }
    void ShowTextRefused(const TextRefusal& refusal) override {
        Show(QStringLiteral("refused: ") + Messages::TextRefused(refusal), {});
    }
    [[nodiscard]] bool IsShowing() const override { return m_showing; }

    [[nodiscard]] QStringList Kinds() const {
        QStringList kinds;
        for (const Shown& box : shown) {
            kinds << box.kind;
        }
        return kinds;
    }

private:
    void Show(const QString& kind, const QString& reason) {
        m_showing = true;
        Shown box{kind, reason, LogText(), {}};
        if (whileShowing) {
            whileShowing(kind);
        }
        box.logWhenClosed = LogText();
        shown << box;
        m_showing = false;
    }
    [[nodiscard]] QString LogText() const { return log != nullptr ? log->LogText() : QString(); }

    bool m_showing = false;
};

constexpr int Patience = 15000; // ms: generous, for a loaded machine under sanitizers

// Notices kept in the test, so that a window test never reaches the desktop of whoever runs it.
class KeptNotices : public INotices {
public:
    void Notify(const QString& summary, const QString& body) override { notices << summary + u'\n' + body; }
    QStringList notices;
};

// A shown main window whose boxes the test answers, and the steps the tests take on it.
// FormTest (below) mixes it into every window test and shows and closes the window around each test.
class FormFixture {
protected:
    void ShowForm() {
        m_boxes = std::make_unique<AnsweringBoxes>();
        m_form = std::make_unique<TForm1>(m_boxes.get());
        m_form->SetNotices(&m_notices);
        m_boxes->log = m_form->Memo1;
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void CloseForm() {
        m_form.reset();
        m_boxes.reset();
    }

    // Types port into the emptied port box and presses the open button; the port must open.
    void OpenOnPort(const QString& port) {
        QVERIFY(!port.isEmpty());
        const qsizetype boxesBefore = m_boxes->shown.size();
        m_form->ComboBox1->lineEdit()->clear();
        QTest::keyClicks(m_form->ComboBox1, port);
        QCOMPARE(m_form->ComboBox1->currentText(), port);
        QTest::mouseClick(m_form->Button1, Qt::LeftButton);
        // A box here says why the port did not open.
        const QString why =
            m_boxes->shown.size() > boxesBefore ? m_boxes->shown.constLast().reason : QString();
        QVERIFY2(m_boxes->shown.size() == boxesBefore, qPrintable(why));
        QVERIFY(m_form->Comm1->IsStarted());
    }

    // Opens the port of the card emulator at the far end of the line.
    template <typename Card> void OpenOn(const Card& card) { OpenOnPort(card.PortName()); }

    // Puts text into the edit box and presses the synthesise button.
    void Queue(const QString& text) {
        m_form->Edit1->setText(text);
        QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    }

    KeptNotices m_notices; // declared before the window, which points at it
    std::unique_ptr<AnsweringBoxes> m_boxes;
    std::unique_ptr<TForm1> m_form;
};

// The base of the window tests: every test function gets a freshly shown window, closed after it.
// A test class that needs more around the window declares its own init() or cleanup(), which Qt Test
// then calls instead, and calls ShowForm() or CloseForm() itself.
class FormTest : public QObject, protected FormFixture {
    Q_OBJECT
private slots:
    void init() { ShowForm(); }
    void cleanup() { CloseForm(); }
};
