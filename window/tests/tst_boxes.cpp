// The real message boxes as they come up: fixed text, caption, icon and one button, which reads in
// Chinese with Qt's own translations whatever the locale, and the reason on the line below.

#include "messageboxes.h"
#include "messages.h"
#include "qttranslations.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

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

} // namespace

class TestBoxes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxesReadAsBefore_data();
    void boxesReadAsBefore();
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
    QCOMPARE(seen.informative, informative);
    QVERIFY(!boxes.IsShowing());
}

QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
