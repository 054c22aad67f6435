#pragma once

#include "cardoptions.h"

#include <QString>
#include <QStringList>

// What the cardsim program was asked to do.
struct CardSimSettings {
    CardOptions card;
    QString port; // empty: make a pseudo-terminal pair
    QString link; // not empty: a symbolic link of this name to the card's line, while it runs
    bool speak = false;
};

struct CommandLine {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Error;
    CardSimSettings settings;
    QString error; // for Error: what was wrong
    QString usage; // for Help and Error
};

// Reads the program's arguments (arguments[0] is the program).
[[nodiscard]] CommandLine ParseCommandLine(const QStringList& arguments);
