#include "Unit1.h"

#include "messages.h"
#include "partdescriptions.h"
#include "portdiscovery.h"
#include "programtitle.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QPalette>

#include <cstdio>
#include <limits>

namespace {

constexpr int AfterFirstPaintMs = 50;

// "MS Sans Serif" at 8 points where it exists, otherwise the desktop's sans-serif at 8 points.
// Chinese glyphs come from the system's font fallback (a CJK font is installed with the program).
QFont FormFont() {
    const QString preferred = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::hasFamily(preferred) ? QFont(preferred)
                                                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

std::unique_ptr<MessageBoxes> RealBoxesUnlessGiven(IBoxes* given, QWidget* parent) {
    if (given != nullptr) {
        return nullptr;
    }
    return std::make_unique<MessageBoxes>(parent, ProgramTitle(QCoreApplication::applicationFilePath()));
}

} // namespace

TForm1::TForm1(IBoxes* boxes, QWidget* parent)
    : QWidget(parent), m_ownBoxes(RealBoxesUnlessGiven(boxes, this)),
      m_boxes(boxes != nullptr ? *boxes : *m_ownBoxes) {
    SetUpParts();
    ConnectHandlers();
    Timer1->start();
}

TForm1::~TForm1() {
    // The port closes while the speech output is still there to name a held frame; no box from a
    // destructor. The speech output then goes before the parts: nothing may reach it from them.
    EndOutput(SpeechOutput::DiscardedAt::EndingQuietly);
    Comm1->disconnect(this);
}

void TForm1::EndOnSignal() {
    EndOutput(SpeechOutput::DiscardedAt::EndingQuietly);
    close();
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        // A moment later: the rest of this frame is painted and on the screen first. A list dropped down
        // before then finds the ports itself.
        QTimer::singleShot(AfterFirstPaintMs, this, &TForm1::AfterFirstPaint);
    }
}

void TForm1::AfterFirstPaint() {
    m_ports.Refresh();
}

void TForm1::closeEvent(QCloseEvent* event) {
    EndOutput(SpeechOutput::DiscardedAt::Ending);
    QWidget::closeEvent(event);
}

void TForm1::EndOutput(SpeechOutput::DiscardedAt at) {
    // A quiet end stays quiet: the close after a signal shows no box either.
    if (m_discardedAt != SpeechOutput::DiscardedAt::EndingQuietly) {
        m_discardedAt = at;
    }
    m_line.SetDiscardHandling(m_discardedAt);
    m_pacing.Stop();
    m_reopenWatch->Disarm();
    m_line.Close();
    // Texts that never went out are lost with the program: say so once, where the end is reported.
    const int waiting = m_speech.WaitingCount();
    if (waiting > 0 && !m_unsentReported) {
        m_unsentReported = true;
        const QString stamp = LineTrace::Stamp(QDateTime::currentDateTime());
        std::fputs((Messages::UnsentAtEndNotice(stamp, waiting) + u'\n').toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        m_trace.TextsNotSent(waiting);
    }
}

void TForm1::SetUpParts() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    move(279, 232);
    resize(861, 385);
    setFont(FormFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    const QLocale chinese(QLocale::Chinese, QLocale::China);

    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(24, 24, 825, 21);
    Edit1->setText(QStringLiteral("欢迎使用语音合成卡的测试。"));
    Edit1->setLocale(chinese);
    // The default 32,767 would cut a longer paste without a word. Every text one frame holds must fit,
    // and a longer one must reach the queue whole, to be refused as too long.
    Edit1->setMaxLength(std::numeric_limits<int>::max());

    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(24, 56, 825, 249);
    Memo1->setPlainText(QStringLiteral("Memo1\n"));
    Memo1->setLocale(chinese);

    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(752, 320, 97, 25);
    Button2->setText(QStringLiteral("合成"));

    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(440, 320, 145, 21);
    for (int n = 1; n <= 13; ++n) {
        ComboBox1->addItem(QStringLiteral("com%1").arg(n));
    }
    // The found ports and the items' tooltips come after the first paint (AfterFirstPaint): finding
    // them takes longer than the rest of the start, and the window shows none of them at first sight.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(Messages::PortBoxInitialText());
    ComboBox1->setLocale(chinese);

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(600, 320, 137, 25);
    Button1->setText(QStringLiteral("打开串口初始化"));

    Comm1->setObjectName(QStringLiteral("Comm1"));
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(Pacing::TickMs);

    DescribeParts(*this);
    m_returnPresses.Watch(*Button2);
    m_returnPresses.Watch(*Button1);
}

void TForm1::ConnectHandlers() {
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // The buffer is valid during the signal only: the call must be direct.
    connect(Comm1, &TComm::OnReceiveData, this, &TForm1::Comm1ReceiveData, Qt::DirectConnection);
    connect(&m_line, &CardLine::LineLost, this, &TForm1::Comm1LineFailed);
    // Direct: the close reports before it returns.
    connect(&m_line, &CardLine::FrameDiscarded, this, &TForm1::Comm1OutputDiscarded, Qt::DirectConnection);
    connect(m_reopenWatch, &ReopenWatch::Back, this, &TForm1::DeviceBack);
}

void TForm1::Button1Click() {
    // The port box's text as it stands, the card's line settings, the queue prepared, the start; opening
    // again re-initialises: the port opened before is closed first, so only a start that really fails
    // gets the box, and a line that failed (an unplugged adapter) can be opened anew.
    // A lost device is no longer waited for: this open stands in its place.
    m_reopenWatch->Disarm();
    const std::optional<ECommsError> error = m_line.Open(ComboBox1->currentText());
    if (error) {
        // The queue stays prepared. The box's fixed text stays; the line below it says why.
        m_boxes.ShowOpenFailed(Messages::OpenFailureReason(*error, Comm1->CommName()));
        return;
    }
    // Its stable names go with the device when it goes: note them while it is here.
    m_stableNames = m_reopen ? ReopenWatch::StableNamesOf(DeviceName(), QString::fromLatin1(SerialByIdFolder))
                             : QStringList();
}

void TForm1::Button2Click() {
    // A refused text has had its box inside QueueText; nothing more to do here.
    static_cast<void>(m_speech.QueueText(Edit1->text()));
}

void TForm1::Timer1Timer() {
    static_cast<void>(m_pacing.Tick());
}

void TForm1::Comm1ReceiveData(QObject* Sender, const char* Buffer, quint16 BufferLength) {
    Q_UNUSED(Sender);
    m_line.ReceiveData(Buffer, BufferLength);
}

void TForm1::Comm1LineFailed(const QString& message) {
    const QString device = DeviceName();
    const QString notice =
        Messages::LineLostNotice(LineTrace::Stamp(QDateTime::currentDateTime()), device, message) + u'\n';
    std::fputs(notice.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    m_notices->Notify(Messages::LineLostSummary(device), Messages::LineLostBody(message, m_reopen));
    if (m_reopen) {
        m_lostDevice = device;
        m_reopenWatch->Arm(device, m_stableNames);
    }
}

void TForm1::DeviceBack(const QString& name) {
    // A box waits for its answer first; the watch looks again meanwhile.
    if (m_boxes.IsShowing()) {
        return;
    }
    m_reopenWatch->Disarm();
    m_trace.DeviceBack(m_lostDevice, name);
    // Back under a stable name only: the box takes that name, so the open (and a later press) use it.
    if (name != m_lostDevice) {
        ComboBox1->setEditText(name);
    }
    // As the open button does, but nobody pressed it: a failure (a FIFO or a file briefly under the name)
    // is said in a notice and the trace, never in a box that would wait for an answer, and the watch goes
    // on from what the name leads to now, so the real device coming back later is still opened.
    const std::optional<ECommsError> error = m_line.Open(ComboBox1->currentText());
    if (error) {
        m_notices->Notify(Messages::ReopenFailedSummary(name),
                          Messages::ReopenFailedBody(Messages::OpenFailureReason(*error, Comm1->CommName())));
        m_reopenWatch->Arm(m_lostDevice, m_stableNames);
        return;
    }
    m_stableNames = ReopenWatch::StableNamesOf(DeviceName(), QString::fromLatin1(SerialByIdFolder));
    if (Comm1->IsStarted() && !Comm1->IsLineFailed()) {
        m_notices->Notify(Messages::ReopenedSummary(name), Messages::ReopenedBody(m_lostDevice, name));
    }
}

void TForm1::Comm1OutputDiscarded(qint64 bytes, const std::optional<SendFailure>& failure,
                                  const QDateTime& at) {
    // Said with the time of the cut, not of the box's end.
    const QString notice = Messages::DiscardNotice(LineTrace::Stamp(at), bytes, failure) + u'\n';
    std::fputs(notice.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString TForm1::DeviceName() const {
    return m_line.Device();
}
