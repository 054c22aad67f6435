/*
 * Words a refused text for the trace, then passes the refusal on.
 */
#include "tracingboxes.h"

#include "linetrace.h"
#include "linewording.h"

void TracingBoxes::ShowTextRefused(const TextRefusal& refusal) {
    m_trace.TextRefused(LineWording::TextRefused(refusal));
    m_boxes.ShowTextRefused(refusal);
}
