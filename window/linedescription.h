#pragma once

#include <QString>

class TComm;

// The line settings of comm in a few words, for the trace: "9600 baud, 8N1, XON/XOFF both ways, ...".
[[nodiscard]] QString LineDescription(const TComm& comm);
