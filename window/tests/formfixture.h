#pragma once

#include "Unit1.h"
#include "answeringboxes.h"

#include <QTest>

#include <memory>

constexpr int Patience = 15000; // ms: generous, for a loaded machine under sanitizers

// Notices kept in the test, so that a window test never reaches the desktop of whoever runs it.
class KeptNotices : public INotices {
public:
    void Notify(const QString& summary, const QString& body) override { notices << summary + u'\n' + body; }
    QStringList notices;
};

// A shown main window whose boxes the test answers, and the steps the tests take on it.
// FormTest (formtest.h) mixes it into every window test and shows and closes the window around each test.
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
