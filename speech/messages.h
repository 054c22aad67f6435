#pragma once

#include <QString>
#include <QStringList>

// The program's own texts. The window shows them; the core decides which.
namespace Messages {

// The send-failure box: error icon, one Yes button.
[[nodiscard]] QString SendFailedCaption();
[[nodiscard]] QString SendFailedText();
// The open-failure box: no icon, the program's title as caption, one OK button.
[[nodiscard]] QString OpenFailedText();

// Texts refused at queueing, for IBoxes::ShowTextRefused.
[[nodiscard]] QString TextUnencodable(const QStringList& characters);
[[nodiscard]] QString TextTooLong(qsizetype bytes, qsizetype maxBytes);
[[nodiscard]] QString QueueFull(int waiting);

// Shown when this Qt has no GBK converter; the program then does not start.
[[nodiscard]] QString TextBytesMissing();

} // namespace Messages
