#pragma once

// What the command line's tests read back from a records file.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

// Rows of a query on a SQLite file, "a|b|c" each, after the statements before it on the same connection;
// "query failed" when it could not run.
inline QStringList SqliteRows(const QString& path, const QString& sql, const QStringList& before = {}) {
    QStringList rows;
    {
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        database.setDatabaseName(path);
        QSqlQuery query(database);
        bool ready = database.open();
        for (const QString& statement : before) {
            ready = ready && query.exec(statement);
        }
        if (!ready || !query.exec(sql)) {
            rows << QStringLiteral("query failed");
        }
        while (query.next()) {
            QStringList fields;
            for (int i = 0; query.value(i).isValid(); ++i) {
                fields << query.value(i).toString();
            }
            rows << fields.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return rows;
}
