#pragma once

#include "cardoptions.h"

#include <QString>
#include <QStringList>

// What the cardsim program was asked to do.
struct CardSimOptions {
    CardOptions card;
    QString port; // empty: make a pseudo-terminal pair
    QString link; // not empty: a symbolic link of this name to the card's line, while it runs
    bool speak = false;
    int muteAfter = 0; // > 0: from this text on, speaking makes no sound (a broken speaker)
};

struct CardSimCommandLine {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Error;
    CardSimOptions options;
    QString error; // for Error: what was wrong
    QString help;  // the whole --help text, for Help and Error
};

// Reads the program's arguments (arguments[0] is the program).
[[nodiscard]] CardSimCommandLine ParseCardSimCommandLine(const QStringList& arguments);
