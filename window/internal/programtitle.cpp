/*
 * Works on the path as text alone; the file need not exist.
 */
#include "programtitle.h"

#include <QFileInfo>

QString ProgramTitle(const QString& programFilePath) {
    const QString fileName = QFileInfo(programFilePath).fileName();
    // Without a full stop, left(-1) keeps the whole name.
    QString title = fileName.left(fileName.indexOf(QLatin1Char('.'))).toLower();
    // ".profile" gives an empty title, which has no first character.
    if (!title.isEmpty()) {
        title[0] = title.at(0).toUpper();
    }
    return title;
}
