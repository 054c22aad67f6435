#pragma once

#include <QByteArrayView>

// What the card says on the line: "A" once it has taken a frame, "O" once it has spoken the text and is
// ready for the next. Anything else is a fault of the card or the line.
namespace CardReply {

inline constexpr char Taken = 'A';
inline constexpr char Done = 'O';

// The reply that opens the gate for the next frame: exactly the one byte Done.
[[nodiscard]] inline bool IsDone(QByteArrayView reply) {
    return reply.size() == 1 && reply.at(0) == Done;
}

// One of the two replies a working card gives.
[[nodiscard]] inline bool IsUsual(QByteArrayView reply) {
    return reply.size() == 1 && (reply.at(0) == Taken || reply.at(0) == Done);
}

} // namespace CardReply
