#pragma once

#include "refusals.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A text as the card would get it, or why it cannot be sent: the checks a text passes before it is
// queued, for every front end that wants to know before it queues (the command line's check, say).
struct CheckedText {
    QByteArray bytes;                   // the text in GBK; empty when refused (and for an empty text)
    std::optional<TextRefusal> refusal; // HoldsNul, Unencodable or TooLong; never QueueFull (the queue's)
};

[[nodiscard]] CheckedText CheckText(const QString& text);
