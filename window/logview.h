#pragma once

#include <QBasicTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QString>
#include <QTextCursor>

#include <functional>
#include <optional>
#include <utility>

class QMimeData;
class QTextBlock;
class QTextLayout;

// The byte log: an editable, word-wrapped text box without scroll bars. Echoed bytes go after whatever
// it holds; the user's caret and selection stay where they are, and the view follows the end.
//
// The echo never adds a line break, so the log's end is one paragraph that grows with every frame, and a text
// view lays a changed paragraph out as a whole. So the view keeps run-on text in pieces (blocks) of a few KB:
// once the last piece grows past PieceChars, the echo splits it where the word wrap starts its last line
// after a blank, and a long echo goes in a piece's worth at a time, so it too ends up in pieces. A piece after such a soft break carries a mark in its block format. An echo then lays out at
// most one piece, whatever the log's length, and pieces out of sight drop their layouts (the view lays out
// again what it shows).
//
// To the user the pieces are one paragraph. Reading (LogText, TextBetween), copying, dragging and the
// accessible text join them; every key and mouse action that moves the caret or edits acts at a soft break as
// at an ordinary wrap (a caret at a soft break stands at the start of the next line, as at a wrap), with the
// text box's undo steps; Enter and pasted line breaks make hard breaks; after an edit the lines are wrapped
// again across the soft breaks that follow it, as the paragraph would wrap, for up to ReflowChars characters.
//
// What Qt gives no hook for, and so sees the pieces: QPlainTextEdit::toPlainText() and
// document()->toPlainText() show a line break at every soft break (read the log with LogText()); find() and
// QTextDocument::find() search piece by piece, so they miss a match that runs across a soft break; the text
// change notices the text box sends to assistive tools count document positions, soft breaks included (the
// accessible text and its offsets do not). A copy offers plain text only (a plain text box adds an HTML form,
// which would show every piece as a paragraph of its own). The pieces follow the width and font the view had
// when they were made; the window never changes either.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    // A piece grows to about this many characters before the echo splits it.
    static constexpr int PieceChars = 2048;
    // How far beyond an edit its lines are wrapped again across soft breaks.
    static constexpr int ReflowChars = 64 * 1024;

    // Inserts text at the very end as one edit (one undo step), then scrolls to the end.
    void AppendAtEnd(const QString& text);

    // The log's text: line breaks only where the user (or setPlainText) put them.
    [[nodiscard]] QString LogText() const;
    // The log's text from document position from up to to, soft breaks left out.
    [[nodiscard]] QString TextBetween(int from, int to) const;
    // Offset in LogText() of a document position; both sides of a soft break have the same offset.
    [[nodiscard]] int TextOffset(int position) const;
    // Document position of an offset in LogText(); at a soft break, the start of the piece after it.
    [[nodiscard]] int DocumentPosition(int offset) const;

    // Replaces the log's text from offset from up to to with text, as an edit of the user's: one undo step,
    // its line breaks hard, the lines after it wrapped again.
    void ReplaceText(int from, int to, const QString& text);

    // True when block continues the block before it after a soft break.
    [[nodiscard]] static bool ContinuesSoftly(const QTextBlock& block);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Where a caret that lands on the end of a piece before a soft break goes: to the start of the next
    // piece, as after moving right across a wrap, or before the blank the piece ends in, where a click or
    // End past the end of a wrapped line puts it.
    enum class Landing { NextLine, LineEnd };

    [[nodiscard]] bool AtPieceStart(int position) const;
    [[nodiscard]] bool AtPieceEnd(int position) const;
    // The same place in the text, on the side of the soft breaks there (if any) before or after them.
    [[nodiscard]] int BeforeSoftBreaks(int position) const;
    [[nodiscard]] int AfterSoftBreaks(int position) const;
    // Moves the caret to position, with the anchor if there is no selection and keepAnchor is false.
    void MoveCaret(int position, bool keepAnchor);
    // A caret left at the end of a piece before a soft break goes where landing says.
    void SettleCaret(Landing landing);
    // Gives the selection clipboard the joined text of a selection changed after the text box set it.
    void UpdateSelectionClipboard();

    // A key that moves the caret or the selection, handled by the text box from the side of a soft break
    // it moves away from.
    [[nodiscard]] bool MoveByKey(QKeyEvent* event);
    // A key that may edit.
    void EditByKey(QKeyEvent* event);
    // Runs an edit of the user's, done on a copy of the caret's cursor, as one undo step with the re-wrap of
    // the lines around it (or as part of the step before); the caret takes the cursor after.
    // The view then shows the caret, as after a key (not after the context menu's actions).
    void EditAndRewrap(const std::function<void(QTextCursor&)>& edit, bool joinPrevious = false,
                       bool showCaret = true);
    // The same on cursor, which keeps where the edit leaves it; the caret is only moved by the edit.
    void EditAndRewrap(QTextCursor& cursor, const std::function<void(QTextCursor&)>& edit,
                       bool joinPrevious = false);
    // Makes redo of the edit step being built put the caret at position.
    void MarkForRedo(int position);
    // The edit the text box makes for a key, for the keys whose edit can cross a soft break; empty for
    // others.
    [[nodiscard]] std::function<void(QTextCursor&)> KeyEdit(const QKeyEvent* event) const;
    // Whether the text box takes the key's text as typed.
    [[nodiscard]] static bool IsTyping(const QKeyEvent* event);
    // Whether the blocks from position from to position to have a soft break at either side or inside.
    [[nodiscard]] bool NearSoftBreak(int from, int to) const;

    // Splits the last block before its last line once it holds more than PieceChars; true if it did.
    bool SplitTail();
    // Frees the line records of a piece's layout, which Qt keeps until the block goes.
    void DropLayout(const QTextBlock& piece);
    // Wraps the lines again from the piece before position from on, across soft breaks, until a soft break
    // past position to falls where the word wrap puts it (or ReflowChars have been wrapped past to). Gives
    // back the range of positions it may have changed.
    std::pair<int, int> Rewrap(int from, int to);
    // Joins block with the soft piece after it and splits the result into pieces of about PieceChars at its
    // line starts; gives back the last of them.
    QTextBlock JoinWithNext(const QTextBlock& block);
    // Splits block at the starts of its lines that follow a blank, each piece at least PieceChars long (the
    // last one: whatever is left); with tail, only before its last such line. Gives back the last piece.
    QTextBlock SplitAtLines(const QTextBlock& block, bool tail);
    // Whether the soft break between block and next falls where the word wrap puts it.
    [[nodiscard]] bool SoftBreakHolds(const QTextBlock& block, const QTextBlock& next) const;
    // The layout of block at the view's width, laid out now if it is not.
    [[nodiscard]] const QTextLayout* LaidOut(const QTextBlock& block) const;
    // Where the word wrap starts lines in text laid out as a paragraph of the log.
    [[nodiscard]] QList<int> LineStarts(const QString& text, int maxLines) const;
    [[nodiscard]] qreal LineWidth() const;

    // Inserts text typed or pasted by the user at cursor: its line breaks become hard ones.
    static void InsertUserText(QTextCursor& cursor, const QString& text);
    // Enter: a hard break at the cursor; at a soft break, that break becomes hard.
    void InsertLineBreak(QTextCursor& cursor) const;
    // Removes from the cursor up to the end of its paragraph, soft breaks included, as the text box's
    // delete-to-end-of-line does within a block.
    static void DeleteToParagraphEnd(QTextCursor& cursor);
    void UndoOrRedo(bool undoing);
    // Cut and Delete of the selection; the keys' Cut shows the caret after, the context menu's do not.
    void CutSelection(bool showCaret);
    void DeleteSelection();

    // The run of keys the last edit near a soft break was part of, to make the run one undo step: its kind,
    // the document's undo count after it and the text offset of the caret after it.
    enum class Run { None, Typing, Backspace, Delete };
    struct RunState {
        Run kind = Run::None;
        int undoSteps = -1;
        int offset = -1;
    };
    RunState m_run;
    // While a drop moves text within the log: where the moved text was.
    std::optional<std::pair<QTextCursor, QTextCursor>> m_moveSource;
    // A press this soon after a double click, this close to it, is a triple click.
    QBasicTimer m_tripleClickTimer;
    QPoint m_tripleClickPoint;
};
