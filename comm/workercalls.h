#pragma once

// Every call that crosses from TComm's thread to its I/O thread, in one place: each is queued to the
// worker and takes copies of its arguments, so the caller's data may change at once.

#include "commsettings.h"

#include <QByteArray>

class CommWorker;

[[nodiscard]] bool QueueWrite(CommWorker* worker, const QByteArray& bytes);
[[nodiscard]] bool QueueApply(CommWorker* worker, const TCommSettings& settings);
// Waits until the worker has closed its port.
void CloseAndWait(CommWorker* worker);
