#pragma once

#include <QString>

#include <optional>

class QCommandLineOption;
class QCommandLineParser;

// The value the parser holds for option as a whole number from low to high, or nothing with error set to
// what the user reads: "--NAME wants a whole number from LOW to HIGH, not "TEXT"".
[[nodiscard]] std::optional<qint64> WholeNumberOption(const QCommandLineParser& parser,
                                                      const QCommandLineOption& option, qint64 low,
                                                      qint64 high, QString& error);
