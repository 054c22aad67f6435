// The speechcard program's command line, run as a user runs it: a process of its own.

#include "portdiscovery.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include "tracedevice.h"
#endif

namespace {

// Bounds each wait on the child by itself, so a run that hangs can take this long twice: once for
// its end and once more after the kill.
constexpr int Patience = 15000; // ms: generous, for a loaded machine under sanitizers

// What one run left behind. An exitCode of -1 with both texts empty means that the program did not
// start, crashed or ran out of time; no test expects -1, so such a run fails at its first
// comparison.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built program to its end and blocks meanwhile. With display false a window could not
// come up, so a test that passes this way also shows that the program answered before it needed
// one.
Run Speechcard(const QStringList& arguments, bool display = true) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        // No display at all: a window could not come up.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The environment is copied from the test's own, which on a desktop names a real display;
        // left in, these would let the window come up and hide a start that needs it.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    program.setProcessEnvironment(environment);
    // The child reads end of file at once and cannot wait for input from the terminal the tests
    // run in.
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QStringLiteral(SPEECHCARD_PROGRAM), arguments);
    Run run;
    // A false return covers a failed start as well as a timeout, and a crash is caught by the exit
    // status. The second wait lets the killed child go before its QProcess is destroyed.
    if (!program.waitForFinished(Patience) || program.exitStatus() != QProcess::NormalExit) {
        program.kill();
        program.waitForFinished(Patience);
        return run;
    }
    run.exitCode = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

} // namespace

class TestSpeechcardProgram : public QObject {
    Q_OBJECT
private slots:
    void printingOptionsNeedNoDisplay_data();
    void printingOptionsNeedNoDisplay();
    void listPortsGivesTheBoxsRows();
    void wrongUseGetsTheUsageAndExitCode2_data();
    void wrongUseGetsTheUsageAndExitCode2();
    void traceThatCannotBeWrittenStopsTheStart();
    void traceOntoADeviceIsRefusedBeforeAnyWindow_data();
    void traceOntoADeviceIsRefusedBeforeAnyWindow();
};

void TestSpeechcardProgram::printingOptionsNeedNoDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("begins");

    const QString usage = QStringLiteral("Usage: speechcard [--trace FILE] [--port NAME] [--reopen]\n");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    // The option to be ignored comes first, so the row shows that --help wins by rank and not by
    // position.
    QTest::newRow("--help wins over others") << QStringList{"--version", "--help"} << usage;
    QTest::newRow("--version") << QStringList{"--version"}
                               << QStringLiteral("speechcard %1\n").arg(QStringLiteral(SPEECHCARD_VERSION));
    // Here "offscreen" is the value of -platform and must not be taken for a stray argument, which
    // would end with status 2.
    QTest::newRow("Qt's own option beside --version")
        << QStringList{"-platform", "offscreen", "--version"}
        << QStringLiteral("speechcard %1\n").arg(QStringLiteral(SPEECHCARD_VERSION));
    QTest::newRow("--port and --reopen beside --version")
        << QStringList{"--port", "ttyUSB0", "--reopen", "--version"}
        << QStringLiteral("speechcard %1\n").arg(QStringLiteral(SPEECHCARD_VERSION));
    // The ports differ from machine to machine, so this row and the next ask for no beginning; the
    // exit status and a silent standard error are what they check.
    QTest::newRow("--list-ports") << QStringList{"--list-ports"} << QString();
    // The trace would go to standard error, which must stay empty: listing the ports traces
    // nothing.
    QTest::newRow("--list-ports beside a trace") << QStringList{"--trace", "-", "--list-ports"} << QString();
}

void TestSpeechcardProgram::printingOptionsNeedNoDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, begins);

    const Run run = Speechcard(arguments, false);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(begins), qPrintable(run.out));
    QCOMPARE(run.err, QString());
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        for (const QString option :
             {"--trace FILE", "--port NAME", "--reopen", "--list-ports", "--version", "--help"}) {
            QVERIFY2(run.out.contains(option), qPrintable(option));
        }
    }
}

// The expected rows come from DiscoverPorts called in this process, so the test fits whatever
// ports the machine has; with none, both lists must be empty.
void TestSpeechcardProgram::listPortsGivesTheBoxsRows() {
    const Run run = Speechcard({QStringLiteral("--list-ports")});
    QCOMPARE(run.exitCode, 0);
    QStringList expected;
    for (const PortRow& row : DiscoverPorts()) {
        expected << row.name + u'|' + row.description;
    }
    QStringList listed;
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        // The first double space ends the name, and the padding after it is trimmed: "ttyUSB0
        // USB adapter" has its gap at 7 and becomes "ttyUSB0|USB adapter". A line without a gap,
        // or one that starts with it, fails.
        const qsizetype gap = line.indexOf(QLatin1String("  "));
        QVERIFY2(gap > 0, qPrintable(line));
        listed << line.left(gap) + u'|' + line.mid(gap).trimmed();
    }
    QCOMPARE(listed, expected);
}

void TestSpeechcardProgram::wrongUseGetsTheUsageAndExitCode2_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    QTest::newRow("unknown option") << QStringList{"--speak"} << "speechcard: unknown option --speak\n";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "speechcard: unknown option -x\n";
    QTest::newRow("argument that is no option")
        << QStringList{"/dev/ttyUSB0"} << "speechcard: unexpected argument \"/dev/ttyUSB0\"\n";
    QTest::newRow("--trace without its file")
        << QStringList{"--trace"} << "speechcard: --trace wants a file (- for standard error)\n";
    QTest::newRow("--trace= with nothing")
        << QStringList{"--trace="} << "speechcard: --trace wants a file (- for standard error)\n";
    QTest::newRow("--port without its name")
        << QStringList{"--port"}
        << "speechcard: --port wants a port name (com1, ttyUSB0, /dev/ttyUSB0, ...)\n";
    QTest::newRow("--port= with nothing")
        << QStringList{"--port="}
        << "speechcard: --port wants a port name (com1, ttyUSB0, /dev/ttyUSB0, ...)\n";
    // A valid --version must not print and end the run before the rest of the line is checked.
    QTest::newRow("unknown option after a good one")
        << QStringList{"--version", "--verbose"} << "speechcard: unknown option --verbose\n";
}

void TestSpeechcardProgram::wrongUseGetsTheUsageAndExitCode2() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    const Run run = Speechcard(arguments, false);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    // The complaint has to be the very first output, with the usage somewhere after it.
    QVERIFY2(run.err.startsWith(said), qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("Usage: speechcard")), qPrintable(run.err));
}

void TestSpeechcardProgram::traceThatCannotBeWrittenStopsTheStart() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The folder "missing" is never made, so opening the trace fails whatever rights the test runs
    // with.
    const QString path = folder.filePath(QStringLiteral("missing/trace.txt"));
    const Run run = Speechcard({QStringLiteral("--trace"), path});
    QCOMPARE(run.exitCode, 1);
    // Qt may have said something of its own before.
    const QString said =
        QStringLiteral("speechcard: cannot write the trace to %1: No such file or directory\n").arg(path);
    QVERIFY2(run.err.endsWith(said), qPrintable(run.err));
}

void TestSpeechcardProgram::traceOntoADeviceIsRefusedBeforeAnyWindow_data() {
    QTest::addColumn<QString>("target"); // "terminal", "link to a terminal", or a device's path

    QTest::newRow("a pseudo-terminal (a port's own name)") << QStringLiteral("terminal");
    QTest::newRow("a link to a pseudo-terminal") << QStringLiteral("link to a terminal");
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null");
}

// A trace onto a line would write into it past every lock: said on standard error, status 2, and no
// display needed to say it.
void TestSpeechcardProgram::traceOntoADeviceIsRefusedBeforeAnyWindow() {
    QFETCH(QString, target);
#ifndef Q_OS_UNIX
    Q_UNUSED(target);
    QSKIP("pseudo-terminals and /dev/null are POSIX devices");
#else

    // Stays alive until the test ends, so that the same device can be asked after the run whether
    // anything reached it.
    const TraceDevice device(target);
    QVERIFY(device.IsReady());
    const QString path = device.Path();
    const Run run = Speechcard({QStringLiteral("--trace"), path}, false);
    // Status 2, as for wrong use; a trace file that merely cannot be opened gives 1.
    QCOMPARE(run.exitCode, 2);
    // Compared whole: neither the usage nor a message from Qt may stand beside the refusal.
    QCOMPARE(run.err,
             QStringLiteral("speechcard: --trace %1 is a terminal or another device, not a file: the "
                            "trace would go onto that line; give a file, a pipe, or - for standard "
                            "error\n")
                 .arg(path));
    // The message alone would not show that the program wrote nothing to the device before
    // refusing it.
    QVERIFY(device.NothingArrived());
#endif
}

// No GUI application is needed here, since any window belongs to the child process.
QTEST_GUILESS_MAIN(TestSpeechcardProgram)
#include "tst_speechcardprogram.moc"
