#include "cardemulator.h"

#include "ttysettings.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <type_traits>
#include <unistd.h>

namespace {

// While the program's side is closed the master reports a hang-up on every poll; look again at this pace.
constexpr int ProbeMs = 50;
constexpr int GarbageTickMs = 20;
// Garbage waits while this much is still unsent (a line held by XOFF, or nobody reading).
constexpr qsizetype GarbageBacklog = 4096;
// Reads per notification, so that a flood cannot starve the timers.
constexpr int ReadsPerWake = 16;
constexpr char Xon = 0x11;
constexpr char Xoff = 0x13;

qsizetype SizeOf(const CardFrame& frame) {
    return frame.raw.size() + frame.text.size();
}

qsizetype SizeOf(const CardRejection& rejection) {
    return rejection.raw.size() + rejection.why.size() * qsizetype(sizeof(QChar));
}

// Appends record and drops the oldest ones beyond the history's bounds.
template <typename T> void Keep(QList<T>& history, qsizetype& bytes, const T& record) {
    history.append(record);
    bytes += SizeOf(record);
    while (history.size() > 1 &&
           (history.size() > CardEmulator::HistoryLength || bytes > CardEmulator::HistoryBytes)) {
        bytes -= SizeOf(history.constFirst());
        history.removeFirst();
    }
}

} // namespace

CardEmulator::CardEmulator(const CardOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_probeTimer(new QTimer(this)), m_speakTimer(new QTimer(this)),
      m_xonTimer(new QTimer(this)), m_garbageTimer(new QTimer(this)), m_incompleteTimer(new QTimer(this)) {
    m_probeTimer->setInterval(ProbeMs);
    m_speakTimer->setSingleShot(true);
    m_speakTimer->setTimerType(Qt::PreciseTimer);
    m_xonTimer->setSingleShot(true);
    m_xonTimer->setTimerType(Qt::PreciseTimer);
    m_garbageTimer->setInterval(GarbageTickMs);
    m_incompleteTimer->setSingleShot(true);
    m_incompleteTimer->setInterval(std::max(1, m_options.incompleteMs));

    connect(m_probeTimer, &QTimer::timeout, this, &CardEmulator::ReadLine);
    connect(m_speakTimer, &QTimer::timeout, this, [this] {
        m_speakTimeOver = true;
        FinishSpeaking();
    });
    connect(m_xonTimer, &QTimer::timeout, this, [this] { Write(QByteArray(1, Xon), true); });
    connect(m_garbageTimer, &QTimer::timeout, this, &CardEmulator::SendGarbage);
    connect(m_incompleteTimer, &QTimer::timeout, this, [this] {
        Handle(m_parser.DropPartial());
        if (m_fd >= 0 && m_parser.HasPartial()) {
            m_incompleteTimer->start(); // a start byte inside the dropped bytes gets its own time
        }
    });
}

CardEmulator::~CardEmulator() {
    ReleaseLine();
}

// Runs f on the emulator's thread: at once when already there, else queued behind earlier calls.
template <typename F> void CardEmulator::Post(F&& f) {
    if (QThread::currentThread() == thread()) {
        f();
    } else {
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
    }
}

// Runs f on the emulator's thread and answers its result; the caller waits. Qt's blocking call orders
// everything already: the caller's state before the call, the emulator's before the answer. The stage
// says so once more in a form ThreadSanitizer can see (Qt's event queue and semaphore are built without
// it), so that the answer, and what the emulator wrote before giving it, are not taken for races.
template <typename R, typename F> R CardEmulator::Ask(F&& f) const {
    if (QThread::currentThread() == thread()) {
        return f();
    }
    enum Stage { Asked, Answered };
    std::atomic<Stage> stage{Asked};
    std::optional<R> answer;
    auto call = [&stage, &answer, &f] {
        if (stage.load(std::memory_order_acquire) == Asked) {
            answer.emplace(f());
        }
        stage.store(Answered, std::memory_order_release);
    };
    stage.store(Asked, std::memory_order_release);
    QMetaObject::invokeMethod(const_cast<CardEmulator*>(this), std::move(call), Qt::BlockingQueuedConnection);
    if (stage.load(std::memory_order_acquire) != Answered || !answer) {
        return R{};
    }
    return std::move(*answer);
}

bool CardEmulator::OpenPty() {
    return Ask<bool>([this] { return DoOpenPty(); });
}

bool CardEmulator::Attach(int fd) {
    return Ask<bool>([this, fd] { return DoAttach(fd); });
}

QString CardEmulator::PortName() const {
    return Ask<QString>([this] { return m_portName; });
}

bool CardEmulator::IsOpen() const {
    return Ask<bool>([this] { return m_fd >= 0; });
}

bool CardEmulator::PeerPresent() const {
    return Ask<bool>([this] { return m_peerPresent; });
}

void CardEmulator::Send(const QByteArray& bytes) {
    Post([this, bytes] { DoSend(bytes); });
}

void CardEmulator::Hangup() {
    Post([this] { DoHangup(); });
}

void CardEmulator::SetAutoReply(bool on) {
    Post([this, on] { m_autoReply = on; });
}

QList<CardFrame> CardEmulator::Frames() const {
    return Ask<QList<CardFrame>>([this] { return m_frames; });
}

QList<CardRejection> CardEmulator::Rejections() const {
    return Ask<QList<CardRejection>>([this] { return m_rejections; });
}

qint64 CardEmulator::FrameCount() const {
    return Ask<qint64>([this] { return m_frameCount; });
}

qint64 CardEmulator::RejectionCount() const {
    return Ask<qint64>([this] { return m_rejectionCount; });
}

bool CardEmulator::DoOpenPty() {
    if (m_fd >= 0) {
        return false;
    }
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return false;
    }
    char name[128] = {};
    const bool named = ptsname_r(master, name, sizeof name) == 0;
    // The program's side starts as the card's line, raw. The port component sets the line again but keeps
    // the XON and XOFF characters it finds, so they must be the usual ones.
    if (!SetCardLine(slave)) {
        ::close(slave);
        ::close(master);
        return false;
    }
    // The card keeps no slave descriptor: the program's close must reach the master as a hang-up, and a
    // held slave would also keep an exclusive lock the program took.
    ::close(slave);
    if (!named || !SetRawLine(master) || !SetNonBlockingCloseOnExec(master)) {
        ::close(master);
        return false;
    }
    m_portName = QString::fromLocal8Bit(name);
    StartLine(master, true);
    return true;
}

bool CardEmulator::DoAttach(int fd) {
    if (m_fd >= 0 || fd < 0) {
        return false;
    }
    const int fileFlags = fcntl(fd, F_GETFL);
    termios found{};
    const bool terminal = isatty(fd) == 1;
    if (fileFlags < 0 || (terminal && tcgetattr(fd, &found) != 0)) {
        return false;
    }
    const auto giveBack = [&] {
        if (terminal) {
            (void)tcsetattr(fd, TCSANOW, &found);
        }
        (void)fcntl(fd, F_SETFL, fileFlags);
    };
    if ((terminal && !SetCardLine(fd)) || !SetNonBlockingCloseOnExec(fd)) {
        giveBack();
        return false;
    }
    if (terminal) {
        m_savedLine = found;
    }
    m_savedFileFlags = fileFlags;
    char name[128] = {};
    m_portName = ttyname_r(fd, name, sizeof name) == 0 ? QString::fromLocal8Bit(name) : QString();
    StartLine(fd, false);
    return true;
}

void CardEmulator::StartLine(int fd, bool isPty) {
    m_fd = fd;
    m_isPty = isPty;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &CardEmulator::ReadLine);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &CardEmulator::Flush);
    // A pseudo-terminal starts with nobody on the program's side; the probe notices when it opens.
    m_peerPresent = !isPty;
    m_readNotifier->setEnabled(m_peerPresent);
    if (!m_peerPresent) {
        m_probeTimer->start();
    }
    if (m_options.garbageRate > 0) {
        m_garbageClock.start();
        m_garbageTimer->start();
    }
}

void CardEmulator::DoSend(const QByteArray& bytes) {
    Write(bytes, true);
}

void CardEmulator::DoHangup() {
    if (m_fd < 0) {
        return;
    }
    // Hangup may be called from inside a notifier's own signal: let the notifiers go later.
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    for (QTimer* timer : {m_probeTimer, m_speakTimer, m_xonTimer, m_garbageTimer, m_incompleteTimer}) {
        timer->stop();
    }
    ReleaseLine();
    m_peerPresent = false;
    m_out.clear();
    m_toSpeak.clear();
    m_isSpeaking = false;
    m_parser = FrameParser();
    emit HungUp();
}

// Gives an attached terminal back as the card found it (now: output still queued in it must not hold the
// card's end up) and closes the card's end.
void CardEmulator::ReleaseLine() {
    if (m_fd < 0) {
        return;
    }
    if (m_savedLine) {
        (void)tcsetattr(m_fd, TCSANOW, &*m_savedLine);
    }
    if (m_savedFileFlags >= 0) {
        (void)fcntl(m_fd, F_SETFL, m_savedFileFlags);
    }
    m_savedLine.reset();
    m_savedFileFlags = -1;
    ::close(m_fd);
    m_fd = -1;
}

void CardEmulator::ReadLine() {
    char buffer[4096];
    for (int reads = 0; reads < ReadsPerWake && m_fd >= 0; ++reads) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got > 0) {
            SetPeerPresent(true);
            Take(QByteArrayView(buffer, got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            SetPeerPresent(true);
            return;
        }
        // EIO on a master whose slave is closed; 0 on a terminal that hung up.
        SetPeerPresent(false);
        return;
    }
}

void CardEmulator::Take(QByteArrayView bytes) {
    Handle(m_parser.Feed(bytes));
    if (m_fd >= 0 && m_parser.HasPartial()) {
        m_incompleteTimer->start();
    } else {
        m_incompleteTimer->stop();
    }
}

void CardEmulator::Handle(const QList<FrameParser::Item>& items) {
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 nowMs = QDeadlineTimer::current().deadline();
    for (FrameParser::Item item : items) {
        if (m_fd < 0) {
            return; // hung up by an earlier frame of this read
        }
        std::visit(
            [&](auto& record) {
                record.arrivedAt = now;
                record.arrivedMs = nowMs;
                if constexpr (std::is_same_v<std::decay_t<decltype(record)>, CardFrame>) {
                    OnFrame(record);
                } else {
                    OnRejection(record);
                }
            },
            item);
    }
}

void CardEmulator::OnFrame(const CardFrame& frame) {
    Keep(m_frames, m_frameBytes, frame);
    ++m_frameCount;
    emit FrameReceived(frame);
    if (m_options.hangupAfter > 0 && m_frameCount >= m_options.hangupAfter) {
        // No reply to this one: a hang-up flushes what the program has not read yet anyway.
        DoHangup();
        return;
    }
    // Ack and XOFF go in one write, so that the program's side never reads the ack before its output
    // has been stopped. The ack comes first: a port that restarts on any byte would undo the XOFF.
    QByteArray reply = AutoReplies() ? m_options.ack : QByteArray();
    if (m_options.xoffMs > 0) {
        reply.append(Xoff);
        m_xonTimer->start(m_options.xoffMs);
    }
    Write(reply, true);
    m_toSpeak.append(frame);
    if (!m_isSpeaking) {
        SpeakNext();
    }
}

void CardEmulator::OnRejection(const CardRejection& rejection) {
    Keep(m_rejections, m_rejectionBytes, rejection);
    ++m_rejectionCount;
    emit FrameRejected(rejection);
    if (AutoReplies()) {
        Write(m_options.bad, true);
    }
}

void CardEmulator::SpeakNext() {
    if (m_toSpeak.isEmpty()) {
        if (AutoReplies()) {
            Write(m_options.done, true);
        }
        return;
    }
    m_speaking = m_toSpeak.takeFirst();
    m_isSpeaking = true;
    m_speakTimeOver = false;
    m_voiceDone = !m_options.waitForVoice;
    emit SpeakingStarted(m_speaking);
    const qint64 ms = qint64(std::clamp(m_options.msPerByte, 0, 10000)) * m_speaking.text.size();
    m_speakTimer->start(int(std::clamp<qint64>(ms, MinSpeakMs, INT_MAX)));
}

void CardEmulator::VoiceDone() {
    Post([this] {
        if (m_isSpeaking) {
            m_voiceDone = true;
            FinishSpeaking();
        }
    });
}

void CardEmulator::FinishSpeaking() {
    if (!m_isSpeaking || !m_speakTimeOver || !m_voiceDone) {
        return;
    }
    const CardFrame done = m_speaking;
    m_isSpeaking = false;
    emit SpeakingFinished(done);
    SpeakNext();
}

void CardEmulator::SetPeerPresent(bool present) {
    if (m_fd < 0) {
        return;
    }
    m_readNotifier->setEnabled(present);
    if (present) {
        m_probeTimer->stop();
    } else if (!m_probeTimer->isActive()) {
        m_probeTimer->start();
    }
    if (present == m_peerPresent) {
        return;
    }
    m_peerPresent = present;
    if (!present) {
        // What the closed side had not finished sending will never end; bytes owed to it are moot.
        m_out.clear();
        m_writeNotifier->setEnabled(false);
        Handle(m_parser.DropPartial());
        m_incompleteTimer->stop();
    }
    emit PeerChanged(present);
    if (!present && m_isPty) {
        GiveLineBack();
    }
}

void CardEmulator::GiveLineBack() {
    // The exclusive flag belongs to the line, not to a descriptor: a program killed before it could
    // clear it leaves it set for as long as the card holds its end, and every later open fails with
    // EBUSY. Opened and closed at once, so the probe never sees this side as the program's.
    const QByteArray name = m_portName.toLocal8Bit();
    const int side = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (side >= 0) {
        (void)::ioctl(side, TIOCNXCL);
        ::close(side);
        return;
    }
    if (errno != EBUSY) {
        return;
    }
    // Exclusive, and this user may not undo it: a new pair takes the old one's place.
    const QString from = m_portName;
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    m_probeTimer->stop();
    ReleaseLine();
    if (!DoOpenPty()) {
        emit HungUp();
        return;
    }
    emit LineMoved(from, m_portName);
}

void CardEmulator::Write(const QByteArray& bytes, bool announce) {
    if (m_fd < 0 || bytes.isEmpty()) {
        return;
    }
    if (!m_peerPresent) {
        // The probe may not have noticed a side that opened a moment ago: ask the line itself. Bytes for
        // a closed side are dropped, as on a line nobody listens to, so a reopened port finds none.
        pollfd line{m_fd, POLLOUT, 0};
        if (::poll(&line, 1, 0) < 0 || (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return;
        }
        SetPeerPresent(true);
    }
    if (!m_out.isEmpty() && m_out.size() + bytes.size() > OutputBacklog) {
        return; // nobody has read for a long while: these are lost, as on a line nobody reads
    }
    m_out.append(bytes);
    Flush();
    if (announce) {
        emit Sent(bytes);
    }
}

void CardEmulator::Flush() {
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t put = ::write(m_fd, m_out.constData(), size_t(m_out.size()));
        if (put > 0) {
            m_out.remove(0, put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_out.clear(); // the line is gone; the reader will notice
    }
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
    }
}

void CardEmulator::SendGarbage() {
    const qint64 elapsedMs = m_garbageClock.restart();
    if (!m_peerPresent || m_out.size() > GarbageBacklog) {
        m_garbageOwed = 0;
        return;
    }
    m_garbageOwed += double(m_options.garbageRate) * double(elapsedMs) / 1000.0;
    const qsizetype count = qsizetype(std::floor(m_garbageOwed));
    if (count <= 0) {
        return;
    }
    m_garbageOwed -= double(count);
    QByteArray noise(count, Qt::Uninitialized);
    for (char& byte : noise) {
        byte = char(QRandomGenerator::global()->bounded(256));
    }
    Write(noise, false);
}
