#include "logview.h"

#include <QScrollBar>
#include <QTextCursor>

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next part, as in the window's tab order; the log takes no tab characters.
    setTabChangesFocus(true);
}

void LogView::AppendAtEnd(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // A cursor sitting at the end would be carried along by the insertion; put it back afterwards.
    const QTextCursor userCursor = textCursor();
    const int anchor = userCursor.anchor();
    const int position = userCursor.position();

    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);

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
