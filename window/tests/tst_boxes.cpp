// The real message boxes as they come up: fixed text, caption, icon and one button, which reads in
// Chinese with Qt's own translations whatever the locale, and the reason on the line below.

#include "messageboxes.h"
#include "messages.h"
#include "qttranslations.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

struct Seen {
    QString caption;
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Runs show, notes the box it brings up and closes it with its one button.
Seen Look(const std::function<void()>& show) {
    Seen seen;
    QTimer::singleShot(0, [&seen] {
        auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.informative = box->informativeText();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            // Without the mnemonic "(&Y)": what the button reads.
            seen.buttons << button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
        }
        box->buttons().constFirst()->click();
    });
    show();
    return seen;
}

// The reason line as the open box lays it out: its label's text wrapped at the label's own width in its own
// font, as the label paints it, one string a line (the invisible word joiners taken out), and whether
// every line stays within that width.
struct LaidOut {
    QStringList lines;
    bool withinWidth = true;
};

LaidOut LayOutReason(const std::function<void()>& show) {
    LaidOut laidOut;
    QTimer::singleShot(0, [&laidOut] {
        auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        const auto* const label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (label != nullptr) {
            const int width = label->contentsRect().width();
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            for (const QString& paragraph : label->text().split(u'\n')) {
                QTextLayout layout(paragraph, label->font());
                layout.setTextOption(option);
                layout.beginLayout();
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(width);
                    laidOut.withinWidth = laidOut.withinWidth && line.naturalTextWidth() <= width;
                    laidOut.lines << paragraph.mid(line.textStart(), line.textLength()).remove(QChar(0x2060));
                }
                layout.endLayout();
            }
        }
        box->buttons().constFirst()->click();
    });
    show();
    return laidOut;
}

} // namespace

class TestBoxes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxesReadAsBefore_data();
    void boxesReadAsBefore();
    void reasonLinesWrapWell_data();
    void reasonLinesWrapWell();
    void systemMessagesStayEnglish();
};

void TestBoxes::initTestCase() {
    // A user whose desktop speaks English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY2(InstallQtChineseTranslations(*qApp), "Qt's translations are missing (qt6-translations-l10n)");
}

void TestBoxes::boxesReadAsBefore_data() {
    QTest::addColumn<int>("which"); // 0 open failed, 1 send failed
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("informative");

    SendFailure lost;
    lost.refusal = PortRefusal::LineLost;
    QTest::newRow("open failed") << 0 << "Speechcard"
                                 << "语音串口打开失败！" << int(QMessageBox::NoIcon) << "确定"
                                 << "找不到串口设备 /dev/ttyUSB0：请检查设备名，以及适配器是否已经插好。\n"
                                    "系统信息：No such file or directory";
    QTest::newRow("send failed") << 1 << "Error"
                                 << "语音信息发送失败！" << int(QMessageBox::Critical) << "是"
                                 << Messages::SendFailureReason(lost);
}

void TestBoxes::boxesReadAsBefore() {
    QFETCH(int, which);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(QString, button);
    QFETCH(QString, informative);

    QWidget window;
    window.show();
    MessageBoxes boxes(&window, QStringLiteral("Speechcard"));
    const Seen seen = Look([&] {
        if (which == 0) {
            boxes.ShowOpenFailed(informative);
        } else {
            SendFailure lost;
            lost.refusal = PortRefusal::LineLost;
            boxes.ShowSendFailed(lost);
        }
    });
    QCOMPARE(seen.caption, caption);
    QCOMPARE(seen.text, text);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.buttons, QStringList{button});
    // What the user reads: the word joiners that keep paths whole are invisible.
    QCOMPARE(QString(seen.informative).remove(QChar(0x2060)), informative);
    QVERIFY(!boxes.IsShowing());
}

void TestBoxes::reasonLinesWrapWell_data() {
    QTest::addColumn<QString>("reason"); // %1: a lead-in of some characters, which moves every wrap
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("a device path")
        << QStringLiteral("%1找不到串口设备 /dev/ttyUSB0：请检查设备名，以及适配器是否已经插好。\n"
                          "系统信息：No such file or directory")
        << QStringList{"/dev/ttyUSB0"};
    QTest::newRow("a long stable name")
        << QStringLiteral("%1没有打开 /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 的权限："
                          "请把当前用户加入 dialout 组（sudo adduser 用户名 dialout），然后注销并重新登录。\n"
                          "系统信息：Permission denied")
        << QStringList{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
    QTest::newRow("a lock file in the system's message")
        << QStringLiteral("%1/dev/pts/6 正被另一个程序占用：进程 8334（speechcard）。请先关闭那个程序。\n"
                          "系统信息：locked by process 8334 (/run/lock/LCK..pts_6)")
        << QStringList{"/dev/pts/6", "/run/lock/LCK..pts_6"};
    QTest::newRow("two paths in one sentence")
        << QStringLiteral("%1/tmp/x 不是串口设备：请选择 /dev/ttyUSB0、/dev/ttyACM0 这样的串口。")
        << QStringList{"/tmp/x", "/dev/ttyUSB0", "/dev/ttyACM0"};
}

void TestBoxes::reasonLinesWrapWell() {
    QFETCH(QString, reason);
    QFETCH(QStringList, paths);

    QWidget window;
    window.show();
    MessageBoxes boxes(&window, QStringLiteral("Speechcard"));
    // Every lead-in length puts the wraps somewhere else: a path at the end of a line is met at some.
    for (int lead = 0; lead <= 40; ++lead) {
        const QString text = reason.arg(QString(lead, u'请'));
        const LaidOut laidOut = LayOutReason([&] { boxes.ShowOpenFailed(text); });
        const QString seen = laidOut.lines.join(u'|');
        QVERIFY2(!laidOut.lines.isEmpty(), qPrintable(text));
        QVERIFY2(laidOut.withinWidth, qPrintable(seen));
        for (const QString& path : paths) {
            const bool whole = std::any_of(laidOut.lines.cbegin(), laidOut.lines.cend(),
                                           [&path](const QString& line) { return line.contains(path); });
            QVERIFY2(whole, qPrintable(QStringLiteral("%1 split: %2").arg(path, seen)));
        }
        QVERIFY2(laidOut.lines.constLast().trimmed().size() > 2, qPrintable(seen));
    }
}

// With Qt's Chinese in place the buttons are Chinese, but a failed open's system message, which the trace
// and standard error say too, stays as the system gave it.
void TestBoxes::systemMessagesStayEnglish() {
    QFile missing(QStringLiteral("/nonexistent/ttyUSB0"));
    QVERIFY(!missing.open(QIODevice::ReadWrite));
    QCOMPARE(missing.errorString(), QStringLiteral("No such file or directory"));
    QCOMPARE(QCoreApplication::translate("QIODevice", "No such file or directory"),
             QStringLiteral("No such file or directory"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
}

QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
