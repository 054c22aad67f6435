#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// A PulseAudio server of the test's own, without any sound device: one null sink "station" whose monitor
// source hears whatever is played into it. It lives in a private runtime folder; processes reach it
// through Environment(), and this process too once UseInThisProcess is called. The server goes when the
// object does.
class PulseServer {
public:
    static constexpr const char* Sink = "station";
    static constexpr const char* Monitor = "station.monitor";

    PulseServer() = default;
    ~PulseServer() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished(10000);
            }
        }
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server and waits until it answers; false, with why set, when it cannot.
    [[nodiscard]] bool Start(QString* why) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            *why = QStringLiteral("pulseaudio is not installed (scripts/install-deps installs it)");
            return false;
        }
        if (!m_folder.isValid()) {
            *why = QStringLiteral("no temporary folder for the server");
            return false;
        }
        QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Its own home too: the server keeps a cookie and state there, never in the user's.
        QProcessEnvironment environment = Environment();
        environment.insert(QStringLiteral("HOME"), m_folder.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardOutputFile(m_folder.filePath(QStringLiteral("server.log")));
        // -n: none of the machine's own configuration, only these modules. Anonymous clients: the tests'
        // children need no cookie. As root it warns and runs anyway.
        m_server.start(program,
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--log-target=stderr"),
                        QStringLiteral("--load=module-null-sink sink_name=%1").arg(QLatin1String(Sink)),
                        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1")
                            .arg(SocketPath())});
        if (!m_server.waitForStarted(10000)) {
            *why = QStringLiteral("pulseaudio did not start: %1").arg(m_server.errorString());
            return false;
        }
        // The socket appears once the modules are loaded; pactl then proves the server answers.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (m_server.state() == QProcess::NotRunning) {
                *why = QStringLiteral("pulseaudio ended at once: %1").arg(Log());
                return false;
            }
            if (QFileInfo::exists(SocketPath()) && Pactl({QStringLiteral("info")})) {
                return Pactl({QStringLiteral("set-default-source"), QLatin1String(Monitor)}) ||
                       Failed(why, QStringLiteral("pactl could not set the default source"));
            }
            QThread::msleep(50);
        }
        *why = QStringLiteral("pulseaudio did not answer within 30 s: %1").arg(Log());
        return false;
    }

    // Ends the server at once, as a crash would.
    void Kill() {
        m_server.kill();
        m_server.waitForFinished(10000);
    }

    // The server's process, for what it costs.
    [[nodiscard]] qint64 Pid() const { return m_server.processId(); }

    [[nodiscard]] QString SocketPath() const { return m_folder.filePath(QStringLiteral("native")); }

    // The system's environment pointed at this server and nowhere else.
    [[nodiscard]] QProcessEnvironment Environment() const {
        return EnvironmentFor(m_folder.path(), SocketPath());
    }

    // An environment where no sound server answers: an empty runtime folder, a socket that is not there.
    [[nodiscard]] static QProcessEnvironment NoServerEnvironment(const QString& emptyFolder) {
        return EnvironmentFor(emptyFolder, QDir(emptyFolder).filePath(QStringLiteral("native")));
    }

    // This process's own sound clients (the listening library in the test) reach this server.
    void UseInThisProcess() const {
        const QProcessEnvironment environment = Environment();
        for (const char* key : {"XDG_RUNTIME_DIR", "PULSE_SERVER", "PULSE_CLIENTCONFIG"}) {
            qputenv(key, environment.value(QLatin1String(key)).toLocal8Bit());
        }
    }

    // Runs pactl against this server; true when it succeeded.
    [[nodiscard]] bool Pactl(const QStringList& arguments, QByteArray* output = nullptr) const {
        QProcess pactl;
        pactl.setProcessEnvironment(Environment());
        pactl.start(QStringLiteral("pactl"), arguments);
        if (!pactl.waitForFinished(20000)) {
            pactl.kill();
            pactl.waitForFinished();
            return false;
        }
        if (output) {
            *output = pactl.readAllStandardOutput();
        }
        return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }

    [[nodiscard]] QString Log() const {
        QFile log(m_folder.filePath(QStringLiteral("server.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed() : QString();
    }

private:
    static QProcessEnvironment EnvironmentFor(const QString& folder, const QString& socket) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        // No client may start a server of its own when this one is not there.
        const QString config = QDir(folder).filePath(QStringLiteral("client.conf"));
        QFile file(config);
        if (!file.exists() && file.open(QIODevice::WriteOnly)) {
            file.write("autospawn = no\n");
        }
        environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), config);
        return environment;
    }

    static bool Failed(QString* why, const QString& reason) {
        *why = reason;
        return false;
    }

    QTemporaryDir m_folder;
    QProcess m_server;
};
