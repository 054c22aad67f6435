#pragma once

#include <QComboBox>
#include <QKeyEvent>

// An editable drop-down box that completes typed text from its list.
// On each typed character (not backspace, tab or escape) it takes the text before the selection, or the
// whole text when nothing is selected, adds the character, and looks for the first entry that begins with
// that, ignoring case. If one does, the text becomes what was typed followed by the rest of the entry,
// with the added part selected so that typing on replaces it. Typed characters keep their case; text that
// begins no entry stays as typed. Enter adds nothing to the list.
class CompletingComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CompletingComboBox(QWidget* parent = nullptr);

    // Signals before the list drops down, so its items can be brought up to date first.
    void showPopup() override;

signals:
    void PopupAboutToShow();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] bool CompleteTyped(const QString& typed);
};
