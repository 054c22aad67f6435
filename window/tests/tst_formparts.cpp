// The window's parts as they come up, the port box's completion, the byte log and the program's title,
// on the real widgets.

#include "Unit1.h"
#include "formtest.h"
#include "portdiscovery.h"
#include "programtitle.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// Compares the real window with fixed expectations: where its parts sit and what they show, the
// tab order, completion in the port box, how the log takes appended text, and the title made from
// a program path. A test with a _data() partner runs once per row and fetches its columns by name,
// so names, types and the order of the << values have to agree between the two. The expected log
// texts start with "Memo1\n" and hold only while nothing else has been written to the log. The
// title test alone needs no window and calls ProgramTitle() directly.
class TestFormParts : public FormTest {
    Q_OBJECT
private slots:

    void partsComeUpAsDescribed_data();
    void partsComeUpAsDescribed();
    void windowComeUpAsDescribed();
    void tabGoesThroughThePartsInOrder();
    void resizingMovesNoPart();

    void portBoxCompletes_data();
    void portBoxCompletes();

    void echoGoesAfterTypedTextAndLeavesTheCaret_data();
    void echoGoesAfterTypedTextAndLeavesTheCaret();
    void logFollowsTheEnd();

    void titleFromProgramFile_data();
    void titleFromProgramFile();

private:
};

// className is checked with inherits(), so a row may name a Qt base class: Memo1 is listed as
// QPlainTextEdit although the test reads it as a LogView.
void TestFormParts::partsComeUpAsDescribed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Edit1") << "Edit1"
                           << "QLineEdit" << QRect(24, 24, 825, 21) << "欢迎使用语音合成卡的测试。";
    // The first log line is already ended by its line break, so text appended later begins at
    // position 6.
    QTest::newRow("Memo1") << "Memo1"
                           << "QPlainTextEdit" << QRect(24, 56, 825, 249) << "Memo1\n";
    QTest::newRow("Button2") << "Button2"
                             << "QPushButton" << QRect(752, 320, 97, 25) << "合成";
    QTest::newRow("ComboBox1") << "ComboBox1"
                               << "QComboBox" << QRect(440, 320, 145, 21) << "选择串口";
    QTest::newRow("Button1") << "Button1"
                             << "QPushButton" << QRect(600, 320, 137, 25) << "打开串口初始化";
}

void TestFormParts::partsComeUpAsDescribed() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    // Looking among direct children only also makes geometry() relative to the form, which is what
    // the rows give.
    auto* const part = m_form->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(part != nullptr);
    QVERIFY(part->inherits(className.toLatin1().constData()));
    QCOMPARE(part->geometry(), geometry);
    // pointSize() is -1 for a font sized in pixels, so this also fails if the size is set that
    // way.
    QCOMPARE(part->font().pointSize(), 8);

    QString shown;
    // shown stays empty if none of the casts fits. Each row expects some text, so a part of an
    // unforeseen class fails the comparison instead of slipping through.
    if (auto* const edit = qobject_cast<QLineEdit*>(part)) {
        shown = edit->text();
    } else if (auto* const memo = qobject_cast<LogView*>(part)) {
        shown = memo->LogText();
    } else if (auto* const button = qobject_cast<QPushButton*>(part)) {
        shown = button->text();
    } else if (auto* const combo = qobject_cast<QComboBox*>(part)) {
        shown = combo->currentText();
    }
    QCOMPARE(shown, text);
}

void TestFormParts::windowComeUpAsDescribed() {
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Form1"));
    // An exact comparison, which needs a platform that leaves the window where it was put.
    QCOMPARE(m_form->pos(), QPoint(279, 232));
    QCOMPARE(m_form->size(), QSize(861, 385));
    QCOMPARE(m_form->palette().color(QPalette::Window), m_form->palette().color(QPalette::Button));

    QVERIFY(!m_form->Memo1->isReadOnly());
    QCOMPARE(m_form->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(m_form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(m_form->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Reads the box anew at each call: the first call below checks the fixed items, the second
    // sees what the search for ports has added since.
    const auto entries = [this] {
        QStringList items;
        for (int i = 0; i < m_form->ComboBox1->count(); ++i) {
            items << m_form->ComboBox1->itemText(i);
        }
        return items;
    };
    QCOMPARE(entries().mid(0, 13), QStringList({"com1", "com2", "com3", "com4", "com5", "com6", "com7",
                                                "com8", "com9", "com10", "com11", "com12", "com13"}));
    // After them the ports found on this machine, looked for once the window is on the screen.
    QStringList found;
    // The expected ports come from the same search on the same machine. With no ports found the
    // list is empty, and so must be what follows the thirteenth item.
    for (const PortRow& row : DiscoverPorts()) {
        found << row.name;
    }
    // Once the list has been looked at, com1 has its tooltip too.
    QTRY_VERIFY_WITH_TIMEOUT(m_form->ComboBox1->itemData(0, Qt::ToolTipRole)
                                 .toString()
                                 .startsWith(QStringLiteral("com1 即本机的 ")),
                             Patience);
    // Compared only after the tooltip has appeared, the sign that the search is done; before that
    // the box might still hold the fixed items alone.
    QCOMPARE(entries().mid(13), found);
    // No item is chosen: the text shown in the box is only text in its line edit.
    QCOMPARE(m_form->ComboBox1->currentIndex(), -1);
    QVERIFY(m_form->ComboBox1->isEditable());
    // Qt gives an editable combo box a completer of its own. It has to be gone, or it would
    // complete alongside the box's own completion.
    QCOMPARE(m_form->ComboBox1->completer(), nullptr);

    QVERIFY(m_form->Timer1->isActive());
    QCOMPARE(m_form->Timer1->interval(), 100);
    QVERIFY(!m_form->Comm1->IsStarted());
    QVERIFY(!m_form->Speech().HasPendingText());
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestFormParts::tabGoesThroughThePartsInOrder() {
    m_form->activateWindow();
    // Without an active window there is no focus widget to send the keys to.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->Edit1->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_form->Edit1);

    // Edit1 stands last because the walk starts there: five tabs must lead round the whole ring
    // and back.
    const QList<QWidget*> expected{m_form->Memo1, m_form->Button2, m_form->ComboBox1, m_form->Button1,
                                   m_form->Edit1};
    QList<QWidget*> visited;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QCOMPARE(visited, expected);
    // A QPlainTextEdit can take Tab as a character. The unchanged log shows that the key pressed
    // in Memo1 only moved the focus.
    QCOMPARE(m_form->Memo1->LogText(), QStringLiteral("Memo1\n"));
}

void TestFormParts::resizingMovesNoPart() {
    QList<QRect> before;
    const QList<QWidget*> parts{m_form->Edit1, m_form->Memo1, m_form->Button2, m_form->ComboBox1,
                                m_form->Button1};
    for (QWidget* part : parts) {
        before << part->geometry();
    }
    // One size is smaller than the parts need (Memo1 alone is 825 wide), the other larger than the
    // initial 861 by 385, so both a shrinking and a stretching layout would show.
    for (const QSize size : {QSize(300, 200), QSize(1400, 900)}) {
        m_form->resize(size);
        // Lets the resize events arrive before the places are compared.
        QApplication::processEvents();
        for (int i = 0; i < parts.size(); ++i) {
            QCOMPARE(parts.at(i)->geometry(), before.at(i));
        }
    }
}

// The text column is the whole line after the last key, selected the part the completion added:
// "co" finds com1 first, so the box shows "com1" with "m1" selected, and the next key replaces
// that part.
void TestFormParts::portBoxCompletes_data() {
    QTest::addColumn<bool>("emptiedFirst");
    QTest::addColumn<QString>("typed"); // \b is a backspace
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");

    QTest::newRow("co into the selected box") << false << "co"
                                              << "com1"
                                              << "m1";
    QTest::newRow("co into the emptied box") << true << "co"
                                             << "com1"
                                             << "m1";
    QTest::newRow("c alone") << false << "c"
                             << "com1"
                             << "om1";
    QTest::newRow("COM3 keeps its case") << false << "COM3"
                                         << "COM3"
                                         << "";
    // What was typed stays as typed and only the missing end is taken from the entry: "Com" and
    // the "1" of com1.
    QTest::newRow("Com keeps its case, the rest from the entry") << false << "Com"
                                                                 << "Com1"
                                                                 << "1";
    QTest::newRow("com1 typed out") << false << "com1"
                                    << "com1"
                                    << "";
    // On the way, "com1" is itself a full entry and nothing is added; the "0" then makes it com10.
    QTest::newRow("com10 reaches the longer entry") << false << "com10"
                                                    << "com10"
                                                    << "";
    QTest::newRow("com14 begins no entry") << false << "com14"
                                           << "com14"
                                           << "";
    QTest::newRow("ttyUSB0 begins no entry") << false << "ttyUSB0"
                                             << "ttyUSB0"
                                             << "";
    // Shorter beginnings such as "/dev/" may complete to a port of this machine. Since the added
    // part is selected, each further key replaces it and the typed path comes out whole.
    QTest::newRow("a path begins no entry") << true << "/dev/pts/3"
                                            << "/dev/pts/3"
                                            << "";
    // The backspace deletes only the selected "m1". Completing again after a deletion would bring
    // it straight back, and the user could never shorten the text.
    QTest::newRow("backspace drops the completed part") << false << "co\b"
                                                        << "co"
                                                        << "";
    QTest::newRow("typing on replaces the completed part") << false << "co\bm"
                                                           << "com1"
                                                           << "1";
    QTest::newRow("text that begins no entry stays so") << false << "xc"
                                                        << "xc"
                                                        << "";
}

void TestFormParts::portBoxCompletes() {
    QFETCH(bool, emptiedFirst);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QString, selected);

    CompletingComboBox* const box = m_form->ComboBox1;
    const int items = box->count();
    box->setFocus(Qt::TabFocusReason);
    if (emptiedFirst) {
        box->lineEdit()->clear();
    } else {
        box->lineEdit()->selectAll();
    }
    // Keys go in one at a time because each must see the completion left by the one before. They
    // are sent to the box, which passes them on to its line edit.
    for (const QChar c : typed) {
        if (c == QLatin1Char('\b')) {
            QTest::keyClick(box, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(box, QString(c));
        }
    }
    QCOMPARE(box->currentText(), text);
    QCOMPARE(box->lineEdit()->selectedText(), selected);
    // Completion may change the text but must not add an item to the list.
    QCOMPARE(box->count(), items);
}

void TestFormParts::echoGoesAfterTypedTextAndLeavesTheCaret_data() {
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");

    // "Memo1\nhello" is 11 characters long.
    QTest::newRow("caret at the end") << 11 << 11;
    // Positions count from 0 with the line break as one character: "Memo1" takes 0 to 4, the break
    // 5 and "hello" 6 to 10. So 7 to 9 selects "el", and 8 to 11 selects "llo".
    QTest::newRow("caret inside") << 3 << 3;
    QTest::newRow("selection inside") << 7 << 9;
    QTest::newRow("selection up to the end") << 8 << 11;
}

void TestFormParts::echoGoesAfterTypedTextAndLeavesTheCaret() {
    QFETCH(int, anchor);
    QFETCH(int, position);

    LogView* const memo = m_form->Memo1;
    memo->setFocus(Qt::OtherFocusReason);
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, QStringLiteral("hello"));
    QCOMPARE(memo->LogText(), QStringLiteral("Memo1\nhello"));

    QTextCursor cursor = memo->textCursor();
    // The first call moves anchor and position together, the second only the position; with equal
    // numbers this is a plain caret.
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);

    // Set up after the typing, so that only the append is counted. It has to reach the document as
    // one change.
    const QSignalSpy edits(memo->document(), &QTextDocument::contentsChange);
    memo->AppendAtEnd(QStringLiteral("FD 00 1C "));
    QCOMPARE(memo->LogText(), QStringLiteral("Memo1\nhelloFD 00 1C "));
    QCOMPARE(edits.size(), 1);
    QCOMPARE(memo->textCursor().anchor(), anchor);
    // Matters most for the caret at the end: the text grows by 9 characters to 20, and the caret
    // must stay at 11 instead of moving along.
    QCOMPARE(memo->textCursor().position(), position);
}

void TestFormParts::logFollowsTheEnd() {
    LogView* const memo = m_form->Memo1;
    QString groups;
    // Two upper-case hex digits and a space each, 9000 characters in all, far more than the box
    // can show: i = 300 gives 300 % 256 = 44, "2C ".
    for (int i = 0; i < 3000; ++i) {
        groups += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    }
    memo->AppendAtEnd(groups);
    // A second append, made when the log is already overfull, must be followed too.
    memo->AppendAtEnd(QStringLiteral("FD 00 03 01 01 61 "));
    QApplication::processEvents();

    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    QVERIFY(memo->viewport()->rect().contains(memo->cursorRect(end)));
    QTextCursor start(memo->document());
    // The start must be out of sight. Otherwise the check above would also pass for a text that
    // fits without scrolling.
    QVERIFY(!memo->viewport()->rect().intersects(memo->cursorRect(start)));
}

// The rows together fix the rule: take the name after the last slash, cut it at its first full
// stop, then make the first letter upper case and the rest lower. "/opt/SpeechCard.v2.exe" becomes
// "SpeechCard", then "Speechcard". The folder must go before the cut, or "/home/a.b/tool" would
// end at the folder's full stop.
void TestFormParts::titleFromProgramFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("installed program") << "/usr/local/bin/speechcard"
                                       << "Speechcard";
    QTest::newRow("no folder") << "speechcard"
                               << "Speechcard";
    QTest::newRow("mixed case, two full stops") << "/opt/SpeechCard.v2.exe"
                                                << "Speechcard";
    QTest::newRow("full stop in the folder only") << "/home/a.b/tool"
                                                  << "Tool";
    QTest::newRow("upper-case first letter kept") << "C:/Tools/Project1.exe"
                                                  << "Project1";
}

void TestFormParts::titleFromProgramFile() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ProgramTitle(path), title);
}

// Makes the QApplication the widgets need. The .moc file is included after it because a class with
// Q_OBJECT declared in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestFormParts)
#include "tst_formparts.moc"
