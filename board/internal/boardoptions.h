#pragma once

#include "recordfigures.h"
#include "recordtarget.h"

#include <QHostAddress>
#include <QString>

#include <optional>

struct BoardOptions {
    RecordTarget target;
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 8080; // 0: any free one
    bool print = false;
    bool csv = false;
    RecordPeriod period; // --print's
};

struct BoardCommandLine {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Error;
    BoardOptions options;
    QString error; // for Error: what is wrong, one line
    QString help;
};

// Reads the program's arguments (the first is the program itself); today is the board's local day.
[[nodiscard]] BoardCommandLine ParseBoardCommandLine(const QStringList& arguments, const QDate& today);
// "127.0.0.1:8080", "0.0.0.0:0", "[::1]:8080"; none with error set.
[[nodiscard]] std::optional<std::pair<QHostAddress, quint16>> ParseHttpAddress(const QString& text,
                                                                               QString* error);
