/*
 * Filters key presses of the watched buttons and turns Return or Enter into a click.
 */
#include "returnpressesbutton.h"

#include <QAbstractButton>
#include <QKeyEvent>

void ReturnPressesButton::Watch(QAbstractButton& button) {
    button.installEventFilter(this);
}

bool ReturnPressesButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* const key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that one is masked out; Ctrl, Shift or
    // Alt still rule the key out.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    auto* const button = qobject_cast<QAbstractButton*>(watched);
    if (!enter || !plain || button == nullptr || !button->isEnabled()) {
        return QObject::eventFilter(watched, event);
    }
    // Repeats of a held key are swallowed without a click.
    if (!key->isAutoRepeat()) {
        button->click();
    }
    return true;
}
