#pragma once

#include <QtGlobal>

// The serial line as the speech output sees it.
class IPort {
public:
    virtual ~IPort() = default;
    // Copies size bytes and queues them for sending. True means accepted for sending, not sent.
    [[nodiscard]] virtual bool WritePortData(const char* data, quint16 size) = 0;
};
