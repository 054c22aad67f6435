/*
 * Loads Qt's qtbase catalogue for Simplified Chinese and installs it on the application.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtChineseTranslations(QCoreApplication& application) {
    // Installing does not pass ownership, so the application as parent keeps the translator alive;
    // on failure it is deleted at once.
    auto* const translator = new QTranslator(&application);
    const bool loaded = translator->load(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China), QStringLiteral("qtbase"),
        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
