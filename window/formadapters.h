#pragma once

// The log the speech output writes the frames' echo to, onto the window's part. The port and the clock
// are the card line's.

#include "ilog.h"

class LogView;

// The log: Memo1.
class MemoLog : public ILog {
public:
    explicit MemoLog(LogView& memo) : m_memo(memo) {}
    void AppendToLog(const QString& text) override;

private:
    LogView& m_memo;
};
