#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "commserror.h"
#include "fixedports.h"
#include "portdiscovery.h"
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
// nulAt counts from 0; the box counts from 1.
[[nodiscard]] QString TextHoldsNul(qsizetype nulAt);
[[nodiscard]] QString QueueFull(int waiting);
// The box's text for any refusal.
[[nodiscard]] QString TextRefused(const TextRefusal& refusal);

// The port box's text before the user has chosen anything.
[[nodiscard]] QString PortBoxInitialText();

// The open-failure box's second line: why the port did not open, in Chinese, naming the device; the
// system's own message (English as the system gives it) follows on a line of its own, "系统信息：…".
// boxText is the port box's text at the press: its initial text, or nothing, means nothing was chosen.
[[nodiscard]] QString OpenFailureReason(const ECommsError& error, const QString& boxText);
// The same, from the error alone (its device stands for the box's text).
[[nodiscard]] QString OpenFailureReason(const ECommsError& error);

// The send-failure box's second line: why the frame did not reach the card.
[[nodiscard]] QString SendFailureReason(const SendFailure& failure);

// A text as the boxes and reports name it: its GBK bytes decoded, cut after a few dozen characters.
[[nodiscard]] QString TextExcerpt(const QByteArray& gbk);

// The tooltip of a fixed item (com1..com13) in the port box: which device it stands for, and what is there.
[[nodiscard]] QString FixedPortToolTip(const QString& item, const QString& device, FixedPortState state);

// The tooltip of a found port in the port box: what it is, who made it, its USB ids and serial number.
[[nodiscard]] QString PortToolTip(const PortRow& row);

// On standard error when the line fails: the local time, the device and the system's message.
[[nodiscard]] QString LineLostNotice(const QString& stamp, const QString& device, const QString& message);
// The line on standard error when the program ends with texts still waiting in the queue.
[[nodiscard]] QString UnsentAtEndNotice(const QString& stamp, int waiting);
// On standard error when a close threw frame bytes away: the local time, how many bytes of which text,
// and what becomes of it. failure is the speech output's answer; without one the bytes were no text's.
[[nodiscard]] QString DiscardNotice(const QString& stamp, qint64 bytes,
                                    const std::optional<SendFailure>& failure);

// The desktop notice when the line is lost: "串口 /dev/ttyUSB0 已断开"; its body, the system's message on a
// line of its own and how to open the port again (reopening: it opens again by itself once it is back).
[[nodiscard]] QString LineLostSummary(const QString& device);
[[nodiscard]] QString LineLostBody(const QString& message, bool reopening);
// The desktop notice when the lost device came back as name and was opened again by itself.
[[nodiscard]] QString ReopenedSummary(const QString& name);
[[nodiscard]] QString ReopenedBody(const QString& lostDevice, const QString& name);
// An automatic re-open that failed: said in a notice, never a box; the watch goes on.
[[nodiscard]] QString ReopenFailedSummary(const QString& name);
[[nodiscard]] QString ReopenFailedBody(const QString& reason);

// Shown when this Qt has no GBK converter; the program then does not start.
[[nodiscard]] QString TextBytesMissing();

} // namespace Messages
