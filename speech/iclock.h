#pragma once

#include <QtGlobal>

// A monotonic clock in milliseconds; the tests inject their own.
class IClock {
public:
    virtual ~IClock() = default;
    [[nodiscard]] virtual qint64 NowMs() const = 0;
};
