#include "tracetarget.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

bool IsDeviceTraceTarget(const QString& path) {
    if (path == QLatin1String("-")) {
        return false;
    }
#ifdef Q_OS_UNIX
    // Looked at without opening it: opening a serial device alone changes its line (DTR, RTS).
    struct stat found = {};
    return ::stat(QFile::encodeName(path).constData(), &found) == 0 && S_ISCHR(found.st_mode);
#else
    return false;
#endif
}
