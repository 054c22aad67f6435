#pragma once

#include <QString>

// The program's modal message boxes. Each call returns once the user has closed the box.
class IBoxes {
public:
    virtual ~IBoxes() = default;
    // Error icon, caption "Error", text "语音信息发送失败！", one Yes button.
    virtual void ShowSendFailed() = 0;
    // No icon, caption the program's title, text "语音串口打开失败！", one OK button.
    virtual void ShowOpenFailed() = 0;
    // A text that was not queued, with the reason in message (Simplified Chinese).
    virtual void ShowTextRefused(const QString& message) = 0;
    // True while any of the boxes above is open.
    [[nodiscard]] virtual bool IsShowing() const = 0;
};
