#pragma once

#include <QObject>

class QAbstractButton;

// Return or Enter on a focused button presses it, as buttons on the desktop the window comes from do.
// Qt's push buttons outside dialogs take only the space bar. A held key presses once.
class ReturnPressesButton : public QObject {
    Q_OBJECT
public:
    explicit ReturnPressesButton(QObject* parent = nullptr) : QObject(parent) {}
    void Watch(QAbstractButton& button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
