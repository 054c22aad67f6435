#pragma once

#include "recordtarget.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct CliOptions {
    QStringList ports; // every --port, then every line of --ports FILE, as the window's port box takes them
    QStringList texts; // the arguments
    QString file;      // --file; "-" is standard input
    bool check = false;
    bool json = false;
    bool keepGoing = false;
    bool listPorts = false;
    QString trace; // --trace; "-" is standard error
    std::optional<qint64> timeoutMs;
    int repeat = 1;
    bool listen = false;  // --listen SOURCE
    QString listenSource; // empty: the default source (--listen default)
    bool listSources = false;
    double thresholdDbfs = -40;
    qint64 minVoicedMs = 200;
    bool failFast = false;
    QString junit;                      // --junit FILE
    std::optional<RecordTarget> record; // --record TARGET: a SQLite file or a postgresql:// address
    QString station;                    // --station NAME
    QHash<QString, QString> cardIds;    // --card-id PORT=ID, by port as given
};

struct CliCommandLine {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Error;
    CliOptions options;
    QString error; // for Error: what is wrong, one line
    QString help;  // the whole --help text
};

// Reads the program's arguments (the first is the program itself).
[[nodiscard]] CliCommandLine ParseCliCommandLine(const QStringList& arguments);
