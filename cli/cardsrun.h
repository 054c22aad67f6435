#pragma once

#include "cardrun.h"
#include "clioptions.h"

#include <QDateTime>
#include <QList>

class Console;
class IClock;
class StopSignals;

// Every card of the run, from opening the ports to the last summary: sets up the traces, the JUnit
// report, the listening, the ports, the records and the signals, runs the cards on the application's
// event loop (which must not be running yet), and has the report, the JUnit collector and the records hear
// each text and card as it ends. The exit status. clock times the texts and paces the sends; stopSignals,
// watching from before the texts were read, stops every card.
[[nodiscard]] int RunCards(const CliOptions& options, const QList<RunText>& texts, const QDateTime& startedAt,
                           Console& console, const IClock& clock, StopSignals& stopSignals);
