// The keyboard and screen readers on the real window: Return or Enter on a focused button presses it,
// Return elsewhere does nothing new, and every part has a Chinese accessible name and description.

#include "Unit1.h"
#include "formtest.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

// Sends synthetic key events to the form's widgets and then checks the button signals, the
// recorded message boxes, the speech queue and the widgets' texts. Qt Test runs each "_data" slot
// first and calls the slot of the same name once for each row it adds. Rows name widgets by object
// name, which Part resolves and Focus prepares for typing. The accessibility rows send no keys and
// ask Qt's accessibility layer instead.
class TestFormKeys : public FormTest {
    Q_OBJECT
private slots:

    void returnOrEnterPressesAFocusedButton_data();
    void returnOrEnterPressesAFocusedButton();
    void heldReturnPressesOnce();
    void returnElsewhereDoesNothingNew_data();
    void returnElsewhereDoesNothingNew();
    void partsHaveAccessibleNamesAndDescriptions_data();
    void partsHaveAccessibleNamesAndDescriptions();

private:
    // Yields null when no direct child of the form has the name, so a part moved into a container
    // widget would no longer be found.
    [[nodiscard]] QWidget* Part(const QString& name) const {
        return m_form->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    }
    // QApplication::focusWidget() reports nothing while the window is inactive, so activation
    // comes first. The last check polls, since focus may arrive only through the event loop.
    void Focus(QWidget* part) {
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        part->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), part);
    }
};

void TestFormKeys::returnOrEnterPressesAFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("Return on the open button") << "Button1" << int(Qt::Key_Return) << int(Qt::NoModifier);
    // Enter is the keypad's key, which Qt reports with KeypadModifier.
    QTest::newRow("Enter on the open button") << "Button1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Return on the synthesise button")
        << "Button2" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Enter on the synthesise button")
        << "Button2" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void TestFormKeys::returnOrEnterPressesAFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    // The cast gives null both for a missing part and for one that is no push button, so one check
    // covers both.
    auto* const part = qobject_cast<QPushButton*>(Part(button));
    QVERIFY(part != nullptr);
    Focus(part);
    QSignalSpy clicked(part, &QPushButton::clicked);
    QTest::keyClick(part, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Exactly one: a key handled by both the button and the form would count two.
    QCOMPARE(clicked.size(), 1);
    if (part == m_form->Button1) {
        // The untouched port box opens nothing: the press shows as the open-failure box.
        QCOMPARE(m_boxes->Kinds(), QStringList{"open failed"});
    } else {
        // No port was opened here, so the queued text stays pending and no box appears.
        QVERIFY(m_boxes->shown.isEmpty());
        QVERIFY(m_form->Speech().HasPendingText());
    }
}

void TestFormKeys::heldReturnPressesOnce() {
    Focus(m_form->Button2);
    QSignalSpy clicked(m_form->Button2, &QPushButton::clicked);
    for (int i = 0; i < 5; ++i) {
        // Only the first press has auto-repeat off; the four after it look like a key held down.
        // keyClick would not do, as it adds a release to each press.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), i > 0);
        QApplication::sendEvent(m_form->Button2, &press);
    }
    // The count is taken after the release, so a click emitted on release would be caught too.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(m_form->Button2, &release);
    QCOMPARE(clicked.size(), 1);
}

void TestFormKeys::returnElsewhereDoesNothingNew_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("textAfter"); // the part's text after Return
    QTest::newRow("edit box") << "Edit1" << QStringLiteral("欢迎使用语音合成卡的测试。");
    // The log is a text box the user may type into: Return breaks the line there, as always.
    QTest::newRow("log") << "Memo1" << QStringLiteral("Memo1\n\n");
    QTest::newRow("port box") << "ComboBox1" << QStringLiteral("选择串口");
}

void TestFormKeys::returnElsewhereDoesNothingNew() {
    QFETCH(QString, name);
    QFETCH(QString, textAfter);

    QWidget* const part = Part(name);
    Focus(part);
    if (part == m_form->Memo1) {
        // Return breaks the line at the cursor, so the cursor must stand at the end for the
        // expected text to match.
        m_form->Memo1->moveCursor(QTextCursor::End);
    }
    const int items = m_form->ComboBox1->count();
    QSignalSpy opened(m_form->Button1, &QPushButton::clicked);
    QSignalSpy queued(m_form->Button2, &QPushButton::clicked);
    QTest::keyClick(part, Qt::Key_Return);
    QTest::keyClick(part, Qt::Key_Enter, Qt::KeypadModifier);
    // The row allows for Return alone. Enter adds a second break, so "Memo1\n" ends as
    // "Memo1\n\n\n".
    if (part == m_form->Memo1) {
        textAfter += u'\n';
    }

    QCOMPARE(opened.size(), 0);
    QCOMPARE(queued.size(), 0);
    QVERIFY(m_boxes->shown.isEmpty());
    QVERIFY(!m_form->Speech().HasPendingText());
    QVERIFY(!m_form->Comm1->IsStarted());
    // An editable combo box can add an entry on Return, which the count would show.
    QCOMPARE(m_form->ComboBox1->count(), items);
    // All three texts are compared in every row, so a key that changes a part without focus fails
    // as well.
    QCOMPARE(m_form->Edit1->text(),
             part == m_form->Edit1 ? textAfter : QStringLiteral("欢迎使用语音合成卡的测试。"));
    QCOMPARE(m_form->Memo1->LogText(), part == m_form->Memo1 ? textAfter : QStringLiteral("Memo1\n"));
    QCOMPARE(m_form->ComboBox1->currentText(),
             part == m_form->ComboBox1 ? textAfter : QStringLiteral("选择串口"));
}

void TestFormKeys::partsHaveAccessibleNamesAndDescriptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("mentions"); // what the description must speak of

    QTest::newRow("Edit1") << "Edit1"
                           << "要合成的文本"
                           << "朗读";
    QTest::newRow("Memo1") << "Memo1"
                           << "发送日志"
                           << "十六进制";
    QTest::newRow("Button2") << "Button2"
                             << "合成"
                             << "发送队列";
    QTest::newRow("ComboBox1") << "ComboBox1"
                               << "选择串口"
                               << "串口";
    QTest::newRow("Button1") << "Button1"
                             << "打开串口初始化"
                             << "9600";
}

void TestFormKeys::partsHaveAccessibleNamesAndDescriptions() {
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    QFETCH(QString, mentions);

    QWidget* const part = Part(name);
    QVERIFY(part != nullptr);
    // Qt owns this interface and caches it, so the test must not delete it.
    QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(part);
    QVERIFY(accessible != nullptr);
    // The name must match exactly, while the description need only contain the row's fragment and
    // end with a Chinese full stop.
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
    const QString description = accessible->text(QAccessible::Description);
    QVERIFY2(description.contains(mentions), qPrintable(description));
    QVERIFY2(description.endsWith(QStringLiteral("。")), qPrintable(description));
}

// Creates the QApplication that widgets need, then runs the private slots.
QTEST_MAIN(TestFormKeys)
#include "tst_formkeys.moc"
