// Opening the port from the window when it cannot be opened, and what queued texts do then.

#include "Unit1.h"
#include "formtest.h"
#include "workedexample.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString DefaultEcho = WorkedExample::Echo;

} // namespace

class TestFormOpen : public FormTest {
    Q_OBJECT
private slots:

    void untouchedPortBoxFailsWithTheOpenFailureBox();
    void queuedTextIsEchoedThenReportedAsNotSent();
    void noFrameWhileABoxIsOpen();

private:
};

void TestFormOpen::untouchedPortBoxFailsWithTheOpenFailureBox() {
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);

    QCOMPARE(m_boxes->Kinds(), QStringList{"open failed"});
    QVERIFY(!m_form->Comm1->IsStarted());
    QCOMPARE(m_form->Comm1->CommName(), QStringLiteral("选择串口"));
    // The queue is prepared all the same.
    QCOMPARE(m_form->Speech().PendingTexts().size(), SpeechOutput::SlotCount);
    QVERIFY(m_form->Speech().GateOpen());
}

void TestFormOpen::queuedTextIsEchoedThenReportedAsNotSent() {
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->shown.size(), 2, 10000);
    QCOMPARE(m_boxes->Kinds(), QStringList({"open failed", "send failed"}));
    QCOMPARE(m_boxes->shown.at(1).logWhenShown, QStringLiteral("Memo1\n") + DefaultEcho);
    QVERIFY(!m_form->Speech().HasPendingText());
}

void TestFormOpen::noFrameWhileABoxIsOpen() {
    // A text queued before the first open waits for it. The open fails and its box stands open for
    // several ticks, with the gate open and the text pending: nothing may go out meanwhile.
    QSignalSpy ticks(m_form->Timer1, &QTimer::timeout);
    m_boxes->whileShowing = [&ticks](const QString& kind) {
        if (kind == QLatin1String("open failed")) {
            const qsizetype seen = ticks.size();
            QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= seen + 5; }, 10000));
        }
    };
    m_form->Edit1->setText(QStringLiteral("a"));
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);

    QCOMPARE(m_boxes->Kinds(), QStringList{"open failed"});
    QCOMPARE(m_boxes->shown.at(0).logWhenClosed, QStringLiteral("Memo1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->shown.size(), 2, 10000);
    QCOMPARE(m_boxes->shown.at(1).kind, QStringLiteral("send failed"));
    QCOMPARE(m_boxes->shown.at(1).logWhenShown, QStringLiteral("Memo1\nFD 00 03 01 01 61 "));
}

QTEST_MAIN(TestFormOpen)
#include "tst_formopen.moc"
