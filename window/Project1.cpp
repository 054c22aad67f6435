// The program's entry: the application, its one window Form1, and the message loop.

#include "Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringEncoder>

#include <cstdio>

namespace {

// The card reads code page 936 (GBK) only; without an encoder for it every frame would carry wrong bytes.
bool GbkEncoderAvailable() {
    const QStringEncoder encoder("GBK");
    return encoder.isValid();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    if (!GbkEncoderAvailable()) {
        const QString message = QStringLiteral(
            "This Qt has no GBK (code page 936) text encoder, so the card could not read the texts. "
            "speechcard does not start.\n"
            "此 Qt 没有 GBK 编码器，语音卡无法读取文本，程序不启动。");
        std::fputs(qPrintable(message + QLatin1Char('\n')), stderr);
        QMessageBox::critical(nullptr, QStringLiteral("speechcard"), message);
        return 1;
    }

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
