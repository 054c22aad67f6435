#pragma once

#include "commserror.h"
#include "lineport.h"

#include <QString>

#include <optional>

class IClock;
class LineTrace;
class SpeechOutput;
class TComm;

// One card's serial line as a front end drives it: the port the speech output writes to, the opening
// with the card's line settings and the close, each on the trace. Holds no Qt object of its own, so a
// program can keep one per card, each on its own TComm and trace.
class CardLine {
public:
    // comm, trace and clock must outlive this.
    CardLine(TComm& comm, LineTrace& trace, const IClock& clock)
        : m_comm(comm), m_trace(trace), m_port(comm, clock, trace) {}
    CardLine(const CardLine&) = delete;
    CardLine& operator=(const CardLine&) = delete;

    // What the speech output is given as its port.
    [[nodiscard]] LinePort& Port() { return m_port; }
    [[nodiscard]] const LinePort& Port() const { return m_port; }

    // Opens (or opens again) the port name stands for, as it is given: "com3", "ttyUSB0" or a path.
    // What is open is closed first, so only a start that really fails fails, and a line that failed can
    // be opened anew. Then the card's line settings, and speech's queue prepared whether or not the
    // start then succeeds. Answers why the port did not open, or nothing once it is open.
    [[nodiscard]] std::optional<ECommsError> Open(const QString& name, SpeechOutput& speech);
    // Closes the port if it is started. The trace notes the close unless the line was lost: its loss
    // was the last word about it.
    void Close();

    // The device the port's name stands for, as the trace and the notices show it.
    [[nodiscard]] QString Device() const;

private:
    TComm& m_comm;
    LineTrace& m_trace;
    LinePort m_port;
};
