#pragma once

#include <QPlainTextEdit>
#include <QString>

class QMimeData;
class QTextBlock;

// The byte log: an editable, word-wrapped text box without scroll bars. Echoed bytes go after whatever
// it holds; the user's caret and selection stay where they are, and the view follows the end.
//
// The echo never adds a line break, so the log's end is one paragraph that grows with every frame, and a
// text view lays a paragraph out as a whole on every change. So the view keeps that run-on end in pieces of
// one visual line each, split where the word wrap breaks anyway: a piece after such a soft break carries a
// mark in its block format. The log's text, a copied selection and editing see no soft break: reading and
// copying join the pieces again, and backspace or delete at a piece's edge removes a real character.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    // Inserts text at the very end as one edit (one undo step), then scrolls to the end.
    void AppendAtEnd(const QString& text);

    // The log's text: line breaks only where the user (or setPlainText) put them. Hides the base class's
    // function on purpose, which would show the soft breaks as line breaks.
    [[nodiscard]] QString toPlainText() const;
    // The log's text from document position from up to to, soft breaks left out.
    [[nodiscard]] QString TextBetween(int from, int to) const;

    // True when block continues the block before it after a soft break.
    [[nodiscard]] static bool ContinuesSoftly(const QTextBlock& block);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Splits the last block where its lines break, so each piece is one visual line.
    void SplitLastBlock();
    // Inserts text typed or pasted by the user at cursor: its line breaks become hard ones.
    static void InsertUserText(QTextCursor& cursor, const QString& text);
    // Backspace (forward false) or delete (forward true) over a soft break: removes the real character
    // beyond it. False when cursor is not at a soft break.
    bool DeleteAcrossSoftBreak(bool forward);
};
