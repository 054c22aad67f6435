// The byte log keeps its run-on echo in pieces; to the user it must be one paragraph. Each case does the same
// thing to the log and to a plain QPlainTextEdit that holds the same text as one paragraph, and compares
// what the user can see and get: the text, caret and selection, every visual line, the scroll position, the
// clipboards; undo and redo are steps of the cases.

#include "logview.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <optional>

namespace {

// At 258 bytes a frame and three characters a byte, 24 frames make an echo of 24 * 774 = 18,576
// characters. It has to stay long enough for the five soft breaks that Fill checks for.
constexpr int Frames = 24;

// The echo of count bytes, as the log shows it.
QString Echo(int count, int seed = 0) {
    // Each byte becomes two upper-case hex digits and a blank, so the result is 3 * count
    // characters long and ends in a blank. Values wrap at 256: Echo(3, 254) is "FE FF 00 ". A
    // count of 0 gives an empty string.
    QString echo;
    for (int i = 0; i < count; ++i) {
        echo += QStringLiteral("%1 ").arg((i + seed) % 256, 2, 16, QLatin1Char('0')).toUpper();
    }
    return echo;
}

// The echo as a plain text box would take it: one edit at the end that leaves the user's caret and
// selection where they are, and the view at the end.
void PlainAppend(QPlainTextEdit& edit, const QString& text) {
    // The anchor and position are kept as plain numbers because a live cursor moves with the
    // document's edits: one that stands at the very end would be pushed behind the inserted text.
    const QTextCursor user = edit.textCursor();
    const int anchor = user.anchor();
    const int position = user.position();
    QTextCursor end(edit.document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    end.insertText(text);
    end.endEditBlock();
    // The anchor is set first and the position then moved with KeepAnchor, which keeps the
    // direction of the selection; a selection made backwards still has its caret at the front.
    QTextCursor restored(edit.document());
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    edit.setTextCursor(restored);
    // The scroll comes last because setTextCursor may itself scroll to bring the caret into view.
    // The maximum is read after the insertion, so it already counts the new lines.
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
}

// What the user sees of a text box and can get out of it.
struct Seen {
    // Filled by See from either box in the same units, so that two of these can be compared field
    // by field. The text has a blank at each soft break, while the caret's line is counted over
    // the whole document and its x is in whole pixels.
    QString text;
    int anchor = 0;
    int position = 0;
    QStringList lines;
    int caretLine = 0;
    int caretX = 0;
    int scroll = 0;
    QStringList noted; // clipboard and selection texts, find results
};

// toPlainText is not virtual, so a call through the base class would give the log's soft breaks as
// line breaks. The cast finds out whether the box is a log and, if so, takes the joined text from
// LogText.
QString Text(const QPlainTextEdit& edit) {
    const auto* const log = qobject_cast<const LogView*>(&edit);
    return log != nullptr ? log->LogText() : edit.toPlainText();
}

// Reads the box without changing its text or caret, but it does force a layout of the whole
// document. The noted field stays empty here; the caller fills it from what the steps collected.
Seen See(QPlainTextEdit& edit) {
    // Pending events run first, so that the layout and the scroll value read below are the settled
    // ones and not those from halfway through an edit.
    QApplication::processEvents();
    Seen seen;
    seen.text = Text(edit);
    const QTextCursor cursor = edit.textCursor();
    // The log's document positions are its text's offsets, as a plain box's are.
    seen.anchor = cursor.anchor();
    seen.position = cursor.position();
    QAbstractTextDocumentLayout* const layout = edit.document()->documentLayout();
    for (QTextBlock block = edit.document()->firstBlock(); block.isValid(); block = block.next()) {
        // A plain text layout lays out a block only when something asks for it. Asking for the
        // rectangle, whose value is not needed, makes sure that blocks out of view have their
        // lines too; without it their line count could be 0.
        static_cast<void>(layout->blockBoundingRect(block));
        const QTextLayout* const lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            // textStart is an offset within the block, not within the document, so the cut is made
            // from the block's own text.
            seen.lines << block.text().mid(lines->lineAt(i).textStart(), lines->lineAt(i).textLength());
        }
        // A soft break is the blank a wrapped line of the paragraph ends in.
        if (LogView::ContinuesSoftly(block.next()) && !seen.lines.isEmpty()) {
            // The log keeps a block boundary where the paragraph has a blank, so a piece's last
            // line comes out one character short. With pieces "0A 0B" and "0C" the first line is
            // noted as "0A 0B ", the way the plain box wraps it.
            seen.lines.last() += u' ';
        }
    }
    const QTextBlock block = cursor.block();
    const QTextLine line = block.layout()->lineForTextPosition(cursor.positionInBlock());
    // firstLineNumber adds up the line counts of the blocks before this one, so it is right only
    // after the loop above has laid them all out. The sum numbers the line over the whole
    // document, which makes a caret in the log's fifth piece comparable with one deep inside the
    // plain box's single paragraph.
    seen.caretLine = block.firstLineNumber() + line.lineNumber();
    seen.caretX = qRound(line.cursorToX(cursor.positionInBlock()));
    seen.scroll = edit.verticalScrollBar()->value();
    return seen;
}

// ContinuesSoftly is true for the block after a break, not the one before it, so a paragraph kept
// in n pieces counts n - 1 soft breaks. Ordinary line breaks add nothing.
int SoftBreakCount(const LogView& log) {
    int count = 0;
    for (QTextBlock block = log.document()->firstBlock(); block.isValid(); block = block.next()) {
        count += LogView::ContinuesSoftly(block) ? 1 : 0;
    }
    return count;
}

// Text offset of the n-th soft break.
int SoftBreakOffset(const LogView& log, int n) {
    for (QTextBlock block = log.document()->firstBlock(); block.isValid(); block = block.next()) {
        // n is counted down only at blocks that continue softly, because the left side is tested
        // first. For n = 3 three such blocks are passed and the fourth is returned. The offset is
        // that of the first character after the break; the blank the break stands for is at that
        // offset minus 1. With too few breaks the result is -1.
        if (LogView::ContinuesSoftly(block) && n-- == 0) {
            return block.position();
        }
    }
    return -1;
}

// Turns a step's key name into the key press to send. A name from the table gets the platform's
// own binding for that action; other names, such as "Ctrl+Shift+Del", are parsed as written. Empty
// means that the platform has no binding for the action, which the caller has to check before
// using the value.
std::optional<QKeyCombination> KeyOf(const QString& name) {
    static const QMap<QString, QKeySequence::StandardKey> standard{
        {"Undo", QKeySequence::Undo},
        {"Redo", QKeySequence::Redo},
        {"Cut", QKeySequence::Cut},
        {"Copy", QKeySequence::Copy},
        {"Paste", QKeySequence::Paste},
        {"SelectAll", QKeySequence::SelectAll},
        {"DeleteStartOfWord", QKeySequence::DeleteStartOfWord},
        {"DeleteEndOfWord", QKeySequence::DeleteEndOfWord},
        {"DeleteEndOfLine", QKeySequence::DeleteEndOfLine},
        {"InsertLineSeparator", QKeySequence::InsertLineSeparator},
    };
    if (standard.contains(name)) {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(standard.value(name));
        if (bindings.isEmpty()) {
            return std::nullopt;
        }
        // An action can have several bindings, and a binding several chords; the first chord of
        // the first binding is the one pressed.
        return bindings.first()[0];
    }
    return QKeySequence(name)[0];
}

} // namespace

// Holds the log and the plain box that each case runs side by side. Qt Test calls init and cleanup
// around every test function and every row of its table, so a row starts with two new boxes and
// nothing an earlier row typed, undid or scrolled can reach it.
class TestLogView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // A slot named after a test with _data at the end fills that test's table of rows; Qt Test
    // finds it by the name, so the two have to be renamed together.
    void readingJoinsPieces_data();
    void readingJoinsPieces();
    void actsAsOneParagraph_data();
    void actsAsOneParagraph();
    void dragMovesAcrossPieces();
    void rewrapHasAReach();
    void accessibleTextIsTheLogsText();
    void emptiedPieceIsNoStep();

private:
    // Echoes frames into both boxes; same gives every frame the same bytes.
    void Fill(int frames = Frames, bool same = false);
    // Runs one step on edit; noted gets what the step reads (clipboard, selection, find).
    void Perform(QPlainTextEdit& edit, const QString& step, QStringList& noted);
    [[nodiscard]] QPoint PointAt(const QPlainTextEdit& edit, const QString& where) const;

    // Both boxes are made in init and deleted in cleanup; they have no parent that would delete
    // them.
    LogView* m_log = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    int m_edge = 0; // text offset of the soft break the cases act at
};

// The lines can only agree if both boxes wrap at the same width. The plain box is therefore set to
// wrap at the widget's width with its scroll bars off, since a bar that appeared in one box would
// take width from its lines and change where they break.
void TestLogView::init() {
    m_log = new LogView;
    m_plain = new QPlainTextEdit;
    m_plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_plain->setTabChangesFocus(true);
    int x = 0;
    // The cast gives both list entries the same pointer type, which the loop needs to deduce the
    // list's type.
    for (QPlainTextEdit* const edit : {static_cast<QPlainTextEdit*>(m_log), m_plain}) {
        // The boxes have the same size and stand next to each other with a gap of 25 pixels, at x
        // = 0 and x = 850, so that neither covers the other when the mouse steps aim at it.
        edit->setGeometry(x, 0, 825, 249);
        x += 850;
        // The line break leaves an empty second paragraph for the echo to run on in, so the echo's
        // first character has the text offset 6.
        edit->setPlainText(QStringLiteral("Memo1\n"));
        edit->show();
        // The window must be on the screen before a case starts, because the width the text wraps
        // at and the places the mouse is sent to depend on it.
        QVERIFY(QTest::qWaitForWindowExposed(edit));
    }
}

void TestLogView::cleanup() {
    delete m_log;
    delete m_plain;
}

void TestLogView::Fill(int frames, bool same) {
    for (int i = 0; i < frames; ++i) {
        // Both kinds of frame are 774 characters long. With the frame's number as the seed, frame
        // 0 starts at "00 " and frame 1 at "01 ", so neighbouring frames differ; with the same
        // bytes in every frame, one line's groups look like any other's.
        const QString echo = same ? QStringLiteral("AA ").repeated(258) : Echo(258, i);
        m_log->AppendAtEnd(echo);
        PlainAppend(*m_plain, echo);
        // Events run between frames, so whatever either box has queued is done frame by frame and
        // not once at the end.
        QApplication::processEvents();
    }
    // Five breaks are the least the cases need: they act at the fourth, and emptiedPieceIsNoStep
    // also needs a piece after the one that starts there.
    QVERIFY(SoftBreakCount(*m_log) >= 5);
    // Index 3 is the fourth break, which leaves several pieces before it for cases that select far
    // back. The log's offset serves for both boxes because a soft break takes up one position,
    // just as the blank does in the plain box.
    m_edge = SoftBreakOffset(*m_log, 3);
}

QPoint TestLogView::PointAt(const QPlainTextEdit& edit, const QString& where) const {
    // kind@offset: on the character at an offset from the soft break, right of it, or past the end of its
    // line. Both boxes show the same lines (each case checks that), so this is the same place in both.
    const QString kind = where.section(u'@', 0, 0);
    // The number may be negative: "pastLineEnd@-5" starts from the character five places before
    // the soft break's offset.
    const int offset = m_edge + where.section(u'@', 1).toInt();
    // A cursor of its own is moved here, so looking up a place leaves the caret and selection of
    // the box as they are.
    QTextCursor cursor(edit.document());
    cursor.setPosition(offset);
    const QRect caret = edit.cursorRect(cursor);
    if (kind == QLatin1String("pastLineEnd")) {
        // Two pixels inside the viewport's right edge, at the height of the character's line:
        // still in the widget, but to the right of where the wrapped text ends.
        return {edit.viewport()->width() - 2, caret.center().y()};
    }
    if (kind == QLatin1String("right")) {
        return caret.center() + QPoint(3, 0);
    }
    return caret.center();
}

// A step reads "kind:argument". Only the first colon splits it, so an argument can have colons of
// its own, as in "accessible:delete:-4,4". Offsets are added to m_edge, which stays as Fill set
// it: after an edit it still names the same text offset, not the place the soft break has moved
// to.
void TestLogView::Perform(QPlainTextEdit& edit, const QString& step, QStringList& noted) {
    const QString kind = step.section(u':', 0, 0);
    const QString argument = step.section(u':', 1);
    QWidget* const viewport = edit.viewport();
    if (kind == QLatin1String("key")) {
        // "Backspace*2" presses the key twice, and a name without a star once. Each press is an
        // event of its own, so a box treats it as a user's repeated key.
        const int times = argument.contains(u'*') ? argument.section(u'*', 1).toInt() : 1;
        // The value is used below without a check; actsAsOneParagraph skips a row whose key has no
        // binding before it runs a step.
        const std::optional<QKeyCombination> key = KeyOf(argument.section(u'*', 0, 0));
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(&edit, key->key(), key->keyboardModifiers());
        }
    } else if (kind == QLatin1String("type")) {
        QTest::keyClicks(&edit, argument);
    } else if (kind == QLatin1String("caret")) {
        // caret:A or caret:A,P puts the anchor and the caret at offsets from the soft break.
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(m_edge + argument.section(u',', 0, 0).toInt());
        if (argument.contains(u',')) {
            cursor.setPosition(m_edge + argument.section(u',', 1).toInt(), QTextCursor::KeepAnchor);
        }
        edit.setTextCursor(cursor);
        // The mouse steps click at points in the viewport, so the text around the soft break has
        // to be scrolled into view first. That is why their rows begin with "caret:-260".
        edit.ensureCursorVisible();
        QApplication::processEvents();
    } else if (kind == QLatin1String("fromEnd")) {
        // fromEnd:A,P selects from offset A to offset P counted back from the text's end.
        const int length = int(Text(edit).size());
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(length - argument.section(u',', 0, 0).toInt());
        cursor.setPosition(length - argument.section(u',', 1).toInt(), QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    } else if (kind == QLatin1String("pieceEnd")) {
        // The caret put by a program on the end of the piece before the soft break: in a plain box, before
        // the blank the wrapped line ends in.
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(m_edge - 1);
        edit.setTextCursor(cursor);
    } else if (kind == QLatin1String("menu")) {
        // menu:NAME triggers the context menu's action of that name (edit-cut, edit-delete, edit-undo, ...).
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, edit.cursorRect().center(),
                                    viewport->mapToGlobal(edit.cursorRect().center()));
        QApplication::sendEvent(viewport, &menuEvent);
        // The step relies on the menu being open, and not already closed again, when sendEvent
        // returns; the active popup is then the menu that this event opened.
        QMenu* const menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QAction* const action = menu->findChild<QAction*>(argument);
        // Triggering a disabled action does nothing. Without this check, a menu entry that was
        // wrongly disabled in both boxes would leave them equal and the case would pass.
        QVERIFY2(action != nullptr && action->isEnabled(), qPrintable(argument));
        action->trigger();
        // The popup is closed so that the steps after it, and the run on the other box, do not
        // find it still active.
        menu->close();
    } else if (kind == QLatin1String("commit")) {
        // An input method's composition (commit:PREEDIT>) or its committed text (commit:TEXT).
        QInputMethodEvent input(argument.endsWith(u'>') ? argument.chopped(1) : QString(), {});
        if (!argument.endsWith(u'>')) {
            // A commit event has an empty composition text, so it also ends a composition begun
            // earlier: "commit:zh>" followed by a commit replaces the "zh" shown so far.
            input.setCommitString(argument);
        }
        QApplication::sendEvent(&edit, &input);
    } else if (kind == QLatin1String("echo")) {
        // echo: a frame of 259 bytes; echo:N the echo of N bytes
        const QString echo = Echo(argument.isEmpty() ? 258 : argument.toInt(), 99);
        // Each box takes the echo its own way: the log through AppendAtEnd, the plain box through
        // PlainAppend. The bytes are the same for both and start at 99, which shows as "63 ".
        if (auto* const log = qobject_cast<LogView*>(&edit)) {
            log->AppendAtEnd(echo);
        } else {
            PlainAppend(edit, echo);
        }
    } else if (kind == QLatin1String("overwrite")) {
        edit.setOverwriteMode(true);
    } else if (kind == QLatin1String("clipboard")) {
        QApplication::clipboard()->setText(argument);
    } else if (kind == QLatin1String("noteClipboard")) {
        // The clipboard has to be read within the steps. All steps run on the log before the plain
        // box starts, so by the end it holds only what the plain box put there.
        noted << QApplication::clipboard()->text();
    } else if (kind == QLatin1String("noteSelection")) {
        noted << QApplication::clipboard()->text(QClipboard::Selection);
    } else if (kind == QLatin1String("find")) {
        const bool found = edit.find(argument);
        // The position is noted along with the result. A failed search leaves the cursor where it
        // was, so the note then shows the old place after "found 0".
        noted << QStringLiteral("found %1 at %2").arg(found).arg(edit.textCursor().selectionStart());
    } else if (kind == QLatin1String("noteFormats")) {
        noted << QApplication::clipboard()->mimeData()->formats().join(u' ');
    } else if (kind == QLatin1String("baseText")) {
        noted << edit.QPlainTextEdit::toPlainText();
    } else if (kind == QLatin1String("click")) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, PointAt(edit, argument));
    } else if (kind == QLatin1String("shiftClick")) {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, PointAt(edit, argument));
    } else if (kind == QLatin1String("doubleClick")) {
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, PointAt(edit, argument));
    } else if (kind == QLatin1String("tripleClick")) {
        // Qt takes a click that soon follows a double-click at the same spot as a triple-click, so
        // the two calls must stay together with no event handling between them.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, PointAt(edit, argument));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, PointAt(edit, argument));
    } else if (kind == QLatin1String("mouseSelect")) {
        const QPoint from = PointAt(edit, argument.section(u'>', 0, 0));
        const QPoint to = PointAt(edit, argument.section(u'>', 1));
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // The move halfway makes the gesture pass through the text between the two places instead
        // of jumping to its end.
        QTest::mouseMove(viewport, (from + to) / 2);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    } else if (kind == QLatin1String("middleClick")) {
        QTest::mouseClick(viewport, Qt::MiddleButton, {}, PointAt(edit, argument));
    } else if (kind == QLatin1String("drop")) {
        // A drop from another program: text dragged in and dropped at a place.
        const QString where = argument.section(u'=', 0, 0);
        QMimeData data;
        data.setText(argument.section(u'=', 1));
        const QPointF at = PointAt(edit, where);
        // Qt passes a drag move or a drop on to the widget that accepted the drag's enter event,
        // so the enter event has to be sent first and the drop last.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
    } else if (kind == QLatin1String("accessible")) {
        // accessible:delete:A,B or accessible:insert:A=text, offsets from the soft break.
        QAccessibleInterface* const access = QAccessible::queryAccessibleInterface(&edit);
        QAccessibleEditableTextInterface* const editable = access->editableTextInterface();
        const QString what = argument.section(u':', 0, 0);
        const QString where = argument.section(u':', 1);
        if (what == QLatin1String("delete")) {
            editable->deleteText(m_edge + where.section(u',', 0, 0).toInt(),
                                 m_edge + where.section(u',', 1).toInt());
        } else {
            editable->insertText(m_edge + where.section(u'=', 0, 0).toInt(), where.section(u'=', 1));
        }
    } else {
        // A misspelt step would do nothing in both boxes, which would then compare equal; failing
        // here keeps such a case from passing.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

void TestLogView::readingJoinsPieces_data() {
    QTest::addColumn<QStringList>("steps"); // "echo:N" appends N bytes' echo, "type:T" types T at the end
    QTest::addColumn<QString>("text");

    QTest::newRow("one short frame") << QStringList{"echo:31"} << "Memo1\n" + Echo(31);
    // The expected text is the frames put together with nothing between them. Each echo already
    // ends in a blank, so 258, 258 and 31 bytes give 774 + 774 + 93 characters after the first
    // line.
    QTest::newRow("frames run on") << QStringList{"echo:258", "echo:258", "echo:31"}
                                   << "Memo1\n" + Echo(258) + Echo(258) + Echo(31);
    QTest::newRow("user text before and after echoes")
        << QStringList{"type:hello", "echo:258", "type:world", "echo:100"}
        << "Memo1\nhello" + Echo(258) + "world" + Echo(100);
    QTest::newRow("user line breaks between echoes") << QStringList{"echo:258", "type:\nnote\n", "echo:258"}
                                                     << "Memo1\n" + Echo(258) + "\nnote\n" + Echo(258);
    QStringList many;
    QString manyText = QStringLiteral("Memo1\n");
    for (int i = 0; i < 30; ++i) {
        many << QStringLiteral("echo:258");
        manyText += Echo(258);
    }
    // Thirty frames come to 23,220 characters after "Memo1" and its line break.
    QTest::newRow("thirty frames, in pieces") << many << manyText;
    QTest::newRow("the largest frame") << QStringList{"echo:65534"} << "Memo1\n" + Echo(65534);
    QTest::newRow("the largest frame between short ones") << QStringList{"echo:258", "echo:65534", "echo:258"}
                                                          << "Memo1\n" + Echo(258) + Echo(65534) + Echo(258);
}

// Checks the log alone against a text written out in the table. It handles its own two kinds of
// step because the expected text is built with seed 0, while the echo step in Perform starts its
// bytes at 99.
void TestLogView::readingJoinsPieces() {
    QFETCH(QStringList, steps);
    QFETCH(QString, text);

    for (const QString& step : steps) {
        const QString argument = step.section(u':', 1);
        if (step.startsWith(QLatin1String("echo:"))) {
            m_log->AppendAtEnd(Echo(argument.toInt()));
        } else {
            // A typed step belongs at the end of the text, where the user's caret need not be: an
            // appended echo does not have to take it along.
            m_log->moveCursor(QTextCursor::End);
            // Line breaks are pressed as Return between the parts. "\nnote\n" splits into an empty
            // part, "note" and another empty part, which gives Return, the word, and Return.
            const QStringList lines = argument.split(u'\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0) {
                    QTest::keyClick(m_log, Qt::Key_Return);
                }
                QTest::keyClicks(m_log, lines.at(i));
            }
        }
    }
    QCOMPARE(m_log->LogText(), text);
    // The text alone would also be right if the log kept it in one block. Above four pieces'
    // length, at least three soft breaks must therefore exist.
    if (text.size() > 4 * LogView::PieceChars) {
        QVERIFY(SoftBreakCount(*m_log) >= 3);
    }
    // However long one echo, no piece is laid out as more than about two pieces and a line.
    for (QTextBlock block = m_log->document()->begin(); block.isValid(); block = block.next()) {
        // A block's length counts its separator as well as its characters.
        QVERIFY2(block.length() <= 3 * LogView::PieceChars,
                 qPrintable(QStringLiteral("a piece of %1 characters").arg(block.length())));
    }
}

// Rows are easiest to read by the groups around the break, where the text runs "0A 0B ": offset -3
// is before the last group of the piece, -1 before the blank that the soft break stands for, and 0
// before the first digit of the next piece. A row's steps run on both boxes from the same filled
// text.
void TestLogView::actsAsOneParagraph_data() {
    QTest::addColumn<QStringList>("steps"); // offsets are from the soft break the case acts at

    // Nothing done: the pieces are the paragraph's lines, and the view shows the same end.
    QTest::newRow("as filled") << QStringList{};
    QTest::newRow("caret put at a soft break") << QStringList{"caret:0"};

    // Deleting keys, the caret at or next to a soft break.
    QTest::newRow("backspace at a soft break") << QStringList{"caret:0", "key:Backspace"};
    QTest::newRow("shift+backspace at a soft break") << QStringList{"caret:0", "key:Shift+Backspace"};
    // The first press takes the digit after the break, the second the blank that the break stands
    // for, so the second one has to join two pieces.
    QTest::newRow("backspace after a soft break") << QStringList{"caret:1", "key:Backspace*2"};
    QTest::newRow("delete at a soft break") << QStringList{"caret:0", "key:Delete"};
    QTest::newRow("delete before the blank at a soft break") << QStringList{"caret:-1", "key:Delete"};
    // Across "0A 0B" with the break as the blank, the three presses remove "A", the blank and "0",
    // which leaves "0B" as one group.
    QTest::newRow("delete across a soft break") << QStringList{"caret:-2", "key:Delete*3"};
    QTest::newRow("ctrl+backspace at a soft break") << QStringList{"caret:0", "key:DeleteStartOfWord"};
    QTest::newRow("ctrl+backspace twice at a soft break")
        << QStringList{"caret:0", "key:DeleteStartOfWord*2"};
    QTest::newRow("ctrl+backspace after a soft break") << QStringList{"caret:3", "key:DeleteStartOfWord*2"};
    QTest::newRow("ctrl+delete at a soft break") << QStringList{"caret:0", "key:DeleteEndOfWord"};
    QTest::newRow("ctrl+delete before the blank at a soft break")
        << QStringList{"caret:-1", "key:DeleteEndOfWord"};
    QTest::newRow("ctrl+delete before a soft break") << QStringList{"caret:-3", "key:DeleteEndOfWord*2"};
    // The selection is eight characters long with the soft break in the middle. The clipboard must
    // show a blank there, not a line break.
    QTest::newRow("shift+delete over a selection across a soft break")
        << QStringList{"caret:-4,4", "key:Shift+Del", "noteClipboard:"};
    QTest::newRow("ctrl+shift+backspace at a soft break")
        << QStringList{"caret:0", "key:Ctrl+Shift+Backspace"};
    QTest::newRow("ctrl+shift+delete before a soft break") << QStringList{"caret:-3", "key:Ctrl+Shift+Del"};
    QTest::newRow("delete to the line's end before a soft break")
        << QStringList{"caret:-10", "key:DeleteEndOfLine"};
    QTest::newRow("delete to the line's end at a soft break")
        << QStringList{"caret:0", "key:DeleteEndOfLine"};
    QTest::newRow("backspace over a selection across a soft break")
        << QStringList{"caret:-5,7", "key:Backspace"};
    QTest::newRow("delete over a selection across pieces") << QStringList{"caret:-3000,40", "key:Delete"};

    // The caret left by a program on the end of a piece, where the user's never rests.
    QTest::newRow("ctrl+delete with the caret on a piece's end")
        << QStringList{"caret:-260", "pieceEnd:", "key:DeleteEndOfWord"};
    QTest::newRow("ctrl+backspace with the caret on a piece's end")
        << QStringList{"caret:-260", "pieceEnd:", "key:DeleteStartOfWord"};
    QTest::newRow("delete with the caret on a piece's end")
        << QStringList{"caret:-260", "pieceEnd:", "key:Delete"};
    QTest::newRow("backspace with the caret on a piece's end")
        << QStringList{"caret:-260", "pieceEnd:", "key:Backspace"};
    QTest::newRow("typing with the caret on a piece's end")
        << QStringList{"caret:-260", "pieceEnd:", "type:ab"};
    QTest::newRow("enter with the caret on a piece's end")
        << QStringList{"caret:-260", "pieceEnd:", "key:Return"};
    QTest::newRow("right with the caret on a piece's end")
        << QStringList{"caret:-260", "pieceEnd:", "key:Right"};
    QTest::newRow("left with the caret on a piece's end")
        << QStringList{"caret:-260", "pieceEnd:", "key:Left"};

    // Line breaks.
    QTest::newRow("enter at a soft break") << QStringList{"caret:0", "key:Return"};
    QTest::newRow("enter before the blank at a soft break") << QStringList{"caret:-1", "key:Return"};
    QTest::newRow("enter after a soft break") << QStringList{"caret:6", "key:Return"};
    QTest::newRow("enter in the piece before a soft break") << QStringList{"caret:-400", "key:Return"};
    QTest::newRow("enter twice at a soft break") << QStringList{"caret:0", "key:Return*2"};
    QTest::newRow("shift+enter at a soft break") << QStringList{"caret:0", "key:InsertLineSeparator"};
    // Return turns the place into a true line break, and the backspace after it must bring the
    // text back to a single paragraph.
    QTest::newRow("enter then backspace at a soft break")
        << QStringList{"caret:0", "key:Return", "key:Backspace"};

    // Typing.
    QTest::newRow("typing at a soft break") << QStringList{"caret:0", "type:xyz"};
    QTest::newRow("typing a blank at a soft break") << QStringList{"caret:0", "type: "};
    QTest::newRow("typing before the blank at a soft break") << QStringList{"caret:-1", "type:ab cd"};
    QTest::newRow("typing in the piece before a soft break") << QStringList{"caret:-300", "type:ABCDEFG"};
    QTest::newRow("typing over a selection across a soft break") << QStringList{"caret:-4,4", "type:q"};
    // The first letter typed replaces the blank that the soft break stands for, and the other two
    // replace the digits after it.
    QTest::newRow("overwriting before the blank at a soft break")
        << QStringList{"caret:-1", "overwrite:", "type:xyz"};
    QTest::newRow("overwriting at a soft break") << QStringList{"caret:0", "overwrite:", "type:xyz"};
    // W and X replace the last group's digits, Y the blank at the soft break and Z the first digit
    // of the next piece, so a single run of typing crosses the break.
    QTest::newRow("overwriting up to a soft break") << QStringList{"caret:-3", "overwrite:", "type:WXYZ"};

    // Moving the caret.
    QTest::newRow("home at a soft break") << QStringList{"caret:0", "key:Home"};
    QTest::newRow("end before a soft break") << QStringList{"caret:-20", "key:End"};
    QTest::newRow("end at a soft break") << QStringList{"caret:0", "key:End"};
    QTest::newRow("right across a soft break") << QStringList{"caret:-2", "key:Right*3"};
    QTest::newRow("left across a soft break") << QStringList{"caret:1", "key:Left*3"};
    QTest::newRow("ctrl+left at a soft break") << QStringList{"caret:0", "key:Ctrl+Left*2"};
    QTest::newRow("ctrl+right before a soft break") << QStringList{"caret:-4", "key:Ctrl+Right*2"};
    QTest::newRow("down across a soft break") << QStringList{"caret:-30", "key:Down*2"};
    QTest::newRow("up across a soft break") << QStringList{"caret:160", "key:Up*2"};
    // Moving up and down follows the column the caret came from, so a caret at a line's end tests
    // that the column survives the step from one piece to another.
    QTest::newRow("end then down and up") << QStringList{"caret:-200", "key:End", "key:Down", "key:Up*2"};
    QTest::newRow("page up and down") << QStringList{"caret:0", "key:PgUp", "key:PgDown*2"};
    QTest::newRow("ctrl+home and ctrl+end") << QStringList{"caret:0", "key:Ctrl+Home", "key:Ctrl+End"};

    // Selecting with the keyboard.
    QTest::newRow("shift+right across a soft break")
        << QStringList{"caret:-2", "key:Shift+Right*4", "key:Copy", "noteClipboard:"};
    QTest::newRow("shift+left across a soft break")
        << QStringList{"caret:2", "key:Shift+Left*4", "key:Copy", "noteClipboard:"};
    QTest::newRow("ctrl+shift+left across a soft break")
        << QStringList{"caret:3", "key:Ctrl+Shift+Left*3", "key:Copy", "noteClipboard:"};
    QTest::newRow("ctrl+shift+right across a soft break")
        << QStringList{"caret:-5", "key:Ctrl+Shift+Right*3", "key:Copy", "noteClipboard:"};
    QTest::newRow("shift+end before a soft break")
        << QStringList{"caret:-10", "key:Shift+End", "key:Copy", "noteClipboard:"};
    QTest::newRow("shift+down across a soft break")
        << QStringList{"caret:-50", "key:Shift+Down", "key:Copy", "noteClipboard:"};
    QTest::newRow("select all and copy") << QStringList{"key:SelectAll", "key:Copy", "noteClipboard:"};

    // The mouse.
    QTest::newRow("click past the end of the line before a soft break")
        << QStringList{"caret:-260", "click:pastLineEnd@-5"};
    QTest::newRow("click at the start of the line after a soft break")
        << QStringList{"caret:-260", "click:at@0"};
    QTest::newRow("click then type past a line's end")
        << QStringList{"caret:-260", "click:pastLineEnd@-5", "type:Z"};
    QTest::newRow("shift+click across a soft break")
        << QStringList{"caret:-260", "caret:-6", "shiftClick:right@4"};
    QTest::newRow("double-click the word before a soft break")
        << QStringList{"caret:-260", "doubleClick:at@-3"};
    QTest::newRow("double-click the word after a soft break")
        << QStringList{"caret:-260", "doubleClick:at@1"};
    QTest::newRow("triple-click the line after a soft break")
        << QStringList{"caret:-260", "tripleClick:at@4", "key:Copy", "noteClipboard:"};
    QTest::newRow("mouse selection across a soft break")
        << QStringList{"caret:-260", "mouseSelect:at@-7>right@5", "key:Copy", "noteClipboard:"};

    // Cut, copy, paste.
    QTest::newRow("copy across a soft break") << QStringList{"caret:-9,9", "key:Copy", "noteClipboard:"};
    QTest::newRow("cut across a soft break") << QStringList{"caret:-9,9", "key:Cut", "noteClipboard:"};
    QTest::newRow("cut across pieces") << QStringList{"caret:-2500,100", "key:Cut", "noteClipboard:"};
    QTest::newRow("paste at a soft break") << QStringList{"caret:0", "clipboard:AB", "key:Paste"};
    // Both kinds of line ending are in one paste; "\r\n" has to count as a single line break.
    QTest::newRow("paste line breaks at a soft break")
        << QStringList{"caret:0", "clipboard:one\ntwo\r\nthree", "key:Paste"};
    QTest::newRow("paste before the blank at a soft break")
        << QStringList{"caret:-1", "clipboard:X Y ", "key:Paste"};
    QTest::newRow("paste over a selection across a soft break")
        << QStringList{"caret:-6,6", "clipboard:--", "key:Paste"};

    // Undo and redo.
    QTest::newRow("undo and redo an echo") << QStringList{"caret:0", "echo:", "key:Undo", "key:Redo"};
    // Each echo is an undo step of its own, so two undos after two echoes take both away again.
    QTest::newRow("undo two echoes") << QStringList{"echo:", "echo:", "key:Undo*2"};
    // The largest frame (65,535 bytes, its echo 196,602 characters) is cut into pieces like many short ones.
    QTest::newRow("the largest frame's echo") << QStringList{"echo:65534"};
    QTest::newRow("the largest frame's echo, then backspace at a soft break")
        << QStringList{"echo:65534", "caret:0", "key:Backspace"};
    QTest::newRow("undo the largest frame's echo") << QStringList{"echo:65534", "key:Undo"};
    QTest::newRow("undo ctrl+backspace at a soft break")
        << QStringList{"caret:0", "key:DeleteStartOfWord", "key:Undo"};
    QTest::newRow("undo and redo enter at a soft break")
        << QStringList{"caret:0", "key:Return", "key:Undo", "key:Redo"};
    QTest::newRow("undo typing at a soft break") << QStringList{"caret:0", "type:hello", "key:Undo"};
    QTest::newRow("undo typing in the piece before a soft break")
        << QStringList{"caret:-300", "type:hello", "key:Undo"};
    // The four presses take two digits, the blank at the soft break and a digit before it. How
    // much a single undo brings back is decided by what the plain box does.
    QTest::newRow("undo backspaces across a soft break")
        << QStringList{"caret:2", "key:Backspace*4", "key:Undo"};
    QTest::newRow("undo a paste at a soft break")
        << QStringList{"caret:0", "clipboard:a\nb", "key:Paste", "key:Undo", "key:Redo"};
    QTest::newRow("undo a cut across pieces")
        << QStringList{"caret:-2500,100", "key:Cut", "key:Undo", "key:Redo", "key:Undo"};
    // The steps are undone in reverse order: the echo goes first and the typed letter second,
    // although they lie in different places of the text.
    QTest::newRow("undo an edit, then an echo") << QStringList{"caret:0", "type:u", "echo:", "key:Undo*2"};

    // The context menu.
    QTest::newRow("menu delete across a soft break") << QStringList{"caret:-5,5", "menu:edit-delete"};
    QTest::newRow("menu cut across a soft break")
        << QStringList{"caret:-5,5", "menu:edit-cut", "noteClipboard:"};
    QTest::newRow("menu paste at a soft break") << QStringList{"caret:0", "clipboard:P Q", "menu:edit-paste"};
    QTest::newRow("menu undo and redo of ctrl+backspace at a soft break")
        << QStringList{"caret:0", "key:DeleteStartOfWord", "menu:edit-undo", "menu:edit-redo"};

    // An input method.
    QTest::newRow("input method commit at a soft break") << QStringList{"caret:0", "commit:\u4E2D\u6587"};
    QTest::newRow("input method composition, then commit at a soft break")
        << QStringList{"caret:0", "commit:zh>", "commit:\u4E2D"};
    QTest::newRow("input method commit over a selection across a soft break")
        << QStringList{"caret:-3,3", "commit:\u5B57"};

    // The echo while the user is at it.
    QTest::newRow("echo with the caret at the end")
        << QStringList{"key:Ctrl+End", "echo:", "type:x", "echo:"};
    QTest::newRow("echo with a selection across a soft break")
        << QStringList{"caret:-5,5", "echo:", "key:Delete"};
    // The selection reaches the place where the echo is added and must not grow with it. The copy
    // still gives the six characters selected, and the z replaces only these.
    QTest::newRow("echo with a selection up to the end")
        << QStringList{"fromEnd:6,0", "echo:", "key:Copy", "noteClipboard:", "type:z"};
    // Echoes take the layouts of pieces well before the end; a selection there stays as it is.
    QTest::newRow("echoes with a selection in older pieces") << QStringList{"fromEnd:4000,2500",
                                                                            "echo:",
                                                                            "echo:",
                                                                            "echo:",
                                                                            "echo:",
                                                                            "echo:",
                                                                            "echo:",
                                                                            "key:Copy",
                                                                            "noteClipboard:",
                                                                            "key:Shift+Right*2",
                                                                            "key:Backspace"};

    // Drag and drop from another program (a move within the log: dragMovesAcrossPieces).
    QTest::newRow("drop at a soft break") << QStringList{"caret:-260", "drop:at@0=dropped "};
    QTest::newRow("drop with line breaks past a line's end")
        << QStringList{"caret:-260", "drop:pastLineEnd@-5=a\nb"};

    // The X11 selection (only where the platform has one).
    QTest::newRow("selection of a mouse selection across a soft break")
        << QStringList{"caret:-260", "mouseSelect:at@-7>right@5", "noteSelection:"};
    QTest::newRow("selection of shift+end before a soft break")
        << QStringList{"caret:-10", "key:Shift+End", "noteSelection:"};
    // The ten characters selected by the mouse are inserted at the soft break. The word "pastes"
    // in the name matters: actsAsOneParagraph looks for it and then checks that the text did
    // change.
    QTest::newRow("middle-click pastes the selection at a soft break")
        << QStringList{"caret:-400", "mouseSelect:at@-300>at@-290", "middleClick:at@0"};

    // Accessible edits.
    QTest::newRow("accessible delete across a soft break") << QStringList{"accessible:delete:-4,4"};
    QTest::newRow("accessible insert at a soft break") << QStringList{"accessible:insert:0=in"};

    // What Qt gives no hook for.
    QTest::newRow("find across a soft break") << QStringList{"caret:-4", "find:"};
    QTest::newRow("text read through QPlainTextEdit") << QStringList{"baseText:"};
    QTest::newRow("the forms a copy offers") << QStringList{"caret:-9,9", "key:Copy", "noteFormats:"};
}

// Runs all of a row's steps on the log, then all of them on the plain box, and compares what See
// finds in each. One more echo is then added to both and the text, lines and caret are compared
// again, to show that the edit left the log in a state it can go on from.
void TestLogView::actsAsOneParagraph() {
    QFETCH(QStringList, steps);

    const bool x11Selection = std::any_of(steps.cbegin(), steps.cend(), [](const QString& step) {
        return step.startsWith(QLatin1String("noteSelection")) ||
               step.startsWith(QLatin1String("middleClick"));
    });
    if (x11Selection && !QApplication::clipboard()->supportsSelection()) {
        QSKIP("this platform has no X11 selection; the x11 run of this test (on Xvfb) covers it");
    }
    for (const QString& step : steps) {
        // The count after the star is cut off before the lookup, so "key:DeleteStartOfWord*2" is
        // looked up by its name alone.
        if (step.startsWith(QLatin1String("key:")) && !KeyOf(step.section(u':', 1).section(u'*', 0, 0))) {
            QSKIP("the key has no binding on this platform's key scheme (delete to the line's end is X11's "
                  "Ctrl+K); the x11 run of this test covers it");
        }
    }
    Fill();
    const QString filled = m_plain->toPlainText();
    QStringList fromEdge = steps;
    // The table is built before the boxes are filled, so it cannot know the text at the soft
    // break; its "find:" step is completed here. Seven characters from four before the edge are a
    // blank, a group, the blank at the break, the next group and its blank.
    if (QTest::currentDataTag() == QLatin1String("find across a soft break")) {
        // A match that runs across the soft break: the blank before it and the word after it.
        fromEdge.last() = QStringLiteral("find:") + m_plain->toPlainText().mid(m_edge - 4, 7);
    }
    for (const bool log : {true, false}) {
        QPlainTextEdit& edit = log ? static_cast<QPlainTextEdit&>(*m_log) : *m_plain;
        edit.setFocus(Qt::OtherFocusReason);
        QStringList noted;
        for (const QString& step : std::as_const(fromEdge)) {
            Perform(edit, step, noted);
        }
        // The notes are kept on the box as a property, since the list ends with this pass of the
        // loop and the comparison comes after both passes.
        edit.setProperty("noted", noted);
    }
    Seen log = See(*m_log);
    Seen plain = See(*m_plain);
    log.noted = m_log->property("noted").toStringList();
    plain.noted = m_plain->property("noted").toStringList();
    // A middle click that did nothing in either box would leave them equal, so a row that pastes
    // must also show a text other than the one filled in.
    if (QByteArray(QTest::currentDataTag()).contains("pastes")) {
        QVERIFY2(plain.text != filled, "the paste must have happened, or there is nothing to compare");
    }

    // What Qt gives no hook for: the rest of such a case only follows from it.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // These three rows compare only their notes, and that comparison is expected to fail. Each
    // expectation names its row and applies to no other. Should the comparison succeed one day, Qt
    // Test reports an unexpected pass as a failure, which tells the maintainer to drop the row's
    // entry.
    if (tag == QLatin1String("find across a soft break") ||
        tag == QLatin1String("text read through QPlainTextEdit") ||
        tag == QLatin1String("the forms a copy offers")) {
        QEXPECT_FAIL(
            "find across a soft break",
            "QPlainTextEdit::find is not virtual and QTextDocument::find searches block by block: a match "
            "across a soft break is not found (the header says so)",
            Abort);
        QEXPECT_FAIL(
            "text read through QPlainTextEdit",
            "QPlainTextEdit::toPlainText is not virtual: read through the base class, the log shows a "
            "line break at every soft break; LogText() is the log's text (the header says so)",
            Abort);
        QEXPECT_FAIL(
            "the forms a copy offers",
            "the log offers its text as plain text only: an HTML form of the selection would show every "
            "piece as a paragraph of its own (the header says so)",
            Abort);
        QCOMPARE(log.noted, plain.noted);
        return;
    }
    // A failed comparison ends the function, so the order decides what gets reported: a wrong text
    // shows up as such before the line breaks and caret places that follow from it.
    QCOMPARE(log.noted, plain.noted);
    QCOMPARE(log.text, plain.text);
    QCOMPARE(log.anchor, plain.anchor);
    QCOMPARE(log.position, plain.position);
    QCOMPARE(log.lines, plain.lines);
    QCOMPARE(log.caretLine, plain.caretLine);
    QCOMPARE(log.caretX, plain.caretX);
    QEXPECT_FAIL(
        "drop with line breaks past a line's end",
        "a plain text box inserts a drop inside an open edit block and scrolls from the half-updated "
        "layout, which leaves the caret's line at the top; the log's view keeps its top line",
        Continue);
    QCOMPARE(log.scroll, plain.scroll);

    // The next echo still runs on after whatever was done.
    QStringList ignored;
    // Whatever the steps read was compared above, so this list only fills the parameter.
    Perform(*m_log, QStringLiteral("echo:"), ignored);
    Perform(*m_plain, QStringLiteral("echo:"), ignored);
    log = See(*m_log);
    plain = See(*m_plain);
    QCOMPARE(log.text, plain.text);
    QCOMPARE(log.lines, plain.lines);
    QCOMPARE(log.position, plain.position);
}

void TestLogView::dragMovesAcrossPieces() {
    // A selection across a soft break dragged to another place in the log: the move is one edit.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP(
            "a drag needs a platform that runs its drag loop, and the offscreen one ends every drag at once; "
            "the x11 run of this test (on Xvfb) covers it");
    }
    Fill();
    const QString filled = m_plain->toPlainText();
    for (const bool log : {true, false}) {
        QPlainTextEdit& edit = log ? static_cast<QPlainTextEdit&>(*m_log) : *m_plain;
        edit.setFocus(Qt::OtherFocusReason);
        QStringList noted;
        // The first caret step scrolls the text before the soft break into view, the second
        // selects twelve characters across the break. Both ends of the drag must lie in the
        // viewport.
        Perform(edit, QStringLiteral("caret:-260"), noted);
        Perform(edit, QStringLiteral("caret:-6,6"), noted);
        QWidget* const viewport = edit.viewport();
        // The press has to land inside the selection, since only there does a move start a drag;
        // elsewhere it would start a new selection. The goal, 250 characters back, lies outside
        // the selection.
        const QPoint from = PointAt(edit, QStringLiteral("at@0"));
        const QPoint to = PointAt(edit, QStringLiteral("at@-250"));
        // The drag runs its own event loop from the move that starts it; the rest of the gesture comes from
        // inside that loop.
        QTimer::singleShot(100, viewport, [viewport, to] {
            // The lambda holds copies of the viewport pointer and the point, because it runs after
            // this statement, from within the drag's loop.
            QTest::mouseMove(viewport, to - QPoint(5, 0));
            QTest::mouseMove(viewport, to);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        });
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // The move has to exceed the platform's drag distance, or Qt still takes it for a click;
        // five pixels are added to be past it.
        QTest::mouseMove(viewport, from + QPoint(QApplication::startDragDistance() + 5, 0));
        // Waits until the drop has changed the text, and fails if it does not within the time Qt
        // allows, so the other box does not start while a drag is still going on.
        QTRY_VERIFY(Text(edit) != filled);
    }
    const Seen log = See(*m_log);
    const Seen plain = See(*m_plain);
    QCOMPARE(plain.text.size(), filled.size()); // moved, not copied
    QCOMPARE(log.text, plain.text);
    QCOMPARE(log.lines, plain.lines);
    QCOMPARE(log.position, plain.position);
    // One undo in each box: if the log took the move as a removal and an insertion in two steps,
    // its text would now differ from the plain box's.
    QTest::keyClick(m_log, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(m_plain, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(See(*m_log).text, See(*m_plain).text);
    QCOMPARE(See(*m_log).lines, See(*m_plain).lines);
}

void TestLogView::rewrapHasAReach() {
    // An edit wraps the lines after it again for ReflowChars; a plain paragraph wraps them again up to its
    // end, which at 10 MB takes seconds for every key. Where every group is the same, lines never fall back
    // into their old breaks after an edit, so the re-wrap runs to its reach.
    Fill(LogView::ReflowChars / 774 + 30, true);
    // The case acts at the first soft break, so that nearly the whole log lies behind it. The fill
    // is at least 22,447 characters longer than ReflowChars: 30 extra frames of 774 characters,
    // less at most 773 lost in the division.
    m_edge = SoftBreakOffset(*m_log, 0);
    for (QPlainTextEdit* const edit : {static_cast<QPlainTextEdit*>(m_log), m_plain}) {
        QStringList noted;
        Perform(*edit, QStringLiteral("caret:0"), noted);
        // A whole group more on the line: every line after it starts one group later, up to the log's end.
        Perform(*edit, QStringLiteral("type:AB "), noted);
    }
    const Seen log = See(*m_log);
    const Seen plain = See(*m_plain);
    QCOMPARE(log.text, plain.text);
    // The lines agree over the reach; past it, one line is short where the re-wrap stopped.
    int reach = 0;
    // Adds up the plain box's lines until their characters come to the edge's offset plus
    // ReflowChars. The line that crosses this limit is still counted, and reach ends up as the
    // number of lines that must agree.
    for (int chars = 0; reach < plain.lines.size() && chars < m_edge + LogView::ReflowChars; ++reach) {
        chars += int(plain.lines.at(reach).size());
    }
    QCOMPARE(log.lines.mid(0, reach), plain.lines.mid(0, reach));
    QEXPECT_FAIL("", "past the re-wrap's reach the log keeps the breaks it had; one line there is short",
                 Continue);
    // This comparison is expected to fail, and Continue lets the test go on to the count below it.
    // If the lines ever agreed to the end, the re-wrap would have no limit and the unexpected pass
    // would be reported.
    QCOMPARE(log.lines, plain.lines);
    // The place where the re-wrap stops costs one extra line: the short one between the new breaks
    // and the old ones.
    QCOMPARE(log.lines.size(), plain.lines.size() + 1);
}

// Asks both boxes the same questions through the interfaces that assistive programs use. It starts
// with the text, goes on to the selection and caret, and ends with places on the screen; offsets
// must mean the same character in both.
void TestLogView::accessibleTextIsTheLogsText() {
    Fill();
    QAccessibleInterface* const log = QAccessible::queryAccessibleInterface(m_log);
    QAccessibleInterface* const plain = QAccessible::queryAccessibleInterface(m_plain);
    // All interfaces used below are checked first, because they are called through pointers that
    // may be null. The interfaces themselves belong to Qt and are not deleted here.
    QVERIFY(log != nullptr && log->textInterface() != nullptr && log->editableTextInterface() != nullptr);
    QVERIFY(plain != nullptr && plain->textInterface() != nullptr);
    QCOMPARE(log->role(), plain->role());
    QCOMPARE(log->text(QAccessible::Value), plain->text(QAccessible::Value));
    QAccessibleTextInterface* const logText = log->textInterface();
    QAccessibleTextInterface* const plainText = plain->textInterface();
    QCOMPARE(logText->characterCount(), plainText->characterCount());
    // Sixteen characters with the soft break in the middle, where the log has to give a blank.
    QCOMPARE(logText->text(m_edge - 8, m_edge + 8), plainText->text(m_edge - 8, m_edge + 8));

    for (QAccessibleTextInterface* const text : {logText, plainText}) {
        text->setSelection(0, m_edge - 5, m_edge + 5);
    }
    int logStart = 0;
    int logEnd = 0;
    int plainStart = 0;
    int plainEnd = 0;
    logText->selection(0, &logStart, &logEnd);
    plainText->selection(0, &plainStart, &plainEnd);
    QCOMPARE(std::make_pair(logStart, logEnd), std::make_pair(plainStart, plainEnd));
    // selectedText marks a block boundary with a paragraph separator. The log has one inside this
    // selection, at the soft break, so it is turned into a blank to match the plain box, whose
    // paragraph has none there.
    QCOMPARE(m_log->textCursor().selectedText().replace(QChar::ParagraphSeparator, u' '),
             m_plain->textCursor().selectedText());
    for (QAccessibleTextInterface* const text : {logText, plainText}) {
        text->setCursorPosition(m_edge);
    }
    QCOMPARE(logText->cursorPosition(), plainText->cursorPosition());
    // On the screen: where the plain box shows the same character in its own view.
    m_log->ensureCursorVisible();
    m_plain->ensureCursorVisible();
    QTextCursor atEdge(m_plain->document());
    atEdge.setPosition(m_edge);
    // The rectangle expected of the log is measured in the plain box, which is valid only if both
    // show the same part of the text; equal scroll values are therefore checked first.
    QCOMPARE(m_log->verticalScrollBar()->value(), m_plain->verticalScrollBar()->value());
    const QRect expected = m_plain->cursorRect(atEdge);
    // The plain box gives a place in its viewport, the accessible interface one on the screen.
    // Mapping it through the log's viewport gives the screen point where the log should show the
    // character. Only corner and height are compared, since a caret's rectangle does not have a
    // character's width.
    QCOMPARE(logText->characterRect(m_edge).topLeft(), m_log->viewport()->mapToGlobal(expected.topLeft()));
    QCOMPARE(logText->characterRect(m_edge).height(), expected.height());
    const QPoint inView = expected.center() + QPoint(3, 0);
    QCOMPARE(logText->offsetAtPoint(m_log->viewport()->mapToGlobal(inView)),
             m_plain->cursorForPosition(inView).position());
}

void TestLogView::emptiedPieceIsNoStep() {
    // A program's own cursor edit can empty a piece; a backspace after it still removes a character.
    Fill();
    QTextCursor cursor(m_log->document());
    // The piece that starts at the soft break. It has a break behind it too, because Fill asks for
    // five and this is the fourth.
    QTextBlock piece = m_log->document()->findBlock(m_edge);
    cursor.setPosition(piece.position());
    // The length counts the block's separator, so one less selects the piece's characters and
    // keeps its boundary. The block stays in the document, but empty.
    cursor.setPosition(piece.position() + piece.length() - 1, QTextCursor::KeepAnchor);
    QTextCursor plainCursor(m_plain->document());
    plainCursor.setPosition(m_edge);
    plainCursor.setPosition(m_edge + piece.length() - 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    plainCursor.removeSelectedText();
    QTextCursor caret = m_log->textCursor();
    // The block handle stays valid through the removal, so next() gives the piece after the
    // emptied one. Its position is now m_edge + 1, since the empty block takes up one position.
    caret.setPosition(piece.next().position());
    m_log->setTextCursor(caret);
    m_plain->moveCursor(QTextCursor::Start);
    QTextCursor plainCaret = m_plain->textCursor();
    // With the characters gone, two blanks meet in the plain text, at m_edge - 1 and m_edge. The
    // caret stands between them and backspace removes the first; it makes no difference to the
    // text which of the two goes.
    plainCaret.setPosition(m_edge);
    m_plain->setTextCursor(plainCaret);
    QTest::keyClick(m_log, Qt::Key_Backspace);
    QTest::keyClick(m_plain, Qt::Key_Backspace);
    // Only the texts are compared, since the two carets were put at different offsets.
    QCOMPARE(m_log->LogText(), m_plain->toPlainText());
}

// This makes the main function, with a QApplication for the widgets. The test class is declared in
// this source file and not in a header, so the output of moc has to be included after it.
QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
