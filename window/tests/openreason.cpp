// Helper for tst_formreasons: the real window in a process of its own, so that it can run as another
// user. It types the port named on its command line into the port box, presses the open button and
// prints the second line of each box that came up, one a line (a line break within it as \n).

#include "Unit1.h"
#include "formtest.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: openreason PORT\n", stderr);
        return 2;
    }
    AnsweringBoxes boxes;
    TForm1 form(&boxes);
    boxes.log = form.Memo1;
    form.ComboBox1->setEditText(QString::fromLocal8Bit(argv[1]));
    form.Button1->click();
    for (const AnsweringBoxes::Shown& box : boxes.shown) {
        // A reason's own line break as \n, so that each box keeps one line.
        const QString reason = QString(box.reason).replace(u'\n', QStringLiteral("\\n"));
        std::fputs((box.kind + QStringLiteral(": ") + reason + u'\n').toUtf8().constData(), stdout);
    }
    return form.Comm1->IsStarted() ? 1 : 0;
}
