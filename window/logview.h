#pragma once

#include <QPlainTextEdit>
#include <QString>

// The byte log: an editable, word-wrapped text box without scroll bars. Echoed bytes go after whatever
// it holds; the user's caret and selection stay where they are, and the view follows the end.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    // Inserts text at the very end as one edit (one undo step), then scrolls to the end.
    void AppendAtEnd(const QString& text);
};
