#pragma once

#include "iclock.h"

#include <QElapsedTimer>

// Monotonic milliseconds since the clock was made.
class SteadyClock : public IClock {
public:
    SteadyClock() { m_timer.start(); }
    [[nodiscard]] qint64 NowMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};
