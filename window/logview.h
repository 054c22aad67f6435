#pragma once

#include <QBasicTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QString>
#include <QTextCursor>
#include <QTextFormat>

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
// after a blank, and a long echo goes in a piece's worth at a time, so it too ends up in pieces. The blank
// goes: the break between the pieces (a soft break) stands for it, so the document holds as many characters
// as the log's text and every document position is the same offset in the text. A piece after a soft break
// carries a mark in its block format. An echo then lays out at most one piece, whatever the log's length,
// and pieces out of sight drop their layouts (the view lays out again what it shows).
//
// To the user the pieces are one paragraph. Reading (LogText, TextBetween), copying, dragging and the
// accessible text read a soft break as its blank. The caret moves over it as over that blank: the end of a
// piece is the place before the blank, at the end of its wrapped line, the next piece's start the place after
// it; Delete and Backspace there take the blank away. Word moves and deletes, triple clicks and moves to a
// paragraph's ends go across soft breaks; Enter and pasted line breaks make hard breaks; after an edit the
// lines are wrapped again across the soft breaks that follow it, as the paragraph would wrap, for up to
// ReflowChars characters, in the edit's one undo step.
//
// What Qt gives no hook for, and so sees the pieces: QPlainTextEdit::toPlainText() and
// document()->toPlainText() show a line break at every soft break, and a cursor's selectedText() a paragraph
// separator (read the log with LogText() or TextBetween()); find() and QTextDocument::find() search piece by
// piece, so they miss a match that runs across a soft break. A copy offers plain text only (a plain text box
// adds an HTML form, which would show every piece as a paragraph of its own). The pieces follow the width
// and font the view had when they were made; the window never changes either.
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

    // The log's text: line breaks only where the user (or setPlainText) put them, a blank at every soft
    // break. Its offsets are the document's positions.
    [[nodiscard]] QString LogText() const;
    // The log's text from position from up to to.
    [[nodiscard]] QString TextBetween(int from, int to) const;

    // Replaces the log's text from offset from up to to with text, as an edit of the user's: one undo step,
    // its line breaks hard, the lines after it wrapped again.
    void ReplaceText(int from, int to, const QString& text);

    // True when block continues the block before it after a soft break.
    [[nodiscard]] static bool ContinuesSoftly(const QTextBlock& block);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // The piece model (logview.cpp).

    // format marked as a piece's that continues the one before it after a soft break, or not.
    [[nodiscard]] static QTextBlockFormat Marked(QTextBlockFormat format, bool soft);
    // True at the end of a piece that a soft break follows.
    [[nodiscard]] bool AtSoftBreak(int position) const;
    // Whether the blocks from position from to position to have a soft break at either side or inside.
    [[nodiscard]] bool NearSoftBreak(int from, int to) const;
    // Makes redo of the edit step being built put the caret at position.
    void MarkForRedo(int position);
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

    // The editing (logviewediting.cpp).

    // Moves the caret to position, with the anchor if there is no selection and keepAnchor is false.
    void MoveCaret(int position, bool keepAnchor);
    // Gives the selection clipboard the joined text of a selection changed after the text box set it.
    void UpdateSelectionClipboard();

    // Moves cursor by a word as the text box does in one paragraph, over soft breaks as over blanks; true
    // if a soft break made it go further than the text box's own move.
    bool MoveByWord(QTextCursor& cursor, bool forward, QTextCursor::MoveMode mode) const;
    // A key that moves by words or to a paragraph's start or end: the text box's move, carried on across
    // soft breaks.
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
    // The edit the text box makes for a key, for the keys whose edit can cross a soft break; empty for
    // others.
    [[nodiscard]] std::function<void(QTextCursor&)> KeyEdit(const QKeyEvent* event) const;
    // Whether the text box takes the key's text as typed.
    [[nodiscard]] static bool IsTyping(const QKeyEvent* event);

    // Inserts text typed or pasted by the user at cursor: its line breaks become hard ones.
    static void InsertUserText(QTextCursor& cursor, const QString& text);
    // Enter: a hard break at the cursor.
    static void InsertLineBreak(QTextCursor& cursor);
    // Removes from the cursor up to the end of its paragraph, soft breaks included, as the text box's
    // delete-to-end-of-line does within a block.
    static void DeleteToParagraphEnd(QTextCursor& cursor);
    void UndoOrRedo(bool undoing);
    // Cut and Delete of the selection; the keys' Cut shows the caret after, the context menu's do not.
    void CutSelection(bool showCaret);
    void DeleteSelection();

    // The run of keys the last edit near a soft break was part of, to make the run one undo step: its kind,
    // the document's undo count after it and the caret's position after it.
    enum class Run { None, Typing, Backspace, Delete };
    struct RunState {
        Run kind = Run::None;
        int undoSteps = -1;
        int position = -1;
    };
    RunState m_run;
    // While a drop moves text within the log: where the moved text was.
    std::optional<std::pair<QTextCursor, QTextCursor>> m_moveSource;
    // A press this soon after a double click, this close to it, is a triple click.
    QBasicTimer m_tripleClickTimer;
    QPoint m_tripleClickPoint;
};
