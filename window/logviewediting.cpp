// The log's editing: the caret, the keys, the input method, the mouse, copying and pasting, undo and
// redo, each as a text box does them over one paragraph, however the pieces (logview.cpp) cut it.

#include "logview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

bool MatchesAny(QKeyEvent* event, std::initializer_list<QKeySequence::StandardKey> keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

} // namespace

// The caret at soft breaks

void LogView::MoveCaret(int position, bool keepAnchor) {
    QTextCursor cursor = textCursor();
    if (cursor.position() == position && (keepAnchor || !cursor.hasSelection())) {
        return;
    }
    const int x = cursor.verticalMovementX();
    cursor.setPosition(position, keepAnchor && cursor.hasSelection() ? QTextCursor::KeepAnchor
                                                                     : QTextCursor::MoveAnchor);
    cursor.setVerticalMovementX(x);
    // Taking a cursor scrolls the view to it; the view moves only as the move the caller finishes moves it.
    const int top = verticalScrollBar()->value();
    setTextCursor(cursor);
    verticalScrollBar()->setValue(top);
}

void LogView::UpdateSelectionClipboard() {
    QClipboard* const clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && clipboard->ownsSelection() && textCursor().hasSelection()) {
        clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
    }
}

bool LogView::MoveByWord(QTextCursor& cursor, bool forward, QTextCursor::MoveMode mode) const {
    // The text box moves by words within a block and stops at a block's end; a soft break is a blank, which
    // a word move goes over. Moving on from a piece's end to the next piece's start goes over it already.
    const int start = cursor.position();
    if (forward) {
        cursor.movePosition(QTextCursor::NextWord, mode);
        if (cursor.position() > start && AtSoftBreak(cursor.position())) {
            cursor.movePosition(QTextCursor::NextCharacter, mode);
            return true;
        }
        return false;
    }
    cursor.movePosition(QTextCursor::PreviousWord, mode);
    if (cursor.position() == start - 1 && AtSoftBreak(cursor.position())) {
        cursor.movePosition(QTextCursor::PreviousWord, mode);
        return true;
    }
    return false;
}

bool LogView::MoveByKey(QKeyEvent* event) {
    using Key = QKeySequence;
    const bool wordForward = MatchesAny(event, {Key::MoveToNextWord, Key::SelectNextWord});
    const bool wordBackward = MatchesAny(event, {Key::MoveToPreviousWord, Key::SelectPreviousWord});
    const bool toParagraphStart = MatchesAny(event, {Key::MoveToStartOfBlock, Key::SelectStartOfBlock});
    const bool toParagraphEnd = MatchesAny(event, {Key::MoveToEndOfBlock, Key::SelectEndOfBlock});
    if (!wordForward && !wordBackward && !toParagraphStart && !toParagraphEnd) {
        return false;
    }
    const QTextCursor before = textCursor();
    QPlainTextEdit::keyPressEvent(event);
    if (wordForward || wordBackward) {
        // Where the move would have ended in one paragraph, from where it began.
        QTextCursor cursor = before;
        const bool select = event->modifiers().testFlag(Qt::ShiftModifier);
        if (MoveByWord(cursor, wordForward, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor)) {
            cursor.setVerticalMovementX(-1);
            setTextCursor(cursor);
            ensureCursorVisible();
            UpdateSelectionClipboard();
        }
        return true;
    }
    QTextBlock block = textCursor().block();
    while (toParagraphStart && ContinuesSoftly(block)) {
        block = block.previous();
    }
    while (toParagraphEnd && ContinuesSoftly(block.next())) {
        block = block.next();
    }
    MoveCaret(toParagraphStart ? block.position() : block.position() + block.length() - 1,
              event->modifiers().testFlag(Qt::ShiftModifier));
    UpdateSelectionClipboard();
    return true;
}

// Editing

void LogView::EditAndRewrap(const std::function<void(QTextCursor&)>& edit, bool joinPrevious,
                            bool showCaret) {
    QTextCursor cursor = textCursor();
    EditAndRewrap(cursor, edit, joinPrevious);
    // Only now: the text box reads the lines of the caret's block when it takes a cursor.
    const int top = verticalScrollBar()->value();
    setTextCursor(cursor);
    if (showCaret) {
        ensureCursorVisible();
    } else {
        verticalScrollBar()->setValue(top);
    }
}

void LogView::EditAndRewrap(QTextCursor& cursor, const std::function<void(QTextCursor&)>& edit,
                            bool joinPrevious) {
    QTextCursor from(document());
    from.setPosition(cursor.selectionStart());
    from.setKeepPositionOnInsert(true);
    QTextCursor to(document());
    to.setPosition(cursor.selectionEnd());
    if (m_moveSource) {
        from.setPosition(std::min(from.position(), m_moveSource->first.position()));
        to.setPosition(std::max(to.position(), m_moveSource->second.position()));
    }
    // The view keeps its top line, as it would over a paragraph edited below it.
    const int top = verticalScrollBar()->value();
    QTextCursor group(document());
    group.setPosition(cursor.position());
    if (joinPrevious) {
        group.joinPreviousEditBlock();
    } else {
        group.beginEditBlock();
    }
    edit(cursor);
    // The re-wrap trades blanks and soft breaks one for one: the cursor goes back where the edit left it
    // (a blank put at its place would carry it along).
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    const auto [first, last] = Rewrap(std::min(from.position(), cursor.selectionStart()),
                                      std::max(to.position(), cursor.selectionEnd()));
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    // The view counts lines by block: the edited blocks' counts must be right before the edit block ends.
    for (QTextBlock block = document()->findBlock(first); block.isValid() && block.position() <= last;
         block = block.next()) {
        static_cast<void>(LaidOut(block));
    }
    MarkForRedo(cursor.position());
    group.endEditBlock();
    verticalScrollBar()->setValue(top);
}

std::function<void(QTextCursor&)> LogView::KeyEdit(const QKeyEvent* event) const {
    // The edits the text box makes for these keys, in the order it tests them.
    if (event->key() == Qt::Key_Backspace && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        return [](QTextCursor& cursor) { cursor.deletePreviousChar(); };
    }
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        return [](QTextCursor& cursor) { cursor.insertText(QString(QChar::LineSeparator)); };
    }
    if (event->matches(QKeySequence::Delete)) {
        return [](QTextCursor& cursor) { cursor.deleteChar(); };
    }
    if (event->matches(QKeySequence::Backspace)) {
        return [](QTextCursor& cursor) { cursor.deletePreviousChar(); };
    }
    if (event->matches(QKeySequence::DeleteEndOfWord) || event->matches(QKeySequence::DeleteStartOfWord)) {
        return [this, forward = event->matches(QKeySequence::DeleteEndOfWord)](QTextCursor& cursor) {
            if (!cursor.hasSelection()) {
                static_cast<void>(MoveByWord(cursor, forward, QTextCursor::KeepAnchor));
            }
            cursor.removeSelectedText();
        };
    }
    if (IsTyping(event)) {
        // Overwriting at a piece's end takes the blank the soft break stands for.
        return [this, overwrite = overwriteMode(), text = event->text()](QTextCursor& cursor) {
            if (overwrite && !cursor.hasSelection() &&
                (!cursor.atBlockEnd() || AtSoftBreak(cursor.position()))) {
                cursor.deleteChar();
            }
            cursor.insertText(text);
        };
    }
    return {};
}

bool LogView::IsTyping(const QKeyEvent* event) {
    // What the text box takes as typed text.
    const QString text = event->text();
    if (text.isEmpty()) {
        return false;
    }
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format) {
        return true;
    }
    if (event->modifiers() == Qt::ControlModifier ||
        event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) || c == u'\t';
}

void LogView::EditByKey(QKeyEvent* event) {
    const bool backspace =
        event->key() == Qt::Key_Backspace && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
    QTextCursor cursor = textCursor();
    const std::function<void(QTextCursor&)> edit = KeyEdit(event);
    if (!edit || !NearSoftBreak(cursor.selectionStart(), cursor.selectionEnd())) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // The text box makes a run of typing, of backspaces or of deletes one undo step; so does the log, with
    // the re-wrap of each key in the same step.
    Run run = Run::None;
    if (!cursor.hasSelection()) {
        if (IsTyping(event) && !overwriteMode()) {
            run = Run::Typing;
        } else if (backspace) {
            run = Run::Backspace;
        } else if (event->matches(QKeySequence::Delete)) {
            run = Run::Delete;
        }
    }
    const bool continues = run != Run::None && run == m_run.kind &&
                           m_run.undoSteps == document()->availableUndoSteps() &&
                           m_run.position == cursor.position();
    EditAndRewrap(cursor, edit, continues);
    setTextCursor(cursor);
    ensureCursorVisible();
    m_run = {run, document()->availableUndoSteps(), textCursor().position()};
    event->accept();
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (MoveByKey(event)) {
        return;
    }
    using Key = QKeySequence;
    if (isReadOnly() || MatchesAny(event, {Key::Copy, Key::SelectAll, Key::Paste})) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (MatchesAny(event, {Key::Undo, Key::Redo})) {
        UndoOrRedo(event->matches(Key::Undo));
        event->accept();
        return;
    }
    if (event->matches(Key::InsertParagraphSeparator)) {
        EditAndRewrap([](QTextCursor& cursor) { InsertLineBreak(cursor); });
        event->accept();
        return;
    }
    if (event->matches(Key::DeleteEndOfLine)) {
        EditAndRewrap([](QTextCursor& cursor) { DeleteToParagraphEnd(cursor); });
        event->accept();
        return;
    }
    if (event->matches(Key::Cut)) {
        CutSelection(true);
        event->accept();
        return;
    }
    EditByKey(event);
}

void LogView::inputMethodEvent(QInputMethodEvent* event) {
    if (isReadOnly() || (event->commitString().isEmpty() && event->replacementLength() == 0)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const QTextCursor cursor = textCursor();
    if (!NearSoftBreak(cursor.selectionStart(), cursor.selectionEnd())) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const bool commitOnly = event->replacementLength() == 0 && event->preeditString().isEmpty() &&
                            std::none_of(event->attributes().cbegin(), event->attributes().cend(),
                                         [](const QInputMethodEvent::Attribute& attribute) {
                                             return attribute.type == QInputMethodEvent::Selection;
                                         });
    if (commitOnly) {
        // As the text box does it: the composition ends, and the commit is an undo step of its own.
        if (QTextLayout* const layout = cursor.block().layout(); !layout->preeditAreaText().isEmpty()) {
            layout->setPreeditArea(-1, QString());
        }
        const QString commit = event->commitString();
        EditAndRewrap([&commit](QTextCursor& edit) {
            edit.removeSelectedText();
            InsertUserText(edit, commit);
        });
        event->accept();
        return;
    }
    // A commit that comes with a new composition: the input method's own edit, then the re-wrap as a
    // step of its own.
    QPlainTextEdit::inputMethodEvent(event);
    EditAndRewrap([](QTextCursor&) {});
}

void LogView::InsertUserText(QTextCursor& cursor, const QString& text) {
    // The user's line breaks are hard, even inside a piece: the block after one never continues softly.
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        const QChar c = atEnd ? QChar() : text.at(i);
        if (!atEnd && c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator) {
            continue;
        }
        if (i > begin) {
            cursor.insertText(text.mid(begin, i - begin));
        }
        if (atEnd) {
            break;
        }
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            ++i;
        }
        cursor.insertBlock(Marked(cursor.blockFormat(), false));
        begin = i + 1;
    }
}

void LogView::InsertLineBreak(QTextCursor& cursor) {
    // Not the text box's own break, whose new block would take the piece's format and so continue softly.
    cursor.removeSelectedText();
    InsertUserText(cursor, QStringLiteral("\n"));
}

void LogView::DeleteToParagraphEnd(QTextCursor& cursor) {
    QTextBlock block = cursor.block();
    while (ContinuesSoftly(block.next())) {
        block = block.next();
    }
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void LogView::UndoOrRedo(bool undoing) {
    // The view keeps its top line, as over a paragraph, although undoing re-wraps pieces and so renumbers
    // blocks (the view holds its top as a block's number).
    const int top = verticalScrollBar()->value();
    int from = document()->characterCount();
    int to = 0;
    const QMetaObject::Connection changes =
        connect(document(), &QTextDocument::contentsChange, this, [&from, &to](int at, int, int added) {
            from = std::min(from, at);
            to = std::max(to, at + added);
        });
    if (undoing) {
        undo();
    } else {
        redo();
    }
    disconnect(changes);
    // The view counts lines by block, and the blocks the step brought back have not been laid out yet.
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        static_cast<void>(LaidOut(block));
    }
    verticalScrollBar()->setValue(top);
    ensureCursorVisible();
}

void LogView::CutSelection(bool showCaret) {
    if (isReadOnly() || !textCursor().hasSelection()) {
        return;
    }
    if (!NearSoftBreak(textCursor().selectionStart(), textCursor().selectionEnd())) {
        cut();
        if (showCaret) {
            ensureCursorVisible();
        }
        return;
    }
    copy();
    EditAndRewrap([](QTextCursor& cursor) { cursor.removeSelectedText(); }, false, showCaret);
}

void LogView::DeleteSelection() {
    if (isReadOnly() || !textCursor().hasSelection()) {
        return;
    }
    EditAndRewrap([](QTextCursor& cursor) { cursor.removeSelectedText(); }, false, false);
}

void LogView::ReplaceText(int from, int to, const QString& text) {
    if (isReadOnly()) {
        return;
    }
    // The caret stays where it is, moved only by the edit, as a plain text box's is by such an edit.
    QTextCursor cursor(document());
    const int end = document()->characterCount() - 1;
    cursor.setPosition(std::clamp(from, 0, end));
    cursor.setPosition(std::clamp(to, 0, end), QTextCursor::KeepAnchor);
    EditAndRewrap(cursor, [&text](QTextCursor& edit) {
        edit.removeSelectedText();
        InsertUserText(edit, text);
    });
}

// Copying, pasting, dragging

QMimeData* LogView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* const data = new QMimeData;
    data->setText(TextBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void LogView::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || source == nullptr || !source->hasText()) {
        return;
    }
    const QString text = source->text();
    EditAndRewrap([&text](QTextCursor& cursor) {
        cursor.removeSelectedText();
        InsertUserText(cursor, text);
    });
}

void LogView::dropEvent(QDropEvent* event) {
    // A move within the log takes the selection away first: the lines there are wrapped again too, in the
    // drop's one undo step (by insertFromMimeData, which the text box calls inside it).
    if (!isReadOnly() && event->source() == viewport() && event->dropAction() == Qt::MoveAction) {
        const QTextCursor selection = textCursor();
        QTextCursor from(document());
        from.setPosition(selection.selectionStart());
        from.setKeepPositionOnInsert(true);
        QTextCursor to(document());
        to.setPosition(selection.selectionEnd());
        m_moveSource = std::make_pair(from, to);
    }
    QPlainTextEdit::dropEvent(event);
    m_moveSource.reset();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* const menu = createStandardContextMenu(event->pos());
    if (menu == nullptr) {
        return;
    }
    // Cut and Delete from the menu wrap the lines again as the keys do; Undo and Redo keep the view's top
    // line as the keys do.
    for (QAction* const action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-cut")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { CutSelection(false); });
        } else if (name == QLatin1String("edit-delete")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &LogView::DeleteSelection);
        } else if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this,
                    [this, undo = name == QLatin1String("edit-undo")] { UndoOrRedo(undo); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The mouse

void LogView::mousePressEvent(QMouseEvent* event) {
    const bool triple = m_tripleClickTimer.isActive() && event->button() == Qt::LeftButton &&
                        (event->position().toPoint() - m_tripleClickPoint).manhattanLength() <
                            QApplication::startDragDistance();
    QPlainTextEdit::mousePressEvent(event);
    if (triple) {
        m_tripleClickTimer.stop();
        // The text box selects the block and the break after it: here, the paragraph the piece is part of.
        QTextCursor cursor = textCursor();
        QTextBlock first = document()->findBlock(cursor.selectionStart());
        while (ContinuesSoftly(first)) {
            first = first.previous();
        }
        QTextBlock last = document()->findBlock(cursor.selectionStart());
        while (ContinuesSoftly(last.next())) {
            last = last.next();
        }
        const int end = last.next().isValid() ? last.next().position() : last.position() + last.length() - 1;
        cursor.setPosition(first.position());
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        UpdateSelectionClipboard();
    }
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_tripleClickPoint = event->position().toPoint();
        m_tripleClickTimer.start(QApplication::doubleClickInterval(), this);
    }
}

void LogView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_tripleClickTimer.timerId()) {
        m_tripleClickTimer.stop();
        return;
    }
    QPlainTextEdit::timerEvent(event);
}
