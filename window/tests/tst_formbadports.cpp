// Names in the port box that name no port. Each gets the open-failure box and nothing else: nothing is
// opened, read or created on the way (the folders are watched with inotify while the button is pressed),
// no lock file stays behind, and the window then opens a real port as before.

#include "Unit1.h"
#include "cardfixture.h"
#include "formtest.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList LockFolders{QStringLiteral("/var/lock"), QStringLiteral("/run/lock"),
                              QStringLiteral("/tmp")};

// What happens in some folders while it lives: every named event in the watched folder, and the lock
// files created in the lock folders.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        m_folderWatch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                            IN_OPEN | IN_ACCESS | IN_CREATE | IN_MODIFY | IN_MOVED_TO);
        for (const QString& lockFolder : LockFolders) {
            const int watch =
                ::inotify_add_watch(m_fd, QFile::encodeName(lockFolder).constData(), IN_CREATE | IN_MOVED_TO);
            if (watch >= 0) {
                m_lockWatches << watch;
            }
        }
    }
    ~FolderWatch() { ::close(m_fd); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    [[nodiscard]] bool IsValid() const { return m_fd >= 0 && m_folderWatch >= 0; }

    // Takes what has happened so far: names in the folder, and lock files created.
    void Collect(QStringList& inFolder, QStringList& locks) const {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                if (event->wd == m_folderWatch && !name.isEmpty()) {
                    inFolder << name;
                } else if (m_lockWatches.contains(event->wd) && name.startsWith(QLatin1String("LCK.."))) {
                    locks << name;
                }
                at += qsizetype(sizeof(inotify_event)) + event->len;
            }
        }
    }

private:
    int m_fd;
    int m_folderWatch = -1;
    QList<int> m_lockWatches;
};

QStringList LockFiles() {
    QStringList found;
    for (const QString& folder : LockFolders) {
        found << QDir(folder).entryList({QStringLiteral("LCK..*")},
                                        QDir::Files | QDir::System | QDir::Hidden);
    }
    return found;
}

// Lock files that Qt would make for the named port: its name with / as _, after "LCK..". Only the whole
// name or its last parts count: other tests' files in the lock folder (the port tests' "LCK..pts_5.fifo")
// are not this port's.
QStringList LocksFor(const QStringList& names, const QString& key) {
    const QRegularExpression mine(QStringLiteral("(^LCK\\.\\.|_)") + QRegularExpression::escape(key) +
                                  QStringLiteral("$"));
    return names.filter(mine);
}

QStringList Recursive(const QString& folder) {
    QStringList all;
    QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        all << entry.fileName() + QLatin1Char(' ') + QString::number(entry.size()) + QLatin1Char(' ') +
                   entry.lastModified().toString(Qt::ISODateWithMs);
        if (entry.isDir() && !entry.isSymLink()) {
            for (const QString& inner : Recursive(entry.filePath())) {
                all << entry.fileName() + QLatin1Char('/') + inner;
            }
        }
    }
    return all;
}

} // namespace

class TestFormBadPorts : public FormTest {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void badNameGetsTheOpenFailureBoxOnly_data();
    void badNameGetsTheOpenFailureBoxOnly();

private:
    QTemporaryDir m_folder;
    QString m_startFolder;
    std::unique_ptr<CardEmulator> m_card;
};

void TestFormBadPorts::initTestCase() {
    QVERIFY(m_folder.isValid());
    QFile plain(m_folder.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a port");
    plain.close();
    QVERIFY(::mkfifo(QFile::encodeName(m_folder.filePath(QStringLiteral("fifo"))).constData(), 0600) == 0);
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("sub")));
    // Relative names are taken from here, so "../" leads into the watched folder.
    m_startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder.filePath(QStringLiteral("sub"))));
    // A real port for the names that only differ from one by a blank or a line break.
    m_card = std::make_unique<CardEmulator>(CardOptions{});
    m_card->SetAutoReply(false);
    QVERIFY(m_card->OpenPty());
}

void TestFormBadPorts::cleanupTestCase() {
    m_card.reset();
    QDir::setCurrent(m_startFolder);
}

void TestFormBadPorts::init() {
    // The window of the case before has closed the card's line; the card notices within a while.
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->PeerPresent(), Patience);
    ShowForm();
}

void TestFormBadPorts::badNameGetsTheOpenFailureBoxOnly_data() {
    QTest::addColumn<QString>("name");
    // What a lock file for this name would hold after "LCK..".
    QTest::addColumn<QString>("lockKey");

    const QString folder = m_folder.path();
    const QString port = m_card->PortName();
    const QString portKey = port.mid(int(qstrlen("/dev/"))).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString longName = folder + QLatin1Char('/') + QString(4096, QLatin1Char('a'));

    QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << QStringLiteral("null");
    QTest::newRow("/dev/ptmx, which would make a new pseudo-terminal")
        << QStringLiteral("/dev/ptmx") << QStringLiteral("ptmx");
    QTest::newRow("folder") << folder << QFileInfo(folder).fileName();
    QTest::newRow("FIFO") << folder + QStringLiteral("/fifo") << QStringLiteral("fifo");
    QTest::newRow("regular file") << folder + QStringLiteral("/plain") << QStringLiteral("plain");
    QTest::newRow("4 KB name") << longName << QString(4096, QLatin1Char('a'));
    QTest::newRow("blank inside") << QStringLiteral("com 1") << QStringLiteral("com 1");
    QTest::newRow("blank before a real port") << QLatin1Char(' ') + port << portKey;
    QTest::newRow("blank after a real port") << port + QLatin1Char(' ') << portKey;
    QTest::newRow("line break after a real port") << port + QLatin1Char('\n') << portKey;
    QTest::newRow("missing path") << folder + QStringLiteral("/missing") << QStringLiteral("missing");
    QTest::newRow("../ to the FIFO") << QStringLiteral("../fifo") << QStringLiteral("fifo");
    QTest::newRow("../ to the regular file") << QStringLiteral("../plain") << QStringLiteral("plain");
    QTest::newRow("../ out of /dev") << QStringLiteral("/dev/../dev/null") << QStringLiteral("null");
}

void TestFormBadPorts::badNameGetsTheOpenFailureBoxOnly() {
    QFETCH(QString, name);
    QFETCH(QString, lockKey);

    const QStringList listing = Recursive(m_folder.path());
    const QStringList locksBefore = LocksFor(LockFiles(), lockKey);
    const QString log = m_form->Memo1->LogText();
    const QString edit = m_form->Edit1->text();
    m_form->ComboBox1->setEditText(name);

    QStringList touched;
    QStringList locksMade;
    {
        FolderWatch watch(m_folder.path());
        QVERIFY(watch.IsValid());
        QTest::mouseClick(m_form->Button1, Qt::LeftButton);
        watch.Collect(touched, locksMade);
    }

    QCOMPARE(m_boxes->Kinds(), QStringList{"open failed"});
    QVERIFY(!m_form->Comm1->IsStarted());
    QCOMPARE(m_form->Comm1->CommName(), name);
    QCOMPARE(m_form->ComboBox1->currentText(), name);
    QCOMPARE(m_form->Memo1->LogText(), log);
    QCOMPARE(m_form->Edit1->text(), edit);
    QCOMPARE(m_form->Speech().PendingTexts().size(), SpeechOutput::SlotCount);
    QVERIFY(!m_form->Speech().HasPendingText());
    QVERIFY(m_form->Speech().GateOpen());

    QCOMPARE(touched, QStringList());
    QCOMPARE(Recursive(m_folder.path()), listing);
    QCOMPARE(LocksFor(locksMade, lockKey), QStringList());
    QCOMPARE(LocksFor(LockFiles(), lockKey), locksBefore);
    QVERIFY(!m_card->PeerPresent());

    // The window goes on as before: the real port opens and a text reaches the card.
    const qsizetype framesBefore = m_card->Frames().size();
    m_form->ComboBox1->setEditText(m_card->PortName());
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(m_boxes->Kinds(), QStringList{"open failed"});
    m_form->Edit1->setText(QStringLiteral("a"));
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Texts(*m_card).size(), framesBefore + 1, Patience);
    QCOMPARE(Texts(*m_card).last(), QByteArray("a"));
}

QTEST_MAIN(TestFormBadPorts)
#include "tst_formbadports.moc"
