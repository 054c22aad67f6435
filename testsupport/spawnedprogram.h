#pragma once

// A built program as a child, started the odd ways callers start programs: some of descriptors 0-2
// closed, others on pipes nobody reads, signals ignored as nohup leaves them. fork and exec by hand,
// since QProcess always gives a child its three streams and its default signal actions. Linux only
// (what the child holds is read from /proc).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class SpawnedProgram {
public:
    // A standard stream's place in the child: the test's own, closed, or any descriptor of the test's.
    static constexpr int Inherit = -2;
    static constexpr int Closed = -1;

    struct Setup {
        QStringList arguments;
        std::array<int, 3> streams{Inherit, Inherit, Inherit};
        QList<int> ignoredSignals; // SIG_IGN in the child, as nohup or a shell's background job sets
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    SpawnedProgram(const QString& program, const Setup& setup) {
        // Everything the child needs is made before the fork: after it, only exec's kind of calls.
        QByteArrayList argumentStore{QFile::encodeName(program)};
        for (const QString& argument : setup.arguments) {
            argumentStore << argument.toLocal8Bit();
        }
        std::vector<char*> argv;
        for (QByteArray& argument : argumentStore) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        QByteArrayList environmentStore;
        for (const QString& entry : setup.environment.toStringList()) {
            environmentStore << entry.toLocal8Bit();
        }
        std::vector<char*> envp;
        for (QByteArray& entry : environmentStore) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<int> ignored(setup.ignoredSignals.begin(), setup.ignoredSignals.end());

        // Closed by the exec: until then the child is still a copy of the test, with its handlers.
        int execed[2] = {-1, -1};
        if (::pipe2(execed, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(execed[1]);
            int failure = 0;
            ssize_t got = 0;
            while ((got = ::read(execed[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
            }
            ::close(execed[0]);
            if (got > 0 && m_pid > 0) {
                ::waitpid(m_pid, nullptr, 0);
                m_pid = -1;
            }
            return;
        }
        ::close(execed[0]);
        for (int fd = 0; fd < 3; ++fd) {
            const int from = setup.streams[size_t(fd)];
            if (from >= 0 && from != fd) {
                ::dup2(from, fd);
            }
        }
        for (int fd = 0; fd < 3; ++fd) {
            if (setup.streams[size_t(fd)] == Closed) {
                ::close(fd);
            }
        }
        // The test's own dispositions and mask are not the child's (Qt ignores SIGPIPE in the test).
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            if (signalNumber != SIGKILL && signalNumber != SIGSTOP) {
                ::sigaction(signalNumber, &byDefault, nullptr);
            }
        }
        struct sigaction ignore = byDefault;
        ignore.sa_handler = SIG_IGN;
        for (const int signalNumber : ignored) {
            ::sigaction(signalNumber, &ignore, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        const int failure = errno;
        [[maybe_unused]] const ssize_t told = ::write(execed[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ~SpawnedProgram() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    [[nodiscard]] pid_t Pid() const { return m_pid; }
    // True once it has ended; Status() is then waitpid's.
    [[nodiscard]] bool Ended() {
        if (m_pid > 0 && !m_reaped && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_reaped = true;
        }
        return m_reaped;
    }
    [[nodiscard]] int Status() const { return m_status; }
    // "exit N", "killed by SIGX", or "running": for messages.
    [[nodiscard]] QString Described() const {
        if (!m_reaped) {
            return QStringLiteral("running");
        }
        if (WIFSIGNALED(m_status)) {
            return QStringLiteral("killed by SIG%1")
                .arg(QString::fromLatin1(::sigabbrev_np(WTERMSIG(m_status))));
        }
        return QStringLiteral("exit %1").arg(WEXITSTATUS(m_status));
    }

    // What the child's descriptor fd is (its /proc link: "/dev/null", "/dev/pts/3", "pipe:[…]"…).
    [[nodiscard]] QString Descriptor(int fd) const {
        const QByteArray link = QStringLiteral("/proc/%1/fd/%2").arg(m_pid).arg(fd).toLocal8Bit();
        char target[512] = {};
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        return length < 0 ? QString() : QString::fromLocal8Bit(target, length);
    }
    // One of the signal masks /proc shows ("SigIgn", "SigCgt", "ShdPnd"…) as a bit set.
    [[nodiscard]] quint64 SignalMask(const char* field) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
        if (!status.open(QIODevice::ReadOnly)) {
            return 0;
        }
        const QByteArray key = QByteArray(field) + ':';
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(key)) {
                return line.mid(key.size()).trimmed().toULongLong(nullptr, 16);
            }
        }
        return 0;
    }
    [[nodiscard]] static quint64 Bit(int signalNumber) { return quint64(1) << (signalNumber - 1); }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
};
