#include "logview.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <QList>

namespace {

// Block format property of a piece that continues the one before it after a soft break.
constexpr int SoftBreakProperty = QTextFormat::UserProperty + 1;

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

} // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next part, as in the window's tab order; the log takes no tab characters.
    setTabChangesFocus(true);
}

bool LogView::ContinuesSoftly(const QTextBlock& block) {
    return block.isValid() && block.blockFormat().boolProperty(SoftBreakProperty);
}

void LogView::AppendAtEnd(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // Copies of the user's cursor and of the old end move with the edits (the pieces' breaks shift them);
    // the old end's copy stays before the new text, where a caret at the end belongs.
    const QTextCursor userCursor = textCursor();
    const int oldEnd = document()->characterCount() - 1;
    const bool anchorAtEnd = userCursor.anchor() == oldEnd;
    const bool positionAtEnd = userCursor.position() == oldEnd;
    QTextCursor oldEndMark(document());
    oldEndMark.movePosition(QTextCursor::End);
    oldEndMark.setKeepPositionOnInsert(true);

    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    end.insertText(text);
    SplitLastBlock();
    end.endEditBlock();

    const int anchor = anchorAtEnd ? oldEndMark.position() : userCursor.anchor();
    const int position = positionAtEnd ? oldEndMark.position() : userCursor.position();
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

void LogView::SplitLastBlock() {
    // Before the view has its width every paragraph is one line: nothing to split at.
    if (viewport()->width() <= 0) {
        return;
    }
    QTextBlock last = document()->lastBlock();
    // Inside the edit block the view has not laid the new text out yet: do it now, at the view's width.
    last.clearLayout();
    static_cast<void>(document()->documentLayout()->blockBoundingRect(last));
    const QTextLayout* const layout = last.layout();
    if (layout == nullptr || layout->lineCount() < 2) {
        return;
    }
    QList<int> starts;
    for (int i = 1; i < layout->lineCount(); ++i) {
        starts.append(layout->lineAt(i).textStart());
    }
    const int base = last.position();
    const QTextBlockFormat soft = Marked(last.blockFormat(), true);
    QTextCursor split(document());
    // From the back, so the earlier positions stay where they are.
    for (auto it = starts.crbegin(); it != starts.crend(); ++it) {
        if (*it <= 0) {
            continue;
        }
        split.setPosition(base + *it);
        split.insertBlock(soft);
    }
}

QString LogView::toPlainText() const {
    return TextBetween(0, document()->characterCount() - 1);
}

QString LogView::TextBetween(int from, int to) const {
    QString text;
    if (to <= from) {
        return text;
    }
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const QString blockText = block.text();
        const int start = block.position();
        const int first = std::max(from, start) - start;
        const int past = std::min<int>(to, start + int(blockText.size())) - start;
        if (past > first) {
            text += QStringView(blockText).mid(first, past - first);
        }
        const int separator = start + int(blockText.size());
        if (separator >= from && separator < to && !ContinuesSoftly(block.next())) {
            text += u'\n';
        }
    }
    AsPlainText(text);
    return text;
}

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
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    InsertUserText(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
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

bool LogView::DeleteAcrossSoftBreak(bool forward) {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        return false;
    }
    const auto atSoftBreak = [&cursor, forward] {
        return forward ? cursor.atBlockEnd() && ContinuesSoftly(cursor.block().next())
                       : cursor.atBlockStart() && ContinuesSoftly(cursor.block());
    };
    if (!atSoftBreak()) {
        return false;
    }
    cursor.beginEditBlock();
    // Joins the pieces up to the next real character (pieces emptied by earlier deletes included), keeping
    // the first piece's own mark, then deletes that character as the key would.
    while (atSoftBreak()) {
        const int position = cursor.position();
        const QTextBlock first = forward ? cursor.block() : cursor.block().previous();
        const QTextBlockFormat kept = first.blockFormat();
        if (forward) {
            cursor.deleteChar();
        } else {
            cursor.deletePreviousChar();
        }
        cursor.setBlockFormat(kept);
        cursor.setPosition(forward ? position : position - 1);
    }
    if (forward) {
        cursor.deleteChar();
    } else {
        cursor.deletePreviousChar();
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly()) {
        const bool plainBackspace =
            event->key() == Qt::Key_Backspace && (event->modifiers() & ~Qt::ShiftModifier) == 0;
        if ((plainBackspace && DeleteAcrossSoftBreak(false)) ||
            (event->matches(QKeySequence::Delete) && DeleteAcrossSoftBreak(true))) {
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::InsertParagraphSeparator)) {
            QTextCursor cursor = textCursor();
            cursor.beginEditBlock();
            cursor.removeSelectedText();
            InsertUserText(cursor, QStringLiteral("\n"));
            cursor.endEditBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}
