#pragma once

#include "iboxes.h"

#include "logview.h"
#include "messages.h"

#include <QString>
#include <QStringList>

#include <functional>

// Answers the message boxes at once instead of running a modal loop, and notes each one with the log's
// text as it stood when the box came up and when it went.
class AnsweringBoxes : public IBoxes {
public:
    struct Shown {
        QString kind;   // "send failed", "open failed" or "refused: <message>"
        QString reason; // the line below the fixed text, as the window words it
        QString logWhenShown;
        QString logWhenClosed;
    };

    // The log to note; set once the window exists.
    const LogView* log = nullptr;
    // Runs while a box counts as open, as the user would take time to close it.
    std::function<void(const QString& kind)> whileShowing;

    QList<Shown> shown;

    void ShowSendFailed(const SendFailure& failure) override {
        Show(QStringLiteral("send failed"), Messages::SendFailureReason(failure));
    }
    void ShowOpenFailed(const QString& reason) override { Show(QStringLiteral("open failed"), reason); }
    void ShowTextRefused(const TextRefusal& refusal) override {
        Show(QStringLiteral("refused: ") + Messages::TextRefused(refusal), {});
    }
    [[nodiscard]] bool IsShowing() const override { return m_showing; }

    [[nodiscard]] QStringList Kinds() const {
        QStringList kinds;
        for (const Shown& box : shown) {
            kinds << box.kind;
        }
        return kinds;
    }

private:
    void Show(const QString& kind, const QString& reason) {
        m_showing = true;
        Shown box{kind, reason, LogText(), {}};
        if (whileShowing) {
            whileShowing(kind);
        }
        box.logWhenClosed = LogText();
        shown << box;
        m_showing = false;
    }
    [[nodiscard]] QString LogText() const { return log != nullptr ? log->LogText() : QString(); }

    bool m_showing = false;
};
