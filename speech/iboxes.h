#pragma once

#include "refusals.h"

#include <QString>

// The program's modal message boxes. Each call returns once the user has closed the box.
class IBoxes {
public:
    virtual ~IBoxes() = default;
    // Error icon, caption "Error", text "语音信息发送失败！", one Yes button; the failure says why.
    virtual void ShowSendFailed(const SendFailure& failure) = 0;
    // No icon, caption the program's title, text "语音串口打开失败！", one OK button; reason is the
    // front end's own line saying why.
    virtual void ShowOpenFailed(const QString& reason) = 0;
    // A text that was not queued, and why.
    virtual void ShowTextRefused(const TextRefusal& refusal) = 0;
    // True while any of the boxes above is open.
    [[nodiscard]] virtual bool IsShowing() const = 0;
};
