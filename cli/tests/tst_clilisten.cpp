// speechcard-cli --listen against the card emulator speaking aloud: a PulseAudio server of the test's own
// with a null sink, cardsim --speak playing into it, the program listening on its monitor source; what
// was heard read back from the JUnit report and the records (SQLite, and a PostgreSQL server of its own).

#include "clifixture.h"
#include "postgresserver.h"
#include "pulseserver.h"
#include "sqliterows.h"
#include "tracefile.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <csignal>

namespace {

// The cardsim program as a child, speaking with espeak-ng into the sound server of environment.
class SpeakingCard {
public:
    // Starts the program and does not return until it has named its port, has ended, or Patience
    // has run out. A test can therefore read Port() at once, and must check that it is not empty.
    SpeakingCard(const QStringList& arguments, const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
        // Error messages join the normal output, so Output() shows both in one failure message.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(CARDSIM_PROGRAM), arguments);
        static const QRegularExpression ready(QStringLiteral("^card ready on (\\S+)$"));
        // An empty Port() says it did not come up; Output() then says why.
        (void)QTest::qWaitFor(
            [this] {
                // Takes whole lines only, so the port name is never read half written. Lines other
                // than the ready line are kept for Output().
                while (m_process.canReadLine()) {
                    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                    m_lines << line;
                    const auto match = ready.match(line);
                    if (match.hasMatch()) {
                        m_port = match.captured(1);
                    }
                }
                // Also stops when the program has ended or could not be started; otherwise each
                // such failure would cost the full wait.
                return !m_port.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            Patience);
    }
    ~SpeakingCard() {
        // Asks the program to end and kills it only if it does not. Either way the destructor
        // waits, so that no card is still playing into the shared sound server when the next test
        // starts.
        m_process.terminate();
        if (!m_process.waitForFinished(Patience)) {
            m_process.kill();
            m_process.waitForFinished(Patience);
        }
    }
    SpeakingCard(const SpeakingCard&) = delete;
    SpeakingCard& operator=(const SpeakingCard&) = delete;

    [[nodiscard]] const QString& Port() const { return m_port; }
    // Not const: it takes what has arrived since the last call out of the process and adds it to
    // the lines kept, so a later call returns the earlier output too.
    [[nodiscard]] QString Output() {
        m_lines << QString::fromUtf8(m_process.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return m_lines.join(u'\n');
    }

private:
    QProcess m_process;
    // Stays empty until the ready line has been seen.
    QString m_port;
    QStringList m_lines;
};

// The order matters: the expected outcomes in the tables below go by position, and a card muted
// from text 3 is silent for the last two of these four.
const QStringList Texts{QStringLiteral("欢迎使用语音合成卡的测试"), QStringLiteral("你好"),
                        QStringLiteral("今天天气很好"), QStringLiteral("再见")};

// One testcase of a JUnit report: its failure's type (empty when it passed) and the levels in its output.
struct JUnitCase {
    // Holds the type attribute of the failure element, such as "silent".
    QString failure;
    QString message;
    QHash<QString, QString> properties;
};

QList<JUnitCase> JUnitCases(const QString& path, QString* error) {
    QList<JUnitCase> cases;
    // Every reader takes it: checked against the strictest shape they have in common.
    QProcess lint;
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(JUNIT_SCHEMA), path});
    if (!lint.waitForFinished(Patience) || lint.exitStatus() != QProcess::NormalExit ||
        lint.exitCode() != 0) {
        *error = QString::fromLocal8Bit(lint.readAll());
        return cases;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return cases;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("testcase")) {
            cases << JUnitCase{};
        } else if (xml.name() == QLatin1String("failure") && !cases.isEmpty()) {
            cases.last().failure = attributes.value("type").toString();
            cases.last().message = attributes.value("message").toString();
        } else if (xml.name() == QLatin1String("system-out") && !cases.isEmpty()) {
            // The levels as "name=value" lines of the case's output.
            for (const QString& line : xml.readElementText().split(u'\n', Qt::SkipEmptyParts)) {
                cases.last().properties.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
            }
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
    }
    return cases;
}

} // namespace

class CliListenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listening_data();
    void listening();
    void cannotListen_data();
    void cannotListen();
    void serverGoneDuringTheRun_data();
    void serverGoneDuringTheRun();
    void soundComesLateOrStops_data();
    void soundComesLateOrStops();
    void manyCards_data();
    void manyCards();
    void recordsAndJUnit_data();
    void recordsAndJUnit();
    void listSources_data();
    void listSources();

private:
    // Started once in initTestCase() and shared by the tests. A test that stops its server must
    // bring one of its own, as serverGoneDuringTheRun() does.
    PulseServer m_server;
    // Handed to NoServerEnvironment() for the rows in which no sound server may answer.
    QTemporaryDir m_empty;
};

// Runs before the other tests. A QSKIP here skips them all, so a machine without the speech
// program or a sound server reports a skip and not a row of failures.
void CliListenTest::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        QSKIP("espeak-ng is not installed (scripts/install-deps installs it): the card cannot speak");
    }
    QString why;
    if (!m_server.Start(&why)) {
        QSKIP(qPrintable(why));
    }
}

void CliListenTest::listening_data() {
    QTest::addColumn<QStringList>("cardArguments");
    QTest::addColumn<QStringList>("listenArguments");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<int>("exitCode");

    const QString monitor = QStringLiteral("--listen=%1").arg(QLatin1String(PulseServer::Monitor));
    QTest::newRow("every text voiced") << QStringList{QStringLiteral("--speak")} << QStringList{monitor}
                                       << QStringList{"spoken", "spoken", "spoken", "spoken"} << 0;
    QTest::newRow("the default source") << QStringList{QStringLiteral("--speak")}
                                        << QStringList{QStringLiteral("--listen"), QStringLiteral("default")}
                                        << QStringList{"spoken", "spoken", "spoken", "spoken"} << 0;
    QTest::newRow("muted from the third text")
        << QStringList{QStringLiteral("--speak"), QStringLiteral("--mute-after"), QStringLiteral("3")}
        << QStringList{monitor} << QStringList{"spoken", "spoken", "silent", "silent"} << 1;
    // espeak-ng's voice never comes near full scale for a whole block.
    QTest::newRow("threshold above the voice")
        << QStringList{QStringLiteral("--speak")}
        << QStringList{monitor, QStringLiteral("--threshold"), QStringLiteral("-0.5")}
        << QStringList{"silent", "silent", "silent", "silent"} << 1;
    // Any sound at all for as long as the longest text: no text is heard that long.
    QTest::newRow("min voiced longer than any text")
        << QStringList{QStringLiteral("--speak")}
        << QStringList{monitor, QStringLiteral("--min-voiced-ms"), QStringLiteral("60000")}
        << QStringList{"silent", "silent", "silent", "silent"} << 1;
}

void CliListenTest::listening() {
    QFETCH(QStringList, cardArguments);
    QFETCH(QStringList, listenArguments);
    QFETCH(QStringList, outcomes);
    QFETCH(int, exitCode);

    // The card has to be up first, since the program needs its port name.
    SpeakingCard card(cardArguments, m_server.Environment());
    QVERIFY2(!card.Port().isEmpty(), qPrintable(card.Output()));
    CliProcess cli;
    // The same environment as the card's. With another one the program would listen to a different
    // server and hear nothing.
    cli.SetEnvironment(m_server.Environment());
    QVERIFY(cli.Start(QStringList{QStringLiteral("--port"), card.Port(), QStringLiteral("--json")} +
                      listenArguments + Texts));
    // Two minutes, because the texts are spoken aloud, which takes far longer than exchanging the
    // frames.
    QVERIFY(cli.WaitFinished(120000));
    // All that both programs printed. It goes with each check below, since a wrong outcome can
    // rarely be explained from one side alone.
    const QString seen = QString::fromUtf8(cli.Output() + cli.Errors()) + u'\n' + card.Output();
    QVERIFY2(cli.ExitCode() == exitCode, qPrintable(seen));

    const QList<QJsonObject> lines = cli.JsonLines();
    // One object for each text and a summary. Checked before the loop, which indexes the list by
    // text number.
    QVERIFY2(lines.size() == Texts.size() + 1, qPrintable(seen));
    for (qsizetype i = 0; i < Texts.size(); ++i) {
        const QJsonObject& text = lines.at(i);
        QVERIFY2(text[QStringLiteral("outcome")].toString() == outcomes.at(i), qPrintable(seen));
        // Every text the card answered was heard, and says how loud it was.
        QVERIFY2(text[QStringLiteral("voiced_ms")].isDouble(), qPrintable(seen));
        QVERIFY2(text[QStringLiteral("peak_dbfs")].isDouble(), qPrintable(seen));
        QVERIFY2(text[QStringLiteral("rms_dbfs")].isDouble(), qPrintable(seen));
        const double voiced = text[QStringLiteral("voiced_ms")].toDouble();
        const double peak = text[QStringLiteral("peak_dbfs")].toDouble();
        const double rms = text[QStringLiteral("rms_dbfs")].toDouble();
        // The root mean square of a signal can never exceed its peak, so a greater value would
        // mean that the two were mixed up or taken over different stretches.
        QVERIFY2(rms <= peak, qPrintable(seen));
        if (outcomes.at(i) == QLatin1String("spoken")) {
            // At least 200 ms of voice, and a peak above -40 dBFS, which is one hundredth of full
            // scale.
            QVERIFY2(voiced >= 200 && peak > -40, qPrintable(seen));
        } else {
            // A text that was not heard must say why, whichever limit it fell short of.
            QVERIFY2(!text[QStringLiteral("reason")].toString().isEmpty(), qPrintable(seen));
        }
        // Asked only of the muted card. In the rows with a high threshold or a long minimum the
        // texts are silent by the rule, though sound did reach the source, so their levels need
        // not be low. Index 2 is the third text.
        if (cardArguments.contains(QStringLiteral("--mute-after")) && i >= 2) {
            // A muted card makes no sound at all into the null sink.
            QVERIFY2(voiced == 0 && peak < -60, qPrintable(seen));
        }
    }
    // The summary counts silent and spoken texts apart; for the muted card that is 2 and 2.
    const QJsonObject summary = lines.constLast();
    QCOMPARE(summary[QStringLiteral("silent")].toInt(), int(outcomes.count(QStringLiteral("silent"))));
    QCOMPARE(summary[QStringLiteral("spoken")].toInt(), int(outcomes.count(QStringLiteral("spoken"))));
}

void CliListenTest::cannotListen_data() {
    QTest::addColumn<bool>("serverThere");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("json");

    const QString missing = QStringLiteral("there is no audio source nosuch.monitor");
    QTest::newRow("the source missing")
        << true << QStringLiteral("--listen=nosuch.monitor") << missing << false;
    // The source's name after a blank is the source, not a text.
    QTest::newRow("the source missing, named after a blank")
        << true << QStringLiteral("--listen nosuch.monitor") << missing << false;
    QTest::newRow("the source missing, as JSON")
        << true << QStringLiteral("--listen=nosuch.monitor") << missing << true;
    QTest::newRow("no audio server at all, default source")
        << false << QStringLiteral("--listen=default") << QStringLiteral("no sound server answers") << false;
    QTest::newRow("no audio server at all, named source")
        << false << QStringLiteral("--listen=%1").arg(QLatin1String(PulseServer::Monitor))
        << QStringLiteral("no sound server answers") << false;
}

void CliListenTest::cannotListen() {
    QFETCH(bool, serverThere);
    QFETCH(QString, listen);
    QFETCH(QString, reason);
    QFETCH(bool, json);

    const QProcessEnvironment environment =
        serverThere ? m_server.Environment() : PulseServer::NoServerEnvironment(m_empty.path());
    // The card in the test: every frame that reached it, and whether the port was ever opened, is known.
    FarEnd card(QuickCard());
    QVERIFY(card.IsReady());
    QTemporaryDir folder;
    const QString trace = folder.filePath(QStringLiteral("trace"));
    CliProcess cli;
    cli.SetEnvironment(environment);
    QStringList arguments{QStringLiteral("--port"), card.Port(), QStringLiteral("--trace"), trace};
    arguments << listen.split(u' ');
    if (json) {
        arguments << QStringLiteral("--json");
    }
    QVERIFY(cli.Start(arguments + QStringList{Texts.constFirst()}));
    QVERIFY(cli.WaitFinished());
    const QString errors = QString::fromUtf8(cli.Errors());
    QCOMPARE(cli.ExitCode(), 3);
    QVERIFY2(errors.contains(reason), qPrintable(errors));
    if (json) {
        // One error object, as for a port that does not open, and nothing else.
        const QList<QJsonObject> lines = cli.JsonLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.constFirst()[QStringLiteral("type")].toString(), QStringLiteral("error"));
        QCOMPARE(lines.constFirst()[QStringLiteral("kind")].toString(), QStringLiteral("audio"));
        QCOMPARE(lines.constFirst()[QStringLiteral("exit_status")].toInt(), 3);
        QVERIFY(lines.constFirst()[QStringLiteral("reason")].toString().contains(reason));
    } else {
        QVERIFY(cli.Output().isEmpty());
    }
    // Before any frame: the port was never even opened.
    const std::optional<QByteArray> traced = TraceFile::Read(trace);
    QVERIFY(traced);
    QVERIFY2(!traced->contains("opened") && !traced->contains("sent"), traced->constData());
    QTest::qWait(300); // anything written would have reached the card by now
    QVERIFY(card.Frames().isEmpty());
}

// The sound server goes away after the first text: the texts after it cannot be heard, so they are
// unheard, neither spoken nor silent, the run ends as the station's failure (3), and says once why.
void CliListenTest::serverGoneDuringTheRun_data() {
    QTest::addColumn<bool>("stopped");
    QTest::newRow("the server exits") << false;
    // Stopped in its tracks: nothing answers, not even to say it has gone; the run still ends, as above.
    QTest::newRow("the server stops answering") << true;
}

void CliListenTest::serverGoneDuringTheRun() {
    QFETCH(bool, stopped);
    PulseServer server;
    QString why;
    QVERIFY2(server.Start(&why), qPrintable(why));
    SpeakingCard card({QStringLiteral("--speak")}, server.Environment());
    QVERIFY2(!card.Port().isEmpty(), qPrintable(card.Output()));
    CliProcess cli;
    cli.SetEnvironment(server.Environment());
    // The card speaks through the same server: stopped, it holds the card's speech too, and the text then
    // in flight times out; the timeout keeps that wait short.
    QVERIFY(cli.Start(QStringList{QStringLiteral("--port"), card.Port(), QStringLiteral("--json"),
                                  QStringLiteral("--timeout"), QStringLiteral("20000"),
                                  QStringLiteral("--listen=%1").arg(QLatin1String(PulseServer::Monitor))} +
                      Texts));
    QVERIFY(QTest::qWaitFor([&cli] { return cli.Finished() || !cli.JsonLines().isEmpty(); }, 120000));
    if (stopped) {
        QCOMPARE(::kill(pid_t(server.Pid()), SIGSTOP), 0);
    } else {
        QVERIFY(server.Pactl({QStringLiteral("exit")}));
    }
    const bool finished = cli.WaitFinished(120000);
    if (stopped) {
        ::kill(pid_t(server.Pid()), SIGCONT);
    }
    QVERIFY(finished);
    const QString seen = QString::fromUtf8(cli.Output() + cli.Errors()) + u'\n' + card.Output();
    const QList<QJsonObject> lines = cli.JsonLines();
    QVERIFY2(lines.size() == Texts.size() + 1, qPrintable(seen));
    QVERIFY2(lines.constFirst()[QStringLiteral("outcome")].toString() == QLatin1String("spoken"),
             qPrintable(seen));
    if (stopped) {
        // Ended all the same, with the status its texts' outcomes give.
        QVERIFY2(lines.constLast()[QStringLiteral("type")].toString() == QLatin1String("summary") &&
                     lines.constLast()[QStringLiteral("exit_status")].toInt() == cli.ExitCode(),
                 qPrintable(seen));
        return;
    }
    QVERIFY2(cli.ExitCode() == 3, qPrintable(seen));
    // The second text may have been heard a while before the server went; the later ones not at all.
    for (qsizetype i = 2; i < Texts.size(); ++i) {
        const QJsonObject& text = lines.at(i);
        QVERIFY2(text[QStringLiteral("outcome")].toString() == QLatin1String("unheard"), qPrintable(seen));
        QVERIFY2(
            text[QStringLiteral("reason")].toString().contains(QLatin1String("the audio source stopped")),
            qPrintable(seen));
    }
    QVERIFY2(cli.Errors().count("the audio source stopped") == 1, qPrintable(seen));
}

// A tone already playing into the sink: the server hands a new stream its first sound only a second or two
// after it connects. The first texts are still heard, as the later ones are; and a source that stops
// delivering (its sink suspended) leaves the texts after it unheard, never silent: the station failed,
// not the card.
void CliListenTest::soundComesLateOrStops_data() {
    QTest::addColumn<bool>("suspendAfterSecond");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a tone playing before the run")
        << false << QStringList{"spoken", "spoken", "spoken", "spoken"} << 0;
    QTest::newRow("the sink suspended after the second text")
        << true << QStringList{"spoken", "spoken", "unheard", "unheard"} << 3;
}

void CliListenTest::soundComesLateOrStops() {
    QFETCH(bool, suspendAfterSecond);
    QFETCH(QStringList, outcomes);
    QFETCH(int, exitCode);

    PulseServer server;
    QString why;
    QVERIFY2(server.Start(&why), qPrintable(why));
    QTemporaryDir folder;
    QFile tone(folder.filePath(QStringLiteral("tone.raw")));
    QVERIFY(tone.open(QIODevice::WriteOnly));
    // A minute of 440 Hz at a quarter of full scale, 16-bit mono at 48 kHz: loud for every block.
    QByteArray samples(48000 * 2 * 60, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size() / 2; ++i) {
        const auto value = qint16(8000 * std::sin(2 * M_PI * 440 * double(i) / 48000));
        samples[2 * i] = char(value & 0xFF);
        samples[2 * i + 1] = char((value >> 8) & 0xFF);
    }
    QVERIFY(tone.write(samples) == samples.size());
    tone.close();
    QProcess player;
    player.setProcessEnvironment(server.Environment());
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"),
                  QStringLiteral("--device=%1").arg(QLatin1String(PulseServer::Sink)),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                  QStringLiteral("--channels=1"), tone.fileName()});
    QVERIFY(player.waitForStarted(Patience));
    // The tone reaches the sink before the run begins.
    QVERIFY(QTest::qWaitFor(
        [&server] {
            QByteArray inputs;
            return server.Pactl(
                       {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")},
                       &inputs) &&
                   !inputs.trimmed().isEmpty();
        },
        Patience));
    // The server fills the player's buffer for a while first; once it is full, a new recording stream
    // waits about as long for its first sound.
    QTest::qWait(3000);

    FarEnd card(QuickCard());
    QVERIFY(card.IsReady());
    CliProcess cli;
    cli.SetEnvironment(server.Environment());
    QVERIFY(cli.Start(QStringList{
        QStringLiteral("--port"), card.Port(), QStringLiteral("--json"), QStringLiteral("--listen"),
        QLatin1String(PulseServer::Monitor), QStringLiteral("--min-voiced-ms"), QStringLiteral("100"),
        QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四")}));
    if (suspendAfterSecond) {
        QVERIFY(QTest::qWaitFor([&cli] { return cli.Finished() || cli.JsonLines().size() >= 2; }, 120000));
        QVERIFY(server.Pactl(
            {QStringLiteral("suspend-sink"), QLatin1String(PulseServer::Sink), QStringLiteral("1")}));
    }
    QVERIFY(cli.WaitFinished(120000));
    player.kill();
    player.waitForFinished(Patience);
    const QString seen = QString::fromUtf8(cli.Output() + cli.Errors());
    QVERIFY2(cli.ExitCode() == exitCode, qPrintable(seen));
    const QList<QJsonObject> lines = cli.JsonLines();
    QVERIFY2(lines.size() == outcomes.size() + 1, qPrintable(seen));
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        QVERIFY2(lines.at(i)[QStringLiteral("outcome")].toString() == outcomes.at(i), qPrintable(seen));
        if (outcomes.at(i) == QLatin1String("unheard")) {
            QVERIFY2(lines.at(i)[QStringLiteral("reason")].toString().contains(QLatin1String("not judged")),
                     qPrintable(seen));
        }
    }
    QCOMPARE(lines.constLast()[QStringLiteral("silent")].toInt(), 0);
    QCOMPARE(lines.constLast()[QStringLiteral("unheard")].toInt(),
             int(outcomes.count(QStringLiteral("unheard"))));
}

// Two cards of one station speaking into one source: each card hears it through a stream of its own, so
// each text of each card has its levels, and the total counts the silent ones of all cards.
void CliListenTest::manyCards_data() {
    QTest::addColumn<QStringList>("listenArguments");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("exitCode");
    const QString monitor = QStringLiteral("--listen=%1").arg(QLatin1String(PulseServer::Monitor));
    QTest::newRow("both heard") << QStringList{monitor} << QStringLiteral("spoken") << 0;
    // -0.5 dBFS is about 0.94 of full scale, so both cards are heard but no text reaches the level
    // that counts as voice.
    QTest::newRow("threshold above the voice")
        << QStringList{monitor, QStringLiteral("--threshold"), QStringLiteral("-0.5")}
        << QStringLiteral("silent") << 1;
}

void CliListenTest::manyCards() {
    QFETCH(QStringList, listenArguments);
    QFETCH(QString, outcome);
    QFETCH(int, exitCode);
    // Both cards play into the same null sink, so the source carries their voices mixed together.
    // The test therefore asks for levels on each text, not for a silence between them.
    SpeakingCard first({QStringLiteral("--speak")}, m_server.Environment());
    QVERIFY2(!first.Port().isEmpty(), qPrintable(first.Output()));
    SpeakingCard second({QStringLiteral("--speak")}, m_server.Environment());
    QVERIFY2(!second.Port().isEmpty(), qPrintable(second.Output()));
    // The first two texts are enough: with two cards that makes four reports.
    const QStringList two = Texts.mid(0, 2);
    CliProcess cli;
    cli.SetEnvironment(m_server.Environment());
    QVERIFY(cli.Start(QStringList{QStringLiteral("--port"), first.Port(), QStringLiteral("--port"),
                                  second.Port(), QStringLiteral("--json")} +
                      listenArguments + two));
    QVERIFY(cli.WaitFinished(120000));
    const QString seen =
        QString::fromUtf8(cli.Output() + cli.Errors()) + u'\n' + first.Output() + u'\n' + second.Output();
    QVERIFY2(cli.ExitCode() == exitCode, qPrintable(seen));

    // Counted by port and not by position, since nothing here fixes the order in which the reports
    // of two cards come out.
    QHash<QString, int> heardTexts;
    QJsonObject total;
    // Lines of other types are passed over, so the test does not depend on what else a run with
    // several cards reports.
    for (const QJsonObject& line : cli.JsonLines()) {
        const QString type = line[QStringLiteral("type")].toString();
        if (type == QLatin1String("text")) {
            QVERIFY2(line[QStringLiteral("outcome")].toString() == outcome, qPrintable(seen));
            QVERIFY2(line[QStringLiteral("voiced_ms")].isDouble(), qPrintable(seen));
            QVERIFY2(line[QStringLiteral("peak_dbfs")].isDouble(), qPrintable(seen));
            ++heardTexts[line[QStringLiteral("port")].toString()];
        } else if (type == QLatin1String("total")) {
            total = line;
        }
    }
    // A port that never appeared counts as 0, so a card left out of the reports fails here.
    QCOMPARE(heardTexts.value(first.Port()), int(two.size()));
    QCOMPARE(heardTexts.value(second.Port()), int(two.size()));
    // Either every text of both cards is silent, 2 * 2 = 4, or none is.
    const int silent = outcome == QLatin1String("silent") ? int(2 * two.size()) : 0;
    // The default of -1 matters: with the usual 0, a total line that is missing or lacks the key
    // would pass as no silent texts.
    QVERIFY2(total[QStringLiteral("silent")].toInt(-1) == silent, qPrintable(seen));
    QVERIFY2(total[QStringLiteral("spoken")].toInt(-1) == int(2 * two.size()) - silent, qPrintable(seen));
}

// A card muted from its third text, heard through a station's run that keeps records and writes a
// JUnit report: both say which texts were silent, and how loud each text was.
void CliListenTest::recordsAndJUnit_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void CliListenTest::recordsAndJUnit() {
    QFETCH(bool, postgres);
    PostgresServer database;
    QTemporaryDir folder;
    QString target = folder.filePath(QStringLiteral("records.db"));
    if (postgres) {
        if (!PostgresServer::Available()) {
            QSKIP("no PostgreSQL server programs (Debian's postgresql; scripts/install-deps installs it)");
        }
        QVERIFY2(database.Start(), qPrintable(database.Error()));
        target = database.Address();
    }
    const QString report = folder.filePath(QStringLiteral("report.xml"));
    SpeakingCard card({QStringLiteral("--speak"), QStringLiteral("--mute-after"), QStringLiteral("3")},
                      m_server.Environment());
    QVERIFY2(!card.Port().isEmpty(), qPrintable(card.Output()));
    CliProcess cli;
    cli.SetEnvironment(m_server.Environment());
    QVERIFY(cli.Start(QStringList{QStringLiteral("--port"), card.Port(), QStringLiteral("--json"),
                                  QStringLiteral("--listen=%1").arg(QLatin1String(PulseServer::Monitor)),
                                  QStringLiteral("--record"), target, QStringLiteral("--junit"), report,
                                  QStringLiteral("--station"), QStringLiteral("line-2")} +
                      Texts));
    QVERIFY(cli.WaitFinished(120000));
    const QString seen = QString::fromUtf8(cli.Output() + cli.Errors()) + u'\n' + card.Output();
    QVERIFY2(cli.ExitCode() == 1, qPrintable(seen));

    const QString texts = QStringLiteral(
        "SELECT t.number, t.outcome, CASE WHEN t.reason IS NULL THEN 0 ELSE 1 END, "
        "CASE WHEN t.voiced_ms >= 200 THEN 'voiced' WHEN t.voiced_ms = 0 THEN 'none' ELSE 'little' END, "
        "CASE WHEN t.peak_dbfs > -40 THEN 'loud' WHEN t.peak_dbfs < -60 THEN 'quiet' ELSE 'between' END, "
        "CASE WHEN t.rms_dbfs <= t.peak_dbfs THEN 1 ELSE 0 END FROM texts t ORDER BY t.number");
    const QStringList rows = postgres ? database.Query(texts) : SqliteRows(target, texts);
    QVERIFY2(rows == (QStringList{"1|spoken|0|voiced|loud|1", "2|spoken|0|voiced|loud|1",
                                  "3|silent|1|none|quiet|1", "4|silent|1|none|quiet|1"}),
             qPrintable(rows.join(u'\n') + u'\n' + seen));
    const QString cards = QStringLiteral("SELECT passed, texts, spoken FROM cards");
    QCOMPARE(postgres ? database.Query(cards) : SqliteRows(target, cards), QStringList{"0|4|2"});
    // The run keeps where it ran and how it listened.
    const QString runs = QStringLiteral("SELECT CASE WHEN host <> '' THEN 1 ELSE 0 END, listen_source, "
                                        "listen_threshold_dbfs, listen_min_voiced_ms FROM runs");
    QCOMPARE(postgres ? database.Query(runs) : SqliteRows(target, runs),
             QStringList{QStringLiteral("1|%1|-40|200").arg(QLatin1String(PulseServer::Monitor))});

    QString error;
    const QList<JUnitCase> cases = JUnitCases(report, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(cases.size(), Texts.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const JUnitCase& c = cases.at(i);
        QCOMPARE(c.failure, i < 2 ? QString() : QStringLiteral("silent"));
        QCOMPARE(c.message.isEmpty(), i < 2);
        for (const char* name : {"voiced_ms", "peak_dbfs", "rms_dbfs"}) {
            bool number = false;
            c.properties.value(QLatin1String(name)).toDouble(&number);
            QVERIFY2(number, name);
        }
        const double voiced = c.properties.value(QStringLiteral("voiced_ms")).toDouble();
        QVERIFY2(i < 2 ? voiced >= 200 : voiced == 0, qPrintable(seen));
    }
}

void CliListenTest::listSources_data() {
    QTest::addColumn<bool>("serverThere");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a server with a null sink") << true << 0;
    // With no server the list is not empty but unknown, so it is an error, with the status a run
    // that cannot listen has.
    QTest::newRow("no audio server at all") << false << 3;
}

void CliListenTest::listSources() {
    QFETCH(bool, serverThere);
    QFETCH(int, exitCode);
    CliProcess cli;
    cli.SetEnvironment(serverThere ? m_server.Environment()
                                   : PulseServer::NoServerEnvironment(m_empty.path()));
    QVERIFY(cli.Start({QStringLiteral("--list-sources")}));
    QVERIFY(cli.WaitFinished());
    QCOMPARE(cli.ExitCode(), exitCode);
    if (serverThere) {
        const QStringList lines = cli.OutputLines();
        // The test's server offers a single source, the monitor of its null sink; a second line
        // would mean that another server was asked.
        QCOMPARE(lines.size(), 1);
        // The name comes first and two spaces end it, so it can be cut from the line and given to
        // --listen=.
        QVERIFY2(lines.constFirst().startsWith(QLatin1String(PulseServer::Monitor) + QLatin1String("  ")),
                 qPrintable(lines.constFirst()));
        // The source that a bare --listen takes is marked, which is what the row for the default
        // source in listening() relies on.
        QVERIFY2(lines.constFirst().endsWith(QLatin1String(" (default)")), qPrintable(lines.constFirst()));
    } else {
        QVERIFY(cli.Output().isEmpty());
        QVERIFY2(cli.Errors().contains("no sound server answers"), cli.Errors().constData());
    }
}

// No display is needed here either: sound and serial lines work under QCoreApplication.
QTEST_GUILESS_MAIN(CliListenTest)
#include "tst_clilisten.moc"
