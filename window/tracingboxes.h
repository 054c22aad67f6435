#pragma once

#include "iboxes.h"

class LineTrace;

// The boxes as the speech output reaches them, noting in the trace each text refused and why before the
// box comes up. Everything else goes to the boxes as it is.
class TracingBoxes : public IBoxes {
public:
    TracingBoxes(IBoxes& boxes, LineTrace& trace) : m_boxes(boxes), m_trace(trace) {}

    // A refused write was traced with its frame by the port, a frame thrown away on a close by the port's
    // signal: the box itself adds nothing to the trace.
    void ShowSendFailed(const SendFailure& failure) override { m_boxes.ShowSendFailed(failure); }
    void ShowOpenFailed(const QString& reason) override { m_boxes.ShowOpenFailed(reason); }
    void ShowTextRefused(const TextRefusal& refusal) override;
    [[nodiscard]] bool IsShowing() const override { return m_boxes.IsShowing(); }

private:
    IBoxes& m_boxes;
    LineTrace& m_trace;
};
