#pragma once

// What the speech output reaches through its small interfaces, for a program without a window: the boxes
// become records the run reports, the byte log goes nowhere. The port and the clock are the card line's.

#include "iboxes.h"
#include "ilog.h"

#include <optional>
#include <utility>

// Nothing is ever shown: each failure is kept until the run takes it. Never "showing", so the core
// never waits for a box.
class RecordingBoxes : public IBoxes {
public:
    void ShowSendFailed(const SendFailure& failure) override { m_sendFailure = failure; }
    void ShowOpenFailed(const QString&) override {}
    void ShowTextRefused(const TextRefusal& refusal) override { m_refusal = refusal; }
    [[nodiscard]] bool IsShowing() const override { return false; }

    [[nodiscard]] std::optional<SendFailure> TakeSendFailure() { return std::exchange(m_sendFailure, {}); }
    [[nodiscard]] std::optional<TextRefusal> TakeRefusal() { return std::exchange(m_refusal, {}); }

private:
    std::optional<SendFailure> m_sendFailure;
    std::optional<TextRefusal> m_refusal;
};

// The frames' hex echo: the report gives the bytes and the text, the trace the frames themselves.
class DiscardingLog : public ILog {
public:
    void AppendToLog(const QString&) override {}
};
