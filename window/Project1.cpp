// The program's entry: the application, its one window Form1, and the message loop.

#include "Unit1.h"

#include "messages.h"
#include "programtitle.h"
#include "textbytes.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    // Without a GBK converter every frame would carry bytes the card cannot read: better not to start.
    if (!TextBytesAvailable()) {
        std::fprintf(stderr,
                     "speechcard: this Qt has no GBK (code page 936) text converter, so no text could be "
                     "sent to the card in a form it reads; not starting.\n");
        QMessageBox::critical(nullptr, ProgramTitle(QCoreApplication::applicationFilePath()),
                              Messages::TextBytesMissing());
        return 1;
    }

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
