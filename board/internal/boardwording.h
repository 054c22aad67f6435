#pragma once

#include <QByteArray>
#include <QString>

// The board's two languages: Chinese for the line's own screens, English for everyone else. Outcome
// names stay as the records have them in both.
enum class Language { English, Chinese };

// The browser's choice from its Accept-Language header: the language it likes best of the two,
// English when it names neither.
[[nodiscard]] Language LanguageOf(const QByteArray& acceptLanguage);

struct Words {
    const char* htmlLang;
    QString title;
    QString period;
    QString from;
    QString to;
    QString station;
    QString anyStation;
    QString show;
    QString noStation; // a run made without --station
    QString stations;
    QString cards;
    QString firstPassYield;
    QString finalYield;
    QString texts;
    QString spoken;
    QString medianO;
    QString silent;
    QString noTests;
    QString causes;
    QString outcome;
    QString reason;
    QString count;
    QString cumulative;
    QString noCauses;
    QString hourly;
    QString hour;
    QString tests;
    QString failures;
    QString serial;
    QString port;
    QString when;
    QString noFailures;
    QString noSerial;
    QString card;
    QString cardTests;
    QString noCardTests;
    QString programVersion;
    QString passed;
    QString failed;
    QString running;
    QString stopped;
    QString number;
    QString replies;
    QString oMs;
    QString voicedMs;
    QString levels;
    QString text;
    QString back;
    QString unreadable; // %1 since when, %2 why
    QString stale;      // %1 as of when
    QString boardAway;  // the page's own script cannot reach the board
    QString badRequest;
    QString notFound;
    QString notAllowed;
    QString updated; // %1 when
};

[[nodiscard]] const Words& WordsOf(Language language);
