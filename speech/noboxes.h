#pragma once

#include "iboxes.h"
#include "ilog.h"

// For a program without a window: no box is ever shown, so the core never waits for one, and what a box
// would say comes back as the answer of QueueText and Tick.
class NoBoxes : public IBoxes {
public:
    void ShowSendFailed(const SendFailure&) override {}
    void ShowOpenFailed(const QString&) override {}
    void ShowTextRefused(const TextRefusal&) override {}
    [[nodiscard]] bool IsShowing() const override { return false; }
};

// Nowhere for the frames' hex echo: the program reports the texts (and traces the frames) its own way.
class NoLog : public ILog {
public:
    void AppendToLog(const QString&) override {}
};
