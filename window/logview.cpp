// The log's pieces: the echo at the end, the soft breaks between pieces, reading the text across them,
// and the wrap of the lines again after an edit. The editing that keeps the pieces whole to the user is
// in logviewediting.cpp.

#include "logview.h"

#include "logviewaccessible.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <QList>

#include <algorithm>
#include <utility>

namespace {

// Block format property of a piece that continues the one before it after a soft break.
constexpr int SoftBreakProperty = QTextFormat::UserProperty + 1;

// Characters of the piece after a soft break that decide whether the word wrap would put anything of it on
// the line before the break: more than a line holds.
constexpr int ProbeChars = 256;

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

QTextBlockFormat LogView::Marked(QTextBlockFormat format, bool soft) {
    if (soft) {
        format.setProperty(SoftBreakProperty, true);
    } else {
        format.clearProperty(SoftBreakProperty);
    }
    return format;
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

void LogView::MarkForRedo(int position) {
    // Redo puts the caret where the last change of the step was; a change of nothing at the caret's place,
    // made last, puts it where the edit left it, as after the edit itself.
    QTextCursor mark(document());
    mark.setPosition(position);
    mark.insertText(QString(QChar(0x200B)));
    mark.deletePreviousChar();
}
