#pragma once

#include <QString>
#include <QStringList>

#include "commserror.h"
#include "refusals.h"

// The program's own texts. The window shows them; the core reports kinds and figures.
namespace Messages {

// The send-failure box: error icon, one Yes button.
[[nodiscard]] QString SendFailedCaption();
[[nodiscard]] QString SendFailedText();
// The open-failure box: no icon, the program's title as caption, one OK button.
[[nodiscard]] QString OpenFailedText();

// Texts refused at queueing, for IBoxes::ShowTextRefused.
// characters are named with their codes; moreCharacters says how many more the text holds besides.
[[nodiscard]] QString TextUnencodable(const QStringList& characters, qsizetype moreCharacters = 0);
[[nodiscard]] QString TextTooLong(qsizetype bytes, qsizetype maxBytes);
[[nodiscard]] QString QueueFull(int waiting);
// The box's text for any refusal.
[[nodiscard]] QString TextRefused(const TextRefusal& refusal);

// The open-failure box's second line: why the port did not open, with the device and the system's message.
[[nodiscard]] QString OpenFailureReason(const ECommsError& error);

// The send-failure box's second line: why the frame did not reach the card.
[[nodiscard]] QString SendFailureReason(const SendFailure& failure);

// Shown when this Qt has no GBK converter; the program then does not start.
[[nodiscard]] QString TextBytesMissing();

} // namespace Messages
