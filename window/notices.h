#pragma once

#include <QString>

// Where the window tells the desktop what befell the line: a summary line and a body of a few lines.
// A notice that cannot be shown is dropped without a word; standard error and the trace say it anyway.
class INotices {
public:
    virtual ~INotices() = default;
    virtual void Notify(const QString& summary, const QString& body) = 0;
};
