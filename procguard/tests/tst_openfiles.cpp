// Each program raises its soft limit of open files to the hard one as it starts: started under a soft
// limit of 64 and a hard one of 4096, it runs with 4096.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

class OpenFilesTest : public QObject {
    Q_OBJECT
private slots:
    void raisedAtStart_data();
    void raisedAtStart();
};

void OpenFilesTest::raisedAtStart_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // what keeps it running until it is ended
    QTest::newRow("speechcard-cli") << QStringLiteral(CLI_PROGRAM) << QStringList{QStringLiteral("--check")};
    QTest::newRow("cardsim") << QStringLiteral(CARDSIM_PROGRAM) << QStringList();
    QTest::newRow("speechcard") << QStringLiteral(WINDOW_PROGRAM) << QStringList();
}

void OpenFilesTest::raisedAtStart() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty()) {
        QSKIP("prlimit (util-linux) is not installed");
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // prlimit sets the limits and becomes the program: the same process.
    child.start(QStringLiteral("prlimit"),
                QStringList{QStringLiteral("--nofile=64:4096"), QStringLiteral("--"), program} + arguments);
    QVERIFY(child.waitForStarted(30000));
    const QString limits = QStringLiteral("/proc/%1/limits").arg(child.processId());
    static const QRegularExpression openFiles(QStringLiteral("^Max open files\\s+(\\d+)\\s+(\\d+)"),
                                              QRegularExpression::MultilineOption);
    QString soft;
    QString seen;
    // Until the program itself runs (prlimit's own exec comes first) and has raised it, or a generous while.
    (void)QTest::qWaitFor(
        [&] {
            QFile file(limits);
            if (file.open(QIODevice::ReadOnly)) {
                seen = QString::fromLatin1(file.readAll());
                soft = openFiles.match(seen).captured(1);
            }
            return soft == QLatin1String("4096");
        },
        30000);
    child.terminate();
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished(30000);
    }
    QVERIFY2(soft == QLatin1String("4096"), qPrintable(seen + QString::fromLocal8Bit(child.readAll())));
}

QTEST_GUILESS_MAIN(OpenFilesTest)
#include "tst_openfiles.moc"
