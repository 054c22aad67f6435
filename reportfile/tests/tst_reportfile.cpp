// What a report may be written to: a regular file or a new name, never a device, FIFO, socket or folder,
// never through a link another user planted in a shared sticky folder; and a report written whole or
// not at all, the earlier one kept.

#include "reportfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker text keeps a file that cannot be opened from comparing equal to an empty one.
QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// An owner other than root, for the rows that hand links away. The number stands in where the
// system has no such user; lchown needs no account behind it.
uid_t Nobody() {
    const passwd* user = ::getpwnam("nobody");
    return user != nullptr ? user->pw_uid : uid_t(65534);
}

} // namespace

// Qt Test runs the private slots, calling look once for each row of look_data. Make builds the
// scene on disk for all three tests, and those that need another user's link or a device node skip
// themselves unless run as root.
class ReportFileTest : public QObject {
    Q_OBJECT
private slots:
    void look_data();
    void look();
    void writtenWhole();
    void linkNotFollowedIsLeftAlone();

private:
    // Makes what the row names under the folder; the name to look at.
    QString Make(const QString& kind);
    // Removed with everything in it when the test object goes.
    QTemporaryDir m_dir;
    int m_made = 0;
};

// Plain kinds are matched whole, link kinds by the words they contain, so "link sticky another's"
// combines three steps. "new" matches no branch and leaves the name free.
QString ReportFileTest::Make(const QString& kind) {
    // A fresh numbered folder for each call, so rows cannot disturb one another and writtenWhole
    // can count the files in its own.
    const QString folder = m_dir.filePath(QString::number(++m_made));
    if (!QDir().mkpath(folder)) {
        return {};
    }
    const QString path = folder + QStringLiteral("/report.xml");
    const QString target = folder + QStringLiteral("/target.xml");
    if (kind == QLatin1String("regular")) {
        Write(path, "old");
    } else if (kind == QLatin1String("folder")) {
        QDir().mkpath(path);
    } else if (kind == QLatin1String("fifo")) {
        ::mkfifo(Native(path).constData(), 0600);
    } else if (kind == QLatin1String("device")) {
        // A node of the test's own, never the machine's: the null device's numbers.
        ::mknod(Native(path).constData(), S_IFCHR | 0600, makedev(1, 3));
    } else if (kind == QLatin1String("socket")) {
        // bind creates the socket's node in the file system, and the node stays after the
        // descriptor is closed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, Native(path).constData(), sizeof(address.sun_path));
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        ::close(fd);
    } else if (kind.startsWith(QLatin1String("link"))) {
        Write(target, "old");
        ::symlink(Native(target).constData(), Native(path).constData());
        // 01777 sets the sticky bit and write permission for everyone, the two bits the link rule
        // asks for together.
        if (kind.contains(QLatin1String("sticky"))) {
            ::chmod(Native(folder).constData(), 01777);
        }
        // lchown changes the link itself, where chown would change the target. A group of -1
        // leaves the group as it is.
        if (kind.contains(QLatin1String("another's"))) {
            ::lchown(Native(path).constData(), Nobody(), gid_t(-1));
        }
        // Link and folder get the same owner, who is not the writer: the one case where the folder
        // owner's exemption alone lets the link through.
        if (kind.contains(QLatin1String("folder owner's"))) {
            ::lchown(Native(path).constData(), Nobody(), gid_t(-1));
            ::chown(Native(folder).constData(), Nobody(), gid_t(-1));
        }
        // The regular target has to go first, as mkfifo fails on a name already in use.
        if (kind.contains(QLatin1String("fifo"))) {
            QFile::remove(target);
            ::mkfifo(Native(target).constData(), 0600);
        }
    }
    return path;
}

void ReportFileTest::look_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("pipes");
    QTest::addColumn<QString>("refusal"); // a word of it; empty when taken
    // Left empty in refused rows, where look does not read it.
    QTest::addColumn<QString>("leadsTo"); // the file's name in the folder that is written

    QTest::newRow("a new name") << "new" << false << ""
                                << "report.xml";
    QTest::newRow("a regular file") << "regular" << false << ""
                                    << "report.xml";
    QTest::newRow("a folder") << "folder" << false << "folder"
                              << "";
    QTest::newRow("a FIFO") << "fifo" << false << "FIFO"
                            << "";
    QTest::newRow("a FIFO, for a trace") << "fifo" << true << ""
                                         << "report.xml";
    // pipes is true here and for the socket to show that it admits FIFOs and nothing else.
    QTest::newRow("a device") << "device" << true << "device"
                              << "";
    QTest::newRow("a socket") << "socket" << true << "socket"
                              << "";
    QTest::newRow("a link of one's own") << "link" << false << ""
                                         << "target.xml";
    // The link itself is permitted; the refusal comes from what stands at its end.
    QTest::newRow("a link to a FIFO") << "link to a fifo" << false << "FIFO"
                                      << "";
    QTest::newRow("a link of one's own in a sticky folder") << "link sticky" << false << ""
                                                            << "target.xml";
    // The expected words are from the link rule's own message, so a refusal for another reason
    // would fail the row.
    QTest::newRow("another's link in a sticky folder") << "link sticky another's" << false << "not followed"
                                                       << "";
    QTest::newRow("the folder owner's link in a sticky folder") << "link sticky folder owner's" << false << ""
                                                                << "target.xml";
    // The same foreign link as in the sticky row, but without the folder bits the rule does not
    // apply.
    QTest::newRow("another's link in a plain folder") << "link another's" << false << ""
                                                      << "target.xml";
}

void ReportFileTest::look() {
    QFETCH(QString, kind);
    QFETCH(bool, pipes);
    QFETCH(QString, refusal);
    QFETCH(QString, leadsTo);
    // The kinds with 's are those for which Make calls lchown; without root that call would fail
    // and the row would test a link of one's own.
    if (::geteuid() != 0 && kind.contains(QLatin1String("'s"))) {
        QSKIP("handing a link to another user takes root");
    }
    if (::geteuid() != 0 && kind == QLatin1String("device")) {
        QSKIP("making a device node takes root");
    }
    const QString path = Make(kind);
    QVERIFY(!path.isEmpty());
    const ReportFile::Target target = ReportFile::Look(path, pipes);
    if (refusal.isEmpty()) {
        QVERIFY2(!target.refusal, qPrintable(target.refusal.value_or(QString())));
        // Only the file name is compared, since the folder differs from run to run.
        QCOMPARE(QFileInfo(target.path).fileName(), leadsTo);
        QString error;
        // CanWrite never takes a FIFO, so the row with pipes set is left out of this check.
        QVERIFY2(pipes || ReportFile::CanWrite(path, &error), qPrintable(error));
    } else {
        QVERIFY(target.refusal);
        QVERIFY2(target.refusal->contains(refusal), qPrintable(*target.refusal));
        QString error;
        QVERIFY(!ReportFile::CanWrite(path, &error));
        QVERIFY(!ReportFile::WriteWhole(path, "new", &error));
        // error holds what WriteWhole set last. It must match Look's refusal word for word, even
        // in rows where Look was given pipes and WriteWhole looks without them.
        QCOMPARE(error, *target.refusal);
    }
}

// The new report replaces the old in one step; a link of one's own is written through, the link kept;
// the earlier file's rights stay.
void ReportFileTest::writtenWhole() {
    const QString path = Make(QStringLiteral("link"));
    const QString target = QFileInfo(path).path() + QStringLiteral("/target.xml");
    // Mode 0640, which neither a fresh temporary file (0600) nor a new file under umask 022 (0644)
    // would have.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QString error;
    QVERIFY2(ReportFile::WriteWhole(path, "new report", &error), qPrintable(error));
    // A rename onto the link's own name would have put a regular file here.
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(Content(target), QByteArray("new report"));
    // ReadGroup would be missing if the temporary file's 0600 had stayed, and ReadOther would show
    // if the mode had come from a umask of 022.
    QCOMPARE(QFile::permissions(target) & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOwner),
             QFile::ReadGroup | QFile::WriteOwner);
    // Nothing of the writing is left beside it.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A planted link is neither followed nor replaced: the file it points at, and the link, stay.
void ReportFileTest::linkNotFollowedIsLeftAlone() {
    // Without root the link would stay the test's own and would rightly be followed.
    if (::geteuid() != 0) {
        QSKIP("handing a link to another user takes root");
    }
    const QString path = Make(QStringLiteral("link sticky another's"));
    const QString target = QFileInfo(path).path() + QStringLiteral("/target.xml");
    QString error;
    QVERIFY(!ReportFile::WriteWhole(path, "new", &error));
    // Checks both ways of going wrong: the old content shows nothing was written through the link,
    // and the link still being one shows no rename replaced it.
    QCOMPARE(Content(target), QByteArray("old"));
    QVERIFY(QFileInfo(path).isSymLink());
}

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(ReportFileTest)
#include "tst_reportfile.moc"
