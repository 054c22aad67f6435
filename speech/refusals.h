#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// Why the speech output did not take or did not deliver a text, as kinds and figures. The front ends
// (the window's boxes, the command line's report) word them.

// A text that was not queued.
struct TextRefusal {
    enum class Kind {
        Unencodable, // characters GBK cannot represent
        TooLong,     // more text bytes than one frame holds
        QueueFull,   // every slot holds a waiting text
        HoldsNul,    // a NUL character: the card reads the frame's 00 as the end of the text
    };
    Kind kind = Kind::Unencodable;
    // Unencodable: the first distinct characters GBK cannot represent, in order of first appearance
    // (at most NamedCharactersMax, so a box can show them all), and how many more distinct ones the text
    // holds beyond them.
    static constexpr qsizetype NamedCharactersMax = 20;
    QStringList characters;
    qsizetype moreCharacters = 0;
    // TooLong: the text's size in GBK bytes and the most one frame holds.
    qsizetype bytes = 0;
    qsizetype maxBytes = 0;
    // QueueFull: how many texts wait.
    int waiting = 0;
    // HoldsNul: where the first NUL stands, counted in characters (UTF-16 units) from 0.
    qsizetype nulAt = 0;
};

// Why the port refused a write.
enum class PortRefusal {
    NotOpened,    // the port was never opened
    OpenFailed,   // the last opening failed
    LineLost,     // the line failed after opening (adapter pulled, far end gone)
    WriteRefused, // open, but the write was not taken
};

// How the port says the line was lost, when it knows.
struct LineLossCause {
    bool farEndClosed = false; // the far end closed the line (hang-up), rather than a failed read or write
    QString systemMessage;     // else the system's own message for the failed call, as it gives it
};

// A frame that did not reach the card.
struct SendFailure {
    enum class Kind {
        Refused,   // the port refused the write: see refusal
        Discarded, // taken, but a close threw away unsentBytes of its frameBytes before they left
    };
    // What becomes of the text.
    enum class Resend {
        Never,       // refused: a refused text is not retried
        Queued,      // discarded: queued again as the oldest waiting text, it goes first
        QueueFull,   // discarded: every slot held a waiting text, so it was not queued again
        ProgramEnds, // discarded: the program is ending, nothing more goes out
    };
    Kind kind = Kind::Refused;
    // Refused: why. Discarded: LineLost when the line's failure closed the port, else WriteRefused.
    PortRefusal refusal = PortRefusal::WriteRefused;
    Resend resend = Resend::Never;
    QByteArray text; // the text's GBK bytes
    qint64 frameBytes = 0;
    qint64 unsentBytes = 0;
    // For LineLost: what the port knows of how the line was lost.
    LineLossCause lineLoss;
};
