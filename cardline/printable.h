#pragma once

#include <QString>

// What is printed to a terminal stays one line and drives nothing: control characters (C0, DEL, C1),
// line and paragraph separators and the marks that turn the direction of text show as escapes (\x1b,
// \r, \u202e), a backslash as two. For texts, and for every name that came from outside: a port, an
// audio source, a file.
[[nodiscard]] QString Printable(const QString& text);
