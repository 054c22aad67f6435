#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The environment for a test's helper process that runs as another, unprivileged user. That user may not
// be able to read this build's files (a clone under /root, say), and ThreadSanitizer ends a process whose
// suppressions file it cannot read; so the child takes no suppressions file and reports no races: the
// helper's own races are not what these tests check, and the test process itself stays fully checked.
inline QProcessEnvironment UnprivilegedChildEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString key = QStringLiteral("TSAN_OPTIONS");
    if (environment.contains(key)) {
        QStringList kept;
        for (const QString& option : environment.value(key).split(u':', Qt::SkipEmptyParts)) {
            if (!option.startsWith(QLatin1String("suppressions="))) {
                kept << option;
            }
        }
        kept << QStringLiteral("report_bugs=0");
        environment.insert(key, kept.join(u':'));
    }
    return environment;
}
