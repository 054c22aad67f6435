#include "tracingboxes.h"

#include "linetrace.h"
#include "messages.h"

void TracingBoxes::ShowTextRefused(const TextRefusal& refusal) {
    m_trace.TextRefused(Messages::TextRefused(refusal));
    m_boxes.ShowTextRefused(refusal);
}
