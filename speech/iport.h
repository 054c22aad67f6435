#pragma once

#include "refusals.h"

#include <QtGlobal>

// The serial line as the speech output sees it.
class IPort {
public:
    virtual ~IPort() = default;
    // Copies size bytes and queues them for sending. True means accepted for sending, not sent.
    [[nodiscard]] virtual bool WritePortData(const char* data, quint16 size) = 0;
    // Why the last WritePortData answered false.
    [[nodiscard]] virtual PortRefusal Refusal() const = 0;
    // True while bytes accepted earlier have not all left for the line (flow control holds them).
    [[nodiscard]] virtual bool IsBusy() const = 0;
    // After a LineLost refusal: how the line was lost, where the port knows it.
    [[nodiscard]] virtual LineLossCause LostLineCause() const { return {}; }
};
