#pragma once

#include <QByteArray>

// How the emulated card behaves. The defaults are a well-behaved card.
struct CardOptions {
    QByteArray ack = "A";      // sent at once when a frame is taken
    QByteArray done = "O";     // sent when nothing is left to speak
    QByteArray bad = "E";      // sent for each refused frame
    int msPerByte = 100;       // speaking time per text byte, 0 to 10000
    bool silent = false;       // never answer (ack, done and bad are not sent)
    int xoffMs = 0;            // > 0: send XOFF on each frame and XON this many ms later
    int hangupAfter = 0;       // > 0: close the line when this many frames have come (no reply to the last)
    int garbageRate = 0;       // > 0: send random bytes at this many bytes per second
    int incompleteMs = 1000;   // a frame that stops this long in the middle is refused as incomplete
    bool waitForVoice = false; // a text is spoken only once VoiceDone says its voice has ended too
};
