// The yardstick for the window's start-up: a bare Qt program that shows one QPlainTextEdit and nothing
// else, timed the same way as bench_showwindow. Prints "painted" once the text box has been painted the
// first time, then leaves.

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QPlainTextEdit edit;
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
    edit.viewport()->installEventFilter(&firstPaint);
    edit.show();
    return application.exec();
}
