/*
 * Intercepts key presses in an editable combo box and completes them from its entries. The key
 * handler passes printable text to the completion; other keys, and characters that match no entry,
 * fall through to QComboBox, which edits the text as usual. Opening the list first emits a signal,
 * so connected code runs before the entries are shown.
 */
#include "completingcombobox.h"

#include <QLineEdit>

CompletingComboBox::CompletingComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Qt's completer completes and cases differently; this box does its own.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
}

void CompletingComboBox::showPopup() {
    emit PopupAboutToShow();
    QComboBox::showPopup();
}

void CompletingComboBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool excluded =
        key == Qt::Key_Backspace || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape;
    const QString typed = event->text();
    // Ctrl, Alt and Meta combinations are shortcuts, not text to complete.
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!excluded && printable && CompleteTyped(typed)) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool CompletingComboBox::CompleteTyped(const QString& typed) {
    QLineEdit* const edit = lineEdit();
    if (edit == nullptr) {
        return false;
    }
    const QString text = edit->text();
    // The selected tail is the earlier completion, so it is dropped: with "com1" shown and "om1"
    // selected, typing "o" gives "co", not "com1o".
    const QString prefix = (edit->hasSelectedText() ? text.left(edit->selectionStart()) : text) + typed;
    for (int i = 0; i < count(); ++i) {
        const QString entry = itemText(i);
        if (entry.startsWith(prefix, Qt::CaseInsensitive)) {
            const QString rest = entry.mid(prefix.size());
            edit->setText(prefix + rest);
            edit->setSelection(prefix.size(), rest.size());
            return true;
        }
    }
    return false;
}
