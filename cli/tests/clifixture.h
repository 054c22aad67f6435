#pragma once

// The parts of a command-line test: the program as a child process, and a card emulator at the far end
// of a pseudo-terminal, in the test's own thread, noting when it took each frame and sent each reply.

#include "cardemulator.h"
#include "quickcard.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

// ms: generous, for a loaded machine under sanitizers.
inline constexpr int Patience = 30000;

// The bytes the card gets for text.
inline QByteArray Gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}


// The far end. The program opens Port(), a symbolic link to the card's pseudo-terminal, so that a new
// card can take the old one's place under the same name after a hang-up.
class FarEnd : public QObject {
public:
    struct Event {
        qint64 ms = 0; // QDeadlineTimer::current() clock
        int card = 0;  // which card: 0, then 1 after a replacement
        bool frame = false;
        QByteArray bytes; // the frame's text, or the reply
    };

    explicit FarEnd(const CardOptions& options) {
        m_link = m_dir.path() + QStringLiteral("/card");
        Plug(options);
    }

    [[nodiscard]] bool IsReady() const { return m_ready; }
    [[nodiscard]] QString Port() const { return m_link; }
    // When the card hangs up, a card with these options takes its name at once.
    void ReplaceOnHangup(const CardOptions& next) {
        m_next = next;
        m_replace = true;
    }
    [[nodiscard]] const QList<Event>& Events() const { return m_events; }
    [[nodiscard]] QList<Event> Frames() const {
        QList<Event> frames;
        for (const Event& event : m_events) {
            if (event.frame) {
                frames << event;
            }
        }
        return frames;
    }
    // Called when the first frame comes.
    std::function<void()> onFirstFrame;
    // > 0: the card hangs up 300 ms after its this many-th "O", while no text is on the line (the next
    // frame waits for the one-second hold).
    int hangupAfterDone = 0;

private:
    void Plug(const CardOptions& options) {
        const int number = int(m_cards.size());
        auto card = std::make_unique<CardEmulator>(options);
        m_ready = card->OpenPty();
        if (!m_ready) {
            return;
        }
        connect(card.get(), &CardEmulator::FrameReceived, this, [this, number](const CardFrame& frame) {
            m_events.append({frame.arrivedMs, number, true, frame.text});
            if (Frames().size() == 1 && onFirstFrame) {
                onFirstFrame();
            }
        });
        connect(card.get(), &CardEmulator::Sent, this,
                [this, number, emulator = card.get()](const QByteArray& bytes) {
                    m_events.append({QDeadlineTimer::current().deadline(), number, false, bytes});
                    // A moment after it, once the "O" has surely been read at the other end.
                    if (bytes == "O" && ++m_dones == hangupAfterDone) {
                        QTimer::singleShot(300, emulator, [emulator] { emulator->Hangup(); });
                    }
                });
        connect(card.get(), &CardEmulator::HungUp, this, [this] {
            if (m_replace) {
                m_replace = false;
                Plug(m_next);
            } else {
                // Gone, as an unplugged adapter's device: the pseudo-terminal's number may soon be another's.
                Link(m_dir.path() + QStringLiteral("/gone"));
            }
        });
        m_ready = Link(card->PortName());
        m_cards.push_back(std::move(card));
    }
    // A new link beside the old, renamed over it: the name never points nowhere.
    bool Link(const QString& target) {
        const QByteArray fresh = QFile::encodeName(m_link + QStringLiteral(".new"));
        ::unlink(fresh.constData());
        return ::symlink(QFile::encodeName(target).constData(), fresh.constData()) == 0 &&
               ::rename(fresh.constData(), QFile::encodeName(m_link).constData()) == 0;
    }

    QTemporaryDir m_dir;
    QString m_link;
    bool m_ready = false;
    bool m_replace = false;
    int m_dones = 0;
    CardOptions m_next;
    std::vector<std::unique_ptr<CardEmulator>> m_cards;
    QList<Event> m_events;
};

// The lines of a report, without the empty one after its last line break.
inline QStringList LinesOf(const QByteArray& output) {
    QStringList lines = QString::fromUtf8(output).split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Every line of a report as a JSON object; an empty object for a line that is none.
inline QList<QJsonObject> JsonObjectsOf(const QByteArray& output) {
    QList<QJsonObject> objects;
    for (const QString& line : LinesOf(output)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        objects << (error.error == QJsonParseError::NoError ? document.object() : QJsonObject());
    }
    return objects;
}

// speechcard-cli as a child process.
class CliProcess {
public:
    CliProcess() { m_process.setProgram(QStringLiteral(CLI_PROGRAM)); }
    ~CliProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(Patience);
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Before Start: the program's environment, and its standard output going to a file (a terminal, say).
    void SetEnvironment(const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
    }
    void SetOutputFile(const QString& path) { m_process.setStandardOutputFile(path); }

    // Starts the program; input, when not null, is its standard input (then closed), else it reads
    // nothing.
    bool Start(const QStringList& arguments, const QByteArray& input = QByteArray()) {
        m_process.setArguments(arguments);
        if (input.isNull()) {
            m_process.setStandardInputFile(QProcess::nullDevice());
        }
        m_process.start();
        if (!m_process.waitForStarted(Patience)) {
            return false;
        }
        if (!input.isNull()) {
            m_process.write(input);
            m_process.closeWriteChannel();
        }
        return true;
    }
    // Runs the event loop (the far end lives in it) until the program has ended. False too when a
    // sanitizer reported on the program's standard error: the tests' builds carry the sanitizers into it.
    bool WaitFinished(int ms = Patience) {
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, ms)) {
            return false;
        }
        const QByteArray errors = Errors();
        if (errors.contains("Sanitizer") || errors.contains("runtime error:")) {
            std::fputs(errors.constData(), stderr);
            return false;
        }
        return true;
    }
    [[nodiscard]] bool Finished() const { return m_process.state() == QProcess::NotRunning; }
    [[nodiscard]] int ExitCode() const {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    [[nodiscard]] qint64 Pid() const { return m_process.processId(); }
    QByteArray Output() {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    QByteArray Errors() {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }
    QStringList OutputLines() { return LinesOf(Output()); }
    // Every output line as a JSON object; an empty object for a line that is none.
    QList<QJsonObject> JsonLines() { return JsonObjectsOf(Output()); }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};
