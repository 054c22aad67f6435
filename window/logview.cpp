#include "logview.h"

#include "logviewaccessible.h"

#include <QAbstractTextDocumentLayout>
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

#include <QList>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

// Block format property of a piece that continues the one before it after a soft break.
constexpr int SoftBreakProperty = QTextFormat::UserProperty + 1;

// Characters of the piece after a soft break that decide whether the word wrap would put anything of it on
// the line before the break: more than a line holds.
constexpr int ProbeChars = 256;

QTextBlockFormat Marked(QTextBlockFormat format, bool soft) {
    if (soft) {
        format.setProperty(SoftBreakProperty, true);
    } else {
        format.clearProperty(SoftBreakProperty);
    }
    return format;
}

// What the plain text of the document shows for characters the document keeps in other forms.
void AsPlainText(QString& text) {
    for (QChar& c : text) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = u'\n';
        } else if (c == QChar::Nbsp) {
            c = u' ';
        }
    }
}

bool MatchesAny(QKeyEvent* event, std::initializer_list<QKeySequence::StandardKey> keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

} // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next part, as in the window's tab order; the log takes no tab characters.
    setTabChangesFocus(true);
    LogViewAccessible::Install();
}

bool LogView::ContinuesSoftly(const QTextBlock& block) {
    return block.isValid() && block.blockFormat().boolProperty(SoftBreakProperty);
}

bool LogView::AtSoftBreak(int position) const {
    const QTextBlock block = document()->findBlock(position);
    return position == block.position() + block.length() - 1 && ContinuesSoftly(block.next());
}

// Reading

QString LogView::LogText() const {
    return TextBetween(0, document()->characterCount() - 1);
}

QString LogView::TextBetween(int from, int to) const {
    QString text;
    if (to <= from) {
        return text;
    }
    text.reserve(to - from);
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const QString blockText = block.text();
        const int start = block.position();
        const int first = std::max(from, start) - start;
        const int past = std::min<int>(to, start + int(blockText.size())) - start;
        if (past > first) {
            text += QStringView(blockText).mid(first, past - first);
        }
        // A soft break is the blank it stands for.
        const int separator = start + int(blockText.size());
        if (separator >= from && separator < to) {
            text += ContinuesSoftly(block.next()) ? u' ' : u'\n';
        }
    }
    AsPlainText(text);
    return text;
}

// The echo

void LogView::AppendAtEnd(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // A soft break takes the place of a blank, so the pieces' breaks move no position: the user's caret and
    // selection go back where they were, a caret at the old end before the new text, as in a text box.
    const QTextCursor userCursor = textCursor();
    const int anchor = userCursor.anchor();
    const int position = userCursor.position();

    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    // A long echo goes in a piece's worth at a time, each split off as it comes, so that only the last
    // pieces are ever laid out: the echo of the largest frame (196,602 characters) would otherwise stay one
    // block, laid out whole with every later echo's layout of the tail.
    bool split = false;
    for (qsizetype at = 0; at < text.size(); at += PieceChars) {
        end.insertText(text.mid(at, PieceChars));
        split = SplitTail() || split;
    }
    if (split) {
        MarkForRedo(document()->characterCount() - 1);
    }
    end.endEditBlock();

    const QTextCursor moved = textCursor();
    if (moved.anchor() != anchor || moved.position() != position) {
        QTextCursor restored(document());
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
    // The scroll bar is hidden but still drives the view; its maximum shows the last line.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool LogView::SplitTail() {
    const QTextBlock last = document()->lastBlock();
    if (last.length() - 1 <= PieceChars || SplitAtLines(last, true) == last) {
        return false;
    }
    // Two pieces and a line fill the view; the piece before them is out of sight (unless the user scrolled
    // up, and then the view lays it out again as it shows it): its layout goes.
    const QTextBlock old = document()->lastBlock().previous().previous().previous();
    if (ContinuesSoftly(old)) {
        DropLayout(old);
    }
    return true;
}

void LogView::DropLayout(const QTextBlock& piece) {
    // A block keeps a record of every visual line once it has been laid out, and Qt frees it only with the
    // block: the piece gets a new block, the break before it taken away and put back.
    const int lines = piece.lineCount();
    const QTextBlockFormat format = piece.blockFormat();
    QTextCursor again(document());
    again.setPosition(piece.position() - 1);
    again.setPosition(piece.position(), QTextCursor::KeepAnchor);
    again.removeSelectedText();
    again.insertBlock(format);
    again.block().setLineCount(lines);
}

// Pieces

qreal LogView::LineWidth() const {
    // As the document layout of a text box wrapped at the widget's width has it.
    return viewport()->width() - 2 * document()->documentMargin();
}

const QTextLayout* LogView::LaidOut(const QTextBlock& block) const {
    // Before the view has its width every paragraph is one line: nothing to split at.
    if (viewport()->width() <= 0) {
        return nullptr;
    }
    // Inside an edit block the view has not laid changed text out yet: do it now, at the view's width.
    QTextBlock(block).clearLayout();
    static_cast<void>(document()->documentLayout()->blockBoundingRect(block));
    const QTextLayout* const layout = block.layout();
    return layout != nullptr && layout->lineCount() > 0 ? layout : nullptr;
}

QList<int> LogView::LineStarts(const QString& text, int maxLines) const {
    QTextLayout layout(text, document()->defaultFont());
    layout.setTextOption(document()->defaultTextOption());
    QList<int> starts;
    layout.beginLayout();
    while (int(starts.size()) < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(LineWidth());
        starts.append(line.textStart());
    }
    layout.endLayout();
    return starts;
}

bool LogView::SoftBreakHolds(const QTextBlock& block, const QTextBlock& next) const {
    // The break is a blank between two words: an empty piece, or a blank at a piece's start, would show
    // where the paragraph shows none.
    const QString nextText = next.text();
    if (block.length() <= 1 || nextText.isEmpty() || nextText.at(0).isSpace()) {
        return false;
    }
    const QTextLayout* const layout = LaidOut(block);
    if (layout == nullptr) {
        return true;
    }
    const QString tail = block.text().mid(layout->lineAt(layout->lineCount() - 1).textStart());
    const QList<int> starts = LineStarts(tail + u' ' + nextText.left(ProbeChars), 2);
    return starts.size() == 2 && starts.at(1) == tail.size() + 1;
}

QTextBlock LogView::SplitAtLines(const QTextBlock& block, bool tail) {
    const QTextLayout* const layout = LaidOut(block);
    if (layout == nullptr) {
        return block;
    }
    const QString text = block.text();
    QList<int> cuts;
    int pieceStart = 0;
    for (int i = 1; i < layout->lineCount(); ++i) {
        const int start = layout->lineAt(i).textStart();
        if (start <= 0 || start >= text.size() || text.at(start - 1) != u' ') {
            continue;
        }
        if (tail) {
            cuts = {start};
        } else if (start - pieceStart >= PieceChars) {
            cuts.append(start);
            pieceStart = start;
        }
    }
    if (cuts.isEmpty()) {
        return block;
    }
    // The view counts lines by block: each piece has the lines it had in the whole.
    QList<int> lineCounts;
    int line = 0;
    for (const int cut : std::as_const(cuts)) {
        const int before = line;
        while (line < layout->lineCount() && layout->lineAt(line).textStart() < cut) {
            ++line;
        }
        lineCounts.append(line - before);
    }
    lineCounts.append(layout->lineCount() - line);
    const int base = block.position();
    const QTextBlockFormat soft = Marked(block.blockFormat(), true);
    QTextCursor split(document());
    // The blank before each cut becomes the soft break: no position moves.
    for (const int cut : std::as_const(cuts)) {
        split.setPosition(base + cut - 1);
        split.setPosition(base + cut, QTextCursor::KeepAnchor);
        split.insertBlock(soft);
    }
    QTextBlock piece = document()->findBlock(base);
    for (qsizetype i = 0; i < lineCounts.size(); ++i) {
        piece.setLineCount(lineCounts.at(i));
        if (i + 1 < lineCounts.size()) {
            piece = piece.next();
        }
    }
    return piece;
}

QTextBlock LogView::JoinWithNext(const QTextBlock& block) {
    // The soft break becomes the blank it stands for. The joined block keeps the first one's format, so its
    // own break before it stays as it was (the text document gives it the second's when the first is empty).
    const int separator = block.position() + block.length() - 1;
    const QTextBlockFormat format = block.blockFormat();
    QTextCursor join(document());
    join.setPosition(separator);
    join.setPosition(separator + 1, QTextCursor::KeepAnchor);
    join.insertText(QStringLiteral(" "));
    if (join.blockFormat() != format) {
        join.setBlockFormat(format);
    }
    return SplitAtLines(document()->findBlock(separator), false);
}

std::pair<int, int> LogView::Rewrap(int from, int to) {
    if (viewport()->width() <= 0) {
        return {from, to};
    }
    QTextBlock block = document()->findBlock(from);
    // The piece before may now take the first word of the edited one.
    if (ContinuesSoftly(block)) {
        block = block.previous();
    }
    const int first = block.position();
    int budget = ReflowChars;
    while (block.isValid()) {
        // A piece the edit made long is split again, so that later edits there stay quick.
        if (block.position() <= to && block.length() > 2 * PieceChars) {
            block = SplitAtLines(block, false);
        }
        const QTextBlock next = block.next();
        if (!next.isValid()) {
            break;
        }
        const bool pastEdit = next.position() > to;
        if (!ContinuesSoftly(next) || SoftBreakHolds(block, next)) {
            // From a break past the edit that holds on, everything is wrapped as before.
            if (pastEdit) {
                break;
            }
            block = next;
            continue;
        }
        if (pastEdit) {
            budget -= next.length();
            if (budget < 0) {
                break;
            }
        }
        block = JoinWithNext(block);
    }
    return {first, std::max(to, block.position() + block.length() - 1)};
}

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

bool LogView::NearSoftBreak(int from, int to) const {
    const QTextBlock last = document()->findBlock(to);
    for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
        if (ContinuesSoftly(block) || ContinuesSoftly(block.next())) {
            return true;
        }
        if (block == last) {
            break;
        }
    }
    return false;
}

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

void LogView::MarkForRedo(int position) {
    // Redo puts the caret where the last change of the step was; a change of nothing at the caret's place,
    // made last, puts it where the edit left it, as after the edit itself.
    QTextCursor mark(document());
    mark.setPosition(position);
    mark.insertText(QString(QChar(0x200B)));
    mark.deletePreviousChar();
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
