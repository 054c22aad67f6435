#pragma once

#include <QString>

// The byte log the frames are echoed to.
class ILog {
public:
    virtual ~ILog() = default;
    // Appends text after whatever the log holds, as one edit; adds no line break.
    virtual void AppendToLog(const QString& text) = 0;
};
