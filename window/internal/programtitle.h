#pragma once

#include <QString>

// The program's title, from its file: the name without its folder and without anything from its first
// full stop on, in lower case but for an upper-case first character ("/usr/bin/speechcard" -> "Speechcard").
[[nodiscard]] QString ProgramTitle(const QString& programFilePath);
