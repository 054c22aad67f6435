#pragma once

// A PostgreSQL server of the test's own: a cluster made with initdb in a temporary folder, listening only
// on a Unix socket in that folder, run as an unprivileged user when the test runs as root (the server
// refuses root). Trust authentication: the tests check the program's records, not the server's logins.

#include "childenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

class PostgresServer {
public:
    static constexpr int Port = 5432; // only names the socket file: nothing listens on the network
    static constexpr int PatienceMs = 120000;

    PostgresServer() = default;
    ~PostgresServer() { Stop(QStringLiteral("fast")); }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Whether Debian's postgresql package is here.
    [[nodiscard]] static bool Available() { return !BinFolder().isEmpty(); }

    // Makes the cluster and starts it; false with Error() saying why.
    bool Start() {
        m_bin = BinFolder();
        if (m_bin.isEmpty()) {
            m_error = QStringLiteral("no PostgreSQL server programs under /usr/lib/postgresql (Debian's "
                                     "postgresql package; scripts/install-deps installs it)");
            return false;
        }
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("nobody");
            const group* group = ::getgrnam("nogroup");
            if (user == nullptr || group == nullptr ||
                ::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, group->gr_gid) != 0) {
                m_error = QStringLiteral("cannot hand the cluster's folder to nobody");
                return false;
            }
            m_user = QStringLiteral("nobody");
        } else {
            m_user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        }
        const QString data = m_dir.path() + QStringLiteral("/data");
        if (!Run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("--auth=trust"), QStringLiteral("-U"), m_user,
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")})) {
            return false;
        }
        m_data = data;
        return Resume();
    }
    // Starts the cluster again after Stop.
    bool Resume() {
        const QString options =
            QStringLiteral("-c listen_addresses='' -p %1 -k %2 -c fsync=off").arg(Port).arg(m_dir.path());
        m_running = Run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), m_data, QStringLiteral("-l"),
                         m_dir.path() + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-t"),
                         QStringLiteral("100"), QStringLiteral("-o"), options, QStringLiteral("start")});
        return m_running;
    }
    // mode: "immediate" drops every connection at once, as a server that goes away; "fast" shuts down.
    bool Stop(const QString& mode = QStringLiteral("immediate")) {
        if (!m_running) {
            return true;
        }
        m_running = !Run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-m"), mode,
                                                    QStringLiteral("-w"), QStringLiteral("stop")});
        return !m_running;
    }

    [[nodiscard]] QString Error() const { return m_error; }
    [[nodiscard]] QString SocketFolder() const { return m_dir.path(); }
    [[nodiscard]] QString User() const { return m_user; }
    // postgresql://nobody@%2Ftmp%2F…/postgres
    [[nodiscard]] QString Address(const QString& database = QStringLiteral("postgres")) const {
        // Joined, not arg()ed: the encoded folder's %2F would be taken for a place to fill.
        return QStringLiteral("postgresql://") + m_user + u'@' +
               QString::fromUtf8(QUrl::toPercentEncoding(m_dir.path())) + u':' + QString::number(Port) +
               u'/' + database;
    }
    // Runs SQL with psql as the cluster's user; the rows unaligned, fields split by |, one a line.
    [[nodiscard]] QStringList Query(const QString& sql,
                                    const QString& database = QStringLiteral("postgres")) {
        QProcess psql;
        psql.start(m_bin + QStringLiteral("/psql"),
                   {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-h"),
                    m_dir.path(), QStringLiteral("-p"), QString::number(Port), QStringLiteral("-U"), m_user,
                    QStringLiteral("-d"), database, QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-c"), sql});
        if (!psql.waitForFinished(PatienceMs) || psql.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(psql.readAllStandardError());
            return {QStringLiteral("psql failed: ") + m_error};
        }
        QStringList rows = QString::fromUtf8(psql.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return rows;
    }

private:
    static QString BinFolder() {
        QStringList versions =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
            if (QFile::exists(bin + QStringLiteral("/pg_ctl"))) {
                return bin;
            }
        }
        return {};
    }

    bool Run(const QString& tool, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(UnprivilegedChildEnvironment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Not the test's own folder: the unprivileged user may not be allowed into it.
        process.setWorkingDirectory(QStringLiteral("/"));
        if (::geteuid() == 0) {
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid"), QStringLiteral("nobody"),
                                      QStringLiteral("--regid"), QStringLiteral("nogroup"),
                                      QStringLiteral("--clear-groups"), m_bin + u'/' + tool} +
                              arguments);
        } else {
            process.start(m_bin + u'/' + tool, arguments);
        }
        if (!process.waitForFinished(PatienceMs) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            m_error = QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAll()));
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/speechcard-pg-XXXXXX")};
    QString m_bin;
    QString m_data;
    QString m_user;
    QString m_error;
    bool m_running = false;
};
