/*
 * Presents the log view to accessibility tools as a multi-line text. Install registers a factory
 * that makes one of these objects for a LogView, and interface_cast then hands out its text and
 * editing interfaces. No text or selection is kept here: each call reads or changes the view's own
 * document, cursor or scroll bar. Offsets are brought inside the document before a cursor is
 * placed with them.
 */
#include "logviewaccessible.h"

#include "logview.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>

namespace {

// The name is compared as text, so it must follow if LogView is renamed. Null tells Qt that this
// factory has nothing for the object.
QAccessibleInterface* LogViewFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("LogView") && object != nullptr && object->isWidgetType()) {
        return new LogViewAccessible(static_cast<LogView*>(object));
    }
    return nullptr;
}

// The log's text offsets are its document's positions; a tool's offset past either end stands at that end.
int Clamped(const LogView* log, int offset) {
    // The document counts a closing paragraph separator, so the last cursor position is one less
    // than its count: "abc" counts 4, offset 9 becomes 3 and -1 becomes 0.
    return std::clamp(offset, 0, log->document()->characterCount() - 1);
}

} // namespace

LogViewAccessible::LogViewAccessible(LogView* log) : QAccessibleWidget(log, QAccessible::EditableText) {}

void LogViewAccessible::Install() {
    // The static's initializer runs once, so further calls register no second factory.
    static const bool installed = [] {
        QAccessible::installFactory(&LogViewFactory);
        return true;
    }();
    static_cast<void>(installed);
}

LogView* LogViewAccessible::Log() const {
    return static_cast<LogView*>(widget());
}

QAccessible::State LogViewAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = Log()->isReadOnly();
    state.editable = !Log()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

// The log's content is the Value; the other kinds, such as name and description, come from the
// widget.
QString LogViewAccessible::text(QAccessible::Text kind) const {
    return kind == QAccessible::Value ? Log()->LogText() : QAccessibleWidget::text(kind);
}

void LogViewAccessible::setText(QAccessible::Text kind, const QString& text) {
    if (kind != QAccessible::Value) {
        QAccessibleWidget::setText(kind, text);
        return;
    }
    // A read-only log ignores the request.
    if (!Log()->isReadOnly()) {
        Log()->setPlainText(text);
    }
}

// The casts matter: each interface base has its own address within the object, and the caller uses
// the bare pointer as exactly the type it asked for.
void* LogViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

// Both offsets are set to 0 first, so an index without a selection still answers with an empty
// range.
void LogViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
    const QTextCursor cursor = Log()->textCursor();
    if (selectionIndex == 0 && cursor.hasSelection()) {
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
}

int LogViewAccessible::selectionCount() const {
    return Log()->textCursor().hasSelection() ? 1 : 0;
}

// The first position sets the anchor and the second moves only the cursor, so end may lie before
// start. Equal offsets leave a bare cursor with no selection, which is how setCursorPosition uses
// this.
void LogViewAccessible::Select(int start, int end) {
    QTextCursor cursor = Log()->textCursor();
    cursor.setPosition(Clamped(Log(), start));
    cursor.setPosition(Clamped(Log(), end), QTextCursor::KeepAnchor);
    Log()->setTextCursor(cursor);
}

void LogViewAccessible::addSelection(int startOffset, int endOffset) {
    // One selection at most, as in any text box.
    Select(startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0) {
        return;
    }
    // textCursor gives a copy, so the change shows only once it is set back. The cursor keeps its
    // position.
    QTextCursor cursor = Log()->textCursor();
    cursor.clearSelection();
    Log()->setTextCursor(cursor);
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0) {
        Select(startOffset, endOffset);
    }
}

int LogViewAccessible::cursorPosition() const {
    return Log()->textCursor().position();
}

void LogViewAccessible::setCursorPosition(int position) {
    Select(position, position);
}

QString LogViewAccessible::text(int startOffset, int endOffset) const {
    return Log()->TextBetween(Clamped(Log(), startOffset), Clamped(Log(), endOffset));
}

int LogViewAccessible::characterCount() const {
    // Leaves out the closing separator, so the count equals the highest offset Clamped lets
    // through.
    return Log()->document()->characterCount() - 1;
}

QRect LogViewAccessible::characterRect(int offset) const {
    QTextCursor cursor(Log()->document());
    cursor.setPosition(Clamped(Log(), offset));
    QRect rect = Log()->cursorRect(cursor);
    // The cursor's rectangle marks a caret, not a character, so the width is measured from the
    // character in the view's font. The rectangle is then moved from viewport to screen
    // coordinates, which tools expect.
    rect.setWidth(QFontMetrics(Log()->font()).horizontalAdvance(text(offset, offset + 1)));
    rect.moveTo(Log()->viewport()->mapToGlobal(rect.topLeft()));
    return rect;
}

int LogViewAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = Log()->viewport()->mapFromGlobal(point);
    // Without this test a point outside would still get the nearest position.
    if (!Log()->viewport()->rect().contains(local)) {
        return -1;
    }
    return Log()->cursorForPosition(local).position();
}

void LogViewAccessible::scrollToSubstring(int startIndex, int /*endIndex*/) {
    // The view scrolls by lines; the substring's first line comes to the top when it is out of sight.
    QTextCursor cursor(Log()->document());
    cursor.setPosition(Clamped(Log(), startIndex));
    // The whole caret rectangle must be in sight; a line cut off at the edge is scrolled.
    if (Log()->viewport()->rect().contains(Log()->cursorRect(cursor))) {
        return;
    }
    const QTextBlock block = cursor.block();
    const QTextLayout* const layout = block.layout();
    const int line = layout != nullptr && layout->lineCount() > 0
                         ? layout->lineForTextPosition(cursor.positionInBlock()).lineNumber()
                         : 0;
    Log()->verticalScrollBar()->setValue(block.firstLineNumber() + std::max(line, 0));
}

QString LogViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // The log is plain text: one run without attributes of its own.
    static_cast<void>(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    // The empty answer goes with a run from 0 to the end, so a tool need not ask again for later
    // offsets.
    return {};
}

// Deleting is replacing with nothing, and inserting is replacing an empty range, so all three
// edits take the view's one path.
void LogViewAccessible::deleteText(int startOffset, int endOffset) {
    Log()->ReplaceText(startOffset, endOffset, {});
}

void LogViewAccessible::insertText(int offset, const QString& text) {
    Log()->ReplaceText(offset, offset, text);
}

void LogViewAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    Log()->ReplaceText(startOffset, endOffset, text);
}
