#pragma once

// Opening a port for the tests, in this process or in a process of its own (portprobe), as this user or as
// an unprivileged one: tests run as root here, and root passes what stops everyone else.

#include "childenvironment.h"
#include "kindnames.h"
#include "tcomm.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

// portprobe, a process of its own; ended (standard input closed) when this goes. Started with
// posix_spawn: QProcess starts children in a way that makes ThreadSanitizer refuse this process's next
// thread (TComm's I/O thread) while Qt Test's watchdog thread runs.
class Probe {
public:
    Probe() = default;
    ~Probe() { End(); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Starts it, as the unprivileged user when root, and waits for its first report line. wrapper runs
    // the probe (a full path first, as "unshare" would be given).
    [[nodiscard]] QString Start(const QStringList& args, bool unprivileged = false,
                                const QStringList& wrapper = {}) {
        QStringList command = wrapper + QStringList{QStringLiteral(PORTPROBE)};
        if (unprivileged && ::geteuid() == 0) {
            QString whyNot;
            const auto user = NobodyUser(&whyNot);
            if (!user) {
                return {};
            }
            command =
                QStringList{QStandardPaths::findExecutable(QStringLiteral("setpriv")),
                            QStringLiteral("--reuid=%1").arg(user->uid),
                            QStringLiteral("--regid=%1").arg(user->gid), QStringLiteral("--clear-groups")} +
                command;
        }
        command += args;
        // Unprivileged, the probe gets an environment it can live with (childenvironment.h).
        const QStringList environment = unprivileged && ::geteuid() == 0
                                            ? UnprivilegedChildEnvironment().toStringList()
                                            : QProcessEnvironment::systemEnvironment().toStringList();
        QList<QByteArray> variables;
        std::vector<char*> envp;
        for (const QString& variable : environment) {
            variables << variable.toLocal8Bit();
        }
        for (QByteArray& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        QList<QByteArray> bytes;
        std::vector<char*> argv;
        for (const QString& arg : std::as_const(command)) {
            bytes << arg.toLocal8Bit();
        }
        for (QByteArray& arg : bytes) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return {};
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        if (spawned != 0) {
            End();
            return {};
        }
        m_pid = pid;
        return NextLine();
    }

    // The next report line; what came, or nothing, when it ended without one.
    [[nodiscard]] QString NextLine() {
        const QDeadlineTimer deadline(30000);
        while (!m_pending.contains('\n') && m_output >= 0 && !deadline.hasExpired()) {
            pollfd ready{m_output, POLLIN, 0};
            if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t n = ::read(m_output, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            m_pending.append(buffer, n);
        }
        const qsizetype end = m_pending.indexOf('\n');
        const QByteArray line = end < 0 ? m_pending : m_pending.left(end);
        m_pending.remove(0, end < 0 ? m_pending.size() : end + 1);
        return QString::fromLocal8Bit(line).trimmed();
    }

    // The process's own pid (setpriv becomes the probe).
    [[nodiscard]] qint64 Pid() const { return m_pid; }

    // Ends it and waits until it has gone.
    void End() {
        if (m_input >= 0) {
            ::close(m_input);
            m_input = -1;
        }
        if (m_pid > 0) {
            const QDeadlineTimer deadline(30000);
            while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
                if (deadline.hasExpired()) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, nullptr, 0);
                    break;
                }
                ::usleep(1000);
            }
            m_pid = 0;
        }
        if (m_output >= 0) {
            ::close(m_output);
            m_output = -1;
        }
    }

private:
    pid_t m_pid = 0;
    int m_input = -1;
    int m_output = -1;
    QByteArray m_pending;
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
