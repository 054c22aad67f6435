#pragma once

// Opening a port for the tests, in this process or in a process of its own (portprobe), as this user or as
// an unprivileged one: tests run as root here, and root passes what stops everyone else.

#include "kindnames.h"
#include "tcomm.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

// What came of an opening.
struct OpenOutcome {
    bool opened = false;
    QString kind;
    qint64 holderPid = 0;
    QString holderName;
    QString device;
    QString message;

    // For failure messages: everything at once.
    [[nodiscard]] QString Text() const {
        return opened ? QStringLiteral("opened")
                      : QStringLiteral("%1 (pid %2, \"%3\", device \"%4\"): %5")
                            .arg(kind)
                            .arg(holderPid)
                            .arg(holderName, device, message);
    }
};

// The unprivileged user that root runs a probe as.
struct UnprivilegedUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The user to run unprivileged cases as when this process is root; empty (with the reason) when there is
// none. A process that is not root is unprivileged itself.
inline std::optional<UnprivilegedUser> NobodyUser(QString* whyNot) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) {
        *whyNot = QStringLiteral("there is no unprivileged user \"nobody\" to run this case as, and root "
                                 "would pass the permission check this case is about");
        return std::nullopt;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        *whyNot = QStringLiteral("setpriv is not installed, so this root process cannot run the case as an "
                                 "unprivileged user, and root would pass the check this case is about");
        return std::nullopt;
    }
    return UnprivilegedUser{nobody->pw_uid, nobody->pw_gid};
}

// portprobe, a process of its own; ended (standard input closed) when this goes.
class Probe {
public:
    Probe() = default;
    ~Probe() { End(); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Starts it, as the unprivileged user when root, and waits for its first report line.
    [[nodiscard]] QString Start(const QStringList& args, bool unprivileged = false) {
        QString program = QStringLiteral(PORTPROBE);
        QStringList arguments = args;
        QString whyNot;
        if (unprivileged && ::geteuid() == 0) {
            const auto user = NobodyUser(&whyNot);
            if (!user) {
                return {};
            }
            program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            arguments = QStringList{QStringLiteral("--reuid=%1").arg(user->uid),
                                    QStringLiteral("--regid=%1").arg(user->gid),
                                    QStringLiteral("--clear-groups"), QStringLiteral(PORTPROBE)} +
                        args;
        }
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(30000)) {
            return {};
        }
        return NextLine();
    }

    // The next report line; what came, or nothing, when it ended without one.
    [[nodiscard]] QString NextLine() {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(30000)) {
                return QString::fromLocal8Bit(m_process.readAll()).trimmed();
            }
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

    // The process's own pid (setpriv becomes the probe).
    [[nodiscard]] qint64 Pid() const { return m_process.processId(); }

    // Ends it and waits until it has gone.
    void End() {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // For the own-terminal cases: set up in the child before the probe starts.
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
};

// A report line of the probe, or an outcome in this process, in one form.
inline OpenOutcome ParseOutcome(const QString& line) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    OpenOutcome outcome;
    if (fields.value(0) == QLatin1String("opened")) {
        outcome.opened = true;
        return outcome;
    }
    if (fields.value(0) != QLatin1String("refused") || fields.size() < 6) {
        outcome.kind = QStringLiteral("(no report: \"%1\")").arg(line);
        return outcome;
    }
    outcome.kind = fields[1];
    outcome.holderPid = fields[2].toLongLong();
    outcome.holderName = fields[3];
    outcome.device = fields[4];
    outcome.message = fields.mid(5).join(QLatin1Char('\t'));
    return outcome;
}

inline OpenOutcome OutcomeOf(const ECommsError& error) {
    OpenOutcome outcome;
    outcome.kind = KindName(error.Kind());
    outcome.holderPid = error.HolderPid();
    outcome.holderName = error.HolderName();
    outcome.device = error.Device();
    outcome.message = error.Message();
    return outcome;
}

// Opens a port and keeps it open until Close: through a TComm in this process, or in a probe run as the
// unprivileged user.
class Opener {
public:
    explicit Opener(bool unprivileged) : m_unprivileged(unprivileged) {}

    [[nodiscard]] OpenOutcome Open(const QString& name) {
        if (m_unprivileged) {
            m_probe = std::make_unique<Probe>();
            return ParseOutcome(
                m_probe->Start({QStringLiteral("open"), QStringLiteral("--hold"), name}, true));
        }
        m_comm.SetCommName(name);
        try {
            m_comm.StartPort();
        } catch (const ECommsError& error) {
            return OutcomeOf(error);
        }
        OpenOutcome opened;
        opened.opened = true;
        return opened;
    }

    // The process that opens.
    [[nodiscard]] qint64 Pid() const { return m_probe ? m_probe->Pid() : qint64(::getpid()); }

    void Close() {
        m_probe.reset();
        m_comm.StopPort();
    }

private:
    bool m_unprivileged;
    TComm m_comm;
    std::unique_ptr<Probe> m_probe;
};
