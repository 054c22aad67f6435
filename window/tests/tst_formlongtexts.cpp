// Long texts through the edit box: pasted or set, a text reaches the queue whole, so one that a frame
// holds goes out whole and a longer one is refused as too long, with its real size.

#include "Unit1.h"
#include "cardfixture.h"
#include "formtest.h"
#include "frame.h"
#include "messages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

class TestFormLongTexts : public FormTest {
    Q_OBJECT
private slots:

    void longTextReachesTheQueueWhole_data();
    void longTextReachesTheQueueWhole();
    void textHoldingNulIsRefused_data();
    void textHoldingNulIsRefused();
};

void TestFormLongTexts::longTextReachesTheQueueWhole_data() {
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // its GBK bytes

    const QString chinese(40'000, u'的');
    const QByteArray chineseBytes = QByteArray::fromHex("B5C4").repeated(40'000);
    const QString letters(1'000'000, u'x');
    const QString largest(Frame::MaxTextBytes, u'y');
    for (const bool paste : {false, true}) {
        const char* const how = paste ? "pasted" : "set";
        QTest::addRow("40,000 Chinese characters (80,000 bytes), %s", how)
            << paste << chinese << chineseBytes;
        QTest::addRow("1,000,000 letters, %s", how) << paste << letters << letters.toLatin1();
        QTest::addRow("65,529 letters, the largest frame's text, %s", how)
            << paste << largest << largest.toLatin1();
    }
}

void TestFormLongTexts::longTextReachesTheQueueWhole() {
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const bool fits = bytes.size() <= Frame::MaxTextBytes;

    CardEmulator card(QuickCard());
    card.SetAutoReply(false);
    QVERIFY(card.OpenPty());
    OpenOn(card);

    if (paste) {
        QGuiApplication::clipboard()->setText(text);
        m_form->Edit1->clear();
        QTest::keySequence(m_form->Edit1, QKeySequence::Paste);
    } else {
        m_form->Edit1->setText(text);
    }
    QCOMPARE(m_form->Edit1->text().size(), text.size());
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);

    if (fits) {
        QTRY_COMPARE_WITH_TIMEOUT(card.Frames().size(), 1, Patience);
        QCOMPARE(card.Frames().at(0).text.size(), bytes.size());
        QVERIFY(card.Frames().at(0).text == bytes);
        QVERIFY(m_boxes->shown.isEmpty());
    } else {
        QCOMPARE(m_boxes->Kinds(), QStringList{QStringLiteral("refused: ") +
                                               Messages::TextTooLong(bytes.size(), Frame::MaxTextBytes)});
        QVERIFY(!m_form->Speech().HasPendingText());
    }
}

// A NUL in the edit box would put 00 inside the frame, where the card reads the end of the text: the
// box says which character it is, and nothing is queued.
void TestFormLongTexts::textHoldingNulIsRefused_data() {
    QTest::addColumn<bool>("paste");
    for (const bool paste : {false, true}) {
        QTest::addRow("%s", paste ? "pasted" : "set") << paste;
    }
}

void TestFormLongTexts::textHoldingNulIsRefused() {
    QFETCH(bool, paste);
    const QString text = QStringLiteral("你好") + QChar(u'\0') + QStringLiteral("再见");

    CardEmulator card(QuickCard());
    QVERIFY(card.OpenPty());
    OpenOn(card);
    if (paste) {
        QGuiApplication::clipboard()->setText(text);
        m_form->Edit1->clear();
        QTest::keySequence(m_form->Edit1, QKeySequence::Paste);
    } else {
        m_form->Edit1->setText(text);
    }
    if (m_form->Edit1->text() != text) {
        QSKIP("the edit box did not keep the NUL, so none can reach the queue this way");
    }
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    QCOMPARE(m_boxes->Kinds(), QStringList{QStringLiteral("refused: ") + Messages::TextHoldsNul(2)});
    QVERIFY(!m_form->Speech().HasPendingText());
    QVERIFY(card.Frames().isEmpty());
}

QTEST_MAIN(TestFormLongTexts)
#include "tst_formlongtexts.moc"
