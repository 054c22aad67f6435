// Why the port did not open or a frame was not sent, as the boxes' second lines say it, produced on real
// devices: a missing path, a folder, a regular file, a character device that is no terminal, a
// pseudo-terminal held by a second TComm, one this user may not open (the window then runs in a process
// of its own as an unprivileged user), and a card's line that goes away.

#include "Unit1.h"
#include "cardfixture.h"
#include "childenvironment.h"
#include "formtest.h"
#include "messages.h"
#include "stderrcapture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(TCommsErrorKind)

namespace {

// The wording of kind for device around the system's message, which the test cannot know beforehand:
// the reason must be one of these, with a message in the middle.
struct Wording {
    QString before;
    QString after;
};

QList<Wording> Wordings(TCommsErrorKind kind, const QString& device, const QString& boxText) {
    const QString mark = QStringLiteral("\x01");
    QList<ECommsError> errors{ECommsError(kind, device, mark)};
    if (kind == TCommsErrorKind::InUse) {
        // The holder may or may not be known; here it is this very program.
        errors << ECommsError(kind, device, mark, QCoreApplication::applicationPid(),
                              QCoreApplication::applicationName());
    }
    QList<Wording> wordings;
    for (const ECommsError& error : errors) {
        const QString text = Messages::OpenFailureReason(error, boxText);
        const qsizetype at = text.indexOf(mark);
        wordings << (at < 0 ? Wording{text, QString()} : Wording{text.left(at), text.mid(at + 1)});
    }
    return wordings;
}

// The system's message in reason when it is worded as kind says; a null string when it is not.
QString SystemMessageIn(const QString& reason, const QList<Wording>& wordings) {
    for (const Wording& wording : wordings) {
        if (wording.after.isNull() && reason == wording.before) {
            return QStringLiteral("");
        }
        if (!wording.after.isNull() && reason.startsWith(wording.before) && reason.endsWith(wording.after) &&
            reason.size() > wording.before.size() + wording.after.size()) {
            return reason.mid(wording.before.size(),
                              reason.size() - wording.before.size() - wording.after.size());
        }
    }
    return QString();
}

} // namespace

class TestFormReasons : public FormTest {
    Q_OBJECT
private slots:
    void initTestCase();

    // Starts a process, after which the others start threads: under ThreadSanitizer that holds only with
    // the test's die_after_fork=0 (window/tests/CMakeLists.txt), so it runs first, where a missing option
    // shows at once.
    void noPermissionAsAnUnprivilegedUser();
    void openFailureSaysWhy_data();
    void openFailureSaysWhy();
    void sendFailureSaysWhy_data();
    void sendFailureSaysWhy();
    void lostLineIsSaidOnStandardErrorAtOnce();

private:
    QTemporaryDir m_folder;
};

void TestFormReasons::initTestCase() {
    QVERIFY(m_folder.isValid());
    QFile plain(m_folder.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a port");
}

void TestFormReasons::openFailureSaysWhy_data() {
    QTest::addColumn<QString>("name"); // typed into the port box; "@pty" for a held pseudo-terminal
    QTest::addColumn<TCommsErrorKind>("kind");
    QTest::addColumn<QString>("message"); // the system's message where it is known, or empty

    QTest::newRow("nothing chosen (the box's initial text)")
        << QString() << TCommsErrorKind::NoSuchDevice << "";
    QTest::newRow("missing path") << m_folder.filePath(QStringLiteral("missing"))
                                  << TCommsErrorKind::NoSuchDevice
                                  << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("missing device name (ttyUSB99)")
        << QStringLiteral("ttyUSB99") << TCommsErrorKind::NoSuchDevice
        << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("folder") << m_folder.path() << TCommsErrorKind::NotSerialPort << "";
    QTest::newRow("regular file") << m_folder.filePath(QStringLiteral("plain"))
                                  << TCommsErrorKind::NotSerialPort << "";
    QTest::newRow("character device that is no terminal (/dev/null)")
        << QStringLiteral("/dev/null") << TCommsErrorKind::NotSerialPort << "";
    QTest::newRow("pseudo-terminal held by a second TComm")
        << QStringLiteral("@pty") << TCommsErrorKind::InUse << "";
}

void TestFormReasons::openFailureSaysWhy() {
    QFETCH(QString, name);
    QFETCH(TCommsErrorKind, kind);
    QFETCH(QString, message);

    CardEmulator card(CardOptions{});
    TComm holder;
    if (name == QLatin1String("@pty")) {
        QVERIFY(card.OpenPty());
        name = card.PortName();
        holder.SetCommName(name);
        holder.StartPort();
    }
    if (!name.isNull()) {
        m_form->ComboBox1->setEditText(name);
    }
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);

    QCOMPARE(m_boxes->Kinds(), QStringList{"open failed"});
    const QString reason = m_boxes->shown.at(0).reason;
    const QString boxText = m_form->ComboBox1->currentText();
    const QString device = name.isNull() || name.startsWith(u'/') ? boxText : QStringLiteral("/dev/") + name;
    const QString system = SystemMessageIn(reason, Wordings(kind, device, boxText));
    QVERIFY2(!system.isNull(), qPrintable(reason));
    // One Chinese sentence; the system's own message, if any, on the one line below it.
    const QStringList reasonLines = reason.split(u'\n');
    QVERIFY2(reasonLines.size() <= 2, qPrintable(reason));
    if (reasonLines.size() == 2) {
        QVERIFY2(reasonLines.at(1).startsWith(QStringLiteral("系统信息：")), qPrintable(reason));
    }
    if (!message.isEmpty()) {
        QCOMPARE(system, message);
    }
    // The first holder keeps the device and works.
    if (holder.IsStarted()) {
        QVERIFY(holder.WritePortData("x", 1));
    }
}

void TestFormReasons::noPermissionAsAnUnprivilegedUser() {
    CardEmulator card(CardOptions{});
    QVERIFY(card.OpenPty());
    const QString port = card.PortName();
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/openreason");
    QVERIFY(QFileInfo(helper).isExecutable());

    QStringList command{helper, port};
    if (::geteuid() == 0) {
        // Root opens whatever it likes: the window runs as nobody, who is not in the pseudo-terminal's
        // group. The device stays as the system made it (owner root, mode 620).
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const passwd* const nobody = ::getpwnam("nobody");
        if (setpriv.isEmpty() || nobody == nullptr) {
            QSKIP(
                "running as root without setpriv or a user nobody: no unprivileged user to open the port as");
        }
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(port).constData(), &info) == 0);
        QVERIFY2((info.st_mode & S_IRWXO) == 0, "the pseudo-terminal is open to all: nobody could open it");
        command = QStringList{setpriv, QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                              QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                              QStringLiteral("--clear-groups"), QStringLiteral("--inh-caps=-all")} +
                  command;
    } else {
        // The user's own pseudo-terminal, closed to everyone, the user included.
        QVERIFY(::chmod(QFile::encodeName(port).constData(), 0) == 0);
    }

    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (::geteuid() == 0) {
        window.setProcessEnvironment(UnprivilegedChildEnvironment());
    }
    window.start(command.takeFirst(), command);
    QVERIFY2(window.waitForFinished(Patience), qPrintable(window.errorString()));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(window.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QString prefix = QStringLiteral("open failed: ");
    QVERIFY2(lines.at(0).startsWith(prefix), qPrintable(lines.at(0)));
    const QString reason =
        lines.at(0).mid(prefix.size()).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const QString system = SystemMessageIn(reason, Wordings(TCommsErrorKind::NoPermission, port, port));
    QVERIFY2(!system.isNull(), qPrintable(reason));
    QVERIFY(reason.contains(QLatin1String("dialout")));
}

void TestFormReasons::sendFailureSaysWhy_data() {
    QTest::addColumn<bool>("lineLost"); // else the opening failed
    QTest::newRow("open failed") << false;
    QTest::newRow("line lost (the far end went away)") << true;
}

void TestFormReasons::sendFailureSaysWhy() {
    QFETCH(bool, lineLost);

    CardEmulator card(QuickCard());
    SendFailure expected;
    if (lineLost) {
        QVERIFY(card.OpenPty());
        OpenOn(card);
        card.Hangup();
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Comm1->IsLineFailed(), Patience);
        expected.refusal = PortRefusal::LineLost;
        expected.lineLoss.farEndClosed = true; // the card hung up
    } else {
        m_form->ComboBox1->setEditText(m_folder.filePath(QStringLiteral("missing")));
        QTest::mouseClick(m_form->Button1, Qt::LeftButton);
        QCOMPARE(m_boxes->Kinds(), QStringList{"open failed"});
        expected.refusal = PortRefusal::OpenFailed;
    }
    Queue(QStringLiteral("a"));
    QTRY_VERIFY_WITH_TIMEOUT(m_boxes->Kinds().contains(QStringLiteral("send failed")), Patience);
    expected.frameBytes = 7;
    QCOMPARE(m_boxes->shown.last().reason, Messages::SendFailureReason(expected));
    if (lineLost) {
        QVERIFY2(m_boxes->shown.last().reason.contains(QStringLiteral("对端关闭了线路")),
                 qPrintable(m_boxes->shown.last().reason));
    }
}

void TestFormReasons::lostLineIsSaidOnStandardErrorAtOnce() {
    CardEmulator card(QuickCard());
    QVERIFY(card.OpenPty());
    OpenOn(card);
    StderrCapture capture;
    QVERIFY(capture.IsCapturing());
    card.Hangup();
    // Said when the line fails, before any send or box.
    QTRY_VERIFY_WITH_TIMEOUT(!capture.SoFar().isEmpty(), Patience);
    const QString said = QString::fromLocal8Bit(capture.Stop());
    QVERIFY(m_boxes->shown.isEmpty());
    const QRegularExpression line(
        QStringLiteral("^%1: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} the line to "
                       "%2 was lost: .+\n$")
            .arg(QRegularExpression::escape(QCoreApplication::applicationName()),
                 QRegularExpression::escape(card.PortName())));
    QVERIFY2(line.match(said).hasMatch(), qPrintable(said));
}

QTEST_MAIN(TestFormReasons)
#include "tst_formreasons.moc"
