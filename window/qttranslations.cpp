#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt's Chinese for its buttons and menus, never for the system's messages: those reach the trace and
// standard error, which are English, and the box says them beside its own Chinese line as the system
// gave them.
class WindowTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    [[nodiscard]] QString translate(const char* context, const char* sourceText, const char* disambiguation,
                                    int n) const override {
        static const char* const SystemContexts[] = {"QIODevice",   "QFileDevice",   "QFile",
                                                     "QSerialPort", "QProcess",      "QLocalSocket",
                                                     "QSaveFile",   "QFSFileEngine", "QSystemSemaphore"};
        for (const char* system : SystemContexts) {
            if (qstrcmp(context, system) == 0) {
                return {};
            }
        }
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

} // namespace

bool InstallQtChineseTranslations(QCoreApplication& application) {
    auto* const translator = new WindowTranslator(&application);
    const bool loaded = translator->load(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China), QStringLiteral("qtbase"),
        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
