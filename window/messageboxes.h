#pragma once

#include "iboxes.h"

#include <QString>

class QWidget;

// The program's modal message boxes, shown with QMessageBox over the main window.
class MessageBoxes : public IBoxes {
public:
    // title is the open-failure box's caption, the program's title.
    explicit MessageBoxes(QWidget* parent, const QString& title);

    void ShowSendFailed(const SendFailure& failure) override;
    void ShowOpenFailed(const QString& reason) override;
    void ShowTextRefused(const TextRefusal& refusal) override;
    [[nodiscard]] bool IsShowing() const override { return m_showing > 0; }

private:
    QWidget* const m_parent;
    const QString m_title;
    int m_showing = 0;
};
