// The window as the program starts it, for the start-up and memory benchmarks (the program itself takes
// nothing from its surroundings for them). Prints what the benchmark reads on stdout, one line each:
//   bench_showwindow                  "painted" once the log has been painted the first time, then leaves
//   bench_showwindow --log-bytes=N    then echoes N bytes of 259-byte frames into the log one frame at a
//                                     time, each painted as in the program, and prints its memory: after the
//                                     first paint, when filled, after select-all and copy, and once the
//                                     clipboard (and the X11 selection) have been cleared
//                                     ("rss_kb shown=... filled=... ...")
//   --plain                           fills a plain one-paragraph QPlainTextEdit in the log's place instead,
//                                     with the same text at once (frame by frame it would take hours)
//   --text-bytes=N                    frames of N text bytes instead of 253 (65529: the largest frame)

#include "Unit1.h"
#include "frame.h"
#include "qttranslations.h"
#include "textbytes.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Resident and peak memory of this process (kB), from the kernel's status file.
long StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

void Settle(QPlainTextEdit& memo) {
    memo.viewport()->repaint();
    QApplication::processEvents();
}

// Fills the log as the program does, then measures.
void HoldLog(TForm1& form, qsizetype bytes, bool plain, int textBytes) {
    QByteArray text(textBytes, 'a');
    QByteArray frame;
    Frame::Build(text, frame);
    const QString echo = Frame::EchoText(frame);
    QPlainTextEdit* memo = form.Memo1;
    const long shown = StatusKb("VmRSS:");
    if (plain) {
        auto* const paragraph = new QPlainTextEdit(&form);
        paragraph->setGeometry(form.Memo1->geometry());
        paragraph->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        paragraph->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        paragraph->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        form.Memo1->hide();
        paragraph->show();
        QString all = QStringLiteral("Memo1\n");
        all.reserve(all.size() + bytes * 3 + echo.size());
        for (qsizetype held = 0; held < bytes; held += echo.size()) {
            all += echo;
        }
        paragraph->setPlainText(all);
        paragraph->verticalScrollBar()->setValue(paragraph->verticalScrollBar()->maximum());
        memo = paragraph;
    } else {
        for (qsizetype held = 0; held < bytes; held += echo.size()) {
            form.Memo1->AppendAtEnd(echo);
            Settle(*form.Memo1);
        }
    }
    Settle(*memo);
    const long filled = StatusKb("VmRSS:");
    memo->selectAll();
    memo->copy();
    Settle(*memo);
    const long copied = StatusKb("VmRSS:");
    QGuiApplication::clipboard()->clear();
    if (QGuiApplication::clipboard()->supportsSelection()) {
        QGuiApplication::clipboard()->clear(QClipboard::Selection);
    }
    QTextCursor cursor = memo->textCursor();
    cursor.clearSelection();
    memo->setTextCursor(cursor);
    Settle(*memo);
    const long cleared = StatusKb("VmRSS:");
    std::printf("rss_kb shown=%ld filled=%ld copied=%ld cleared=%ld peak=%ld\n", shown, filled, copied,
                cleared, StatusKb("VmHWM:"));
}

} // namespace

int main(int argc, char* argv[]) {
    qsizetype logBytes = -1;
    bool plain = false;
    int textBytes = 253;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--log-bytes=", 12) == 0) {
            logBytes = std::stoll(argv[i] + 12);
        } else if (std::strncmp(argv[i], "--text-bytes=", 13) == 0) {
            textBytes = std::stoi(argv[i] + 13);
        } else if (std::strcmp(argv[i], "--plain") == 0) {
            plain = true;
        }
    }
    // As the program starts (Project1): the application, Qt's Chinese translations, the converter check,
    // the window.
    QApplication application(argc, argv);
    static_cast<void>(InstallQtChineseTranslations(application));
    if (!TextBytesAvailable()) {
        std::fprintf(stderr, "bench_showwindow: no GBK converter\n");
        return 1;
    }
    TForm1 form;
    // The first paint of the log, reported once it is on the screen (the flush follows the paint at once).
    struct FirstPaint : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, [] {
                    std::printf("painted\n");
                    std::fflush(stdout);
                });
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
            return false;
        }
    } firstPaint;
    form.Memo1->viewport()->installEventFilter(&firstPaint);
    form.show();
    application.exec();
    if (logBytes >= 0) {
        HoldLog(form, logBytes, plain, textBytes);
        std::fflush(stdout);
    }
    return 0;
}
