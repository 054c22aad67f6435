#pragma once

#include "iboxes.h"

#include "logview.h"

#include <QString>
#include <QStringList>

#include <functional>

// Answers the message boxes at once instead of running a modal loop, and notes each one with the log's
// text as it stood when the box came up and when it went.
class AnsweringBoxes : public IBoxes {
public:
    struct Shown {
        QString kind; // "send failed", "open failed" or "refused: <message>"
        QString logWhenShown;
        QString logWhenClosed;
    };

    // The log to note; set once the window exists.
    const LogView* log = nullptr;
    // Runs while a box counts as open, as the user would take time to close it.
    std::function<void(const QString& kind)> whileShowing;

    QList<Shown> shown;

    void ShowSendFailed() override { Show(QStringLiteral("send failed")); }
    void ShowOpenFailed() override { Show(QStringLiteral("open failed")); }
    void ShowTextRefused(const QString& message) override { Show(QStringLiteral("refused: ") + message); }
    [[nodiscard]] bool IsShowing() const override { return m_showing; }

    [[nodiscard]] QStringList Kinds() const {
        QStringList kinds;
        for (const Shown& box : shown) {
            kinds << box.kind;
        }
        return kinds;
    }

private:
    void Show(const QString& kind) {
        m_showing = true;
        Shown box{kind, LogText(), {}};
        if (whileShowing) {
            whileShowing(kind);
        }
        box.logWhenClosed = LogText();
        shown << box;
        m_showing = false;
    }
    [[nodiscard]] QString LogText() const { return log != nullptr ? log->toPlainText() : QString(); }

    bool m_showing = false;
};
