// A process of its own for the port tests: opens ports through TComm (as whatever user it was started as,
// with whatever terminal it was given), or holds a device or merely lives, the way another program would.
//
//   portprobe [--name COMM] [--tty PATH [--stdio 0,1,2] [--controlling]] open [--hold] NAME...
//       one report line per name: "opened<TAB>NAME" or
//       "refused<TAB>KIND<TAB>PID<TAB>HOLDER<TAB>DEVICE<TAB>MESSAGE"; with --hold the last opened port
//       stays open until standard input ends
//   portprobe [--name COMM] hold PATH flock|exclusive     "held<TAB>PID", until standard input ends
//   portprobe [--name COMM] live                          "live<TAB>PID", until standard input ends
//   portprobe swap PATH PID PAUSE  "swapping<TAB>PID", then puts a FIFO and a regular file naming PID at
//       PATH in turn, each for up to PAUSE microseconds, until standard input ends: an attacker at a lock
//       path
// Reports go to the standard output the probe was started with, even when --stdio puts the terminal
// there.

#include "kindnames.h"
#include "tcomm.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

FILE* g_report = stdout;

void Report(const QString& line) {
    std::fprintf(g_report, "%s\n", line.toLocal8Bit().constData());
    std::fflush(g_report);
}

void WaitForEndOfInput() {
    char byte = 0;
    while (::read(0, &byte, 1) > 0) {
    }
}

int Usage() {
    std::fprintf(stderr, "portprobe: see the comment at the top of portprobe.cpp\n");
    return 2;
}

// Gives the process the terminal: on the named standard streams, and as its controlling terminal.
bool TakeTerminal(const char* path, const QByteArray& streams, bool controlling) {
    const int tty = ::open(path, O_RDWR | O_NOCTTY);
    if (tty < 0) {
        return false;
    }
    if (controlling && (::setsid() < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0)) {
        return false;
    }
    for (const QByteArray& stream : streams.split(',')) {
        if (!stream.isEmpty() && ::dup2(tty, stream.toInt()) < 0) {
            return false;
        }
    }
    ::close(tty);
    return true;
}

int Open(const QStringList& names, bool hold) {
    TComm comm;
    for (const QString& name : names) {
        comm.StopPort();
        comm.SetCommName(name);
        try {
            comm.StartPort();
            Report(QStringLiteral("opened\t%1").arg(name));
        } catch (const ECommsError& error) {
            Report(QStringLiteral("refused\t%1\t%2\t%3\t%4\t%5")
                       .arg(KindName(error.Kind()))
                       .arg(error.HolderPid())
                       .arg(error.HolderName(), error.Device(), error.Message()));
        }
    }
    if (hold && comm.IsStarted()) {
        WaitForEndOfInput();
    }
    return 0;
}

int Hold(const char* path, const QByteArray& how) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(path);
        return 1;
    }
    const bool held = how == "flock"       ? ::flock(fd, LOCK_EX | LOCK_NB) == 0
                      : how == "exclusive" ? ::ioctl(fd, TIOCEXCL) == 0
                                           : false;
    if (!held) {
        std::perror(how.constData());
        return 1;
    }
    Report(QStringLiteral("held\t%1").arg(::getpid()));
    WaitForEndOfInput();
    return 0;
}

bool InputEnded() {
    pollfd input{0, POLLIN, 0};
    return ::poll(&input, 1, 0) != 0;
}

// Each round renames a new FIFO, then a new regular file, over the path: whoever looks at the path meets
// one or the other, and a file looked at may be the other by the time it is opened.
int Swap(const QByteArray& path, const QByteArray& pid, int pauseUs) {
    const QByteArray fifo = path + ".fifo";
    const QByteArray file = path + ".file";
    const QByteArray content = pid + '\n';
    Report(QStringLiteral("swapping\t%1").arg(::getpid()));
    while (!InputEnded()) {
        (void)::unlink(fifo.constData());
        if (::mkfifo(fifo.constData(), 0644) == 0) {
            (void)::rename(fifo.constData(), path.constData());
        }
        ::usleep(useconds_t(std::rand() % (pauseUs + 1)));
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            (void)!::write(fd, content.constData(), size_t(content.size()));
            ::close(fd);
            (void)::rename(file.constData(), path.constData());
        }
        ::usleep(useconds_t(std::rand() % (pauseUs + 1)));
    }
    (void)::unlink(fifo.constData());
    (void)::unlink(file.constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Never outlive the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) {
        return 1;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    QByteArray tty;
    QByteArray streams;
    bool controlling = false;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--controlling")) {
            controlling = true;
            continue;
        }
        if (args.isEmpty()) {
            return Usage();
        }
        const QByteArray value = args.takeFirst().toLocal8Bit();
        if (option == QLatin1String("--name")) {
            ::prctl(PR_SET_NAME, value.constData());
        } else if (option == QLatin1String("--tty")) {
            tty = value;
        } else if (option == QLatin1String("--stdio")) {
            streams = value;
        } else {
            return Usage();
        }
    }
    g_report = ::fdopen(::dup(1), "w");
    if (g_report == nullptr || (!tty.isEmpty() && !TakeTerminal(tty.constData(), streams, controlling))) {
        std::perror("portprobe");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    if (mode == QLatin1String("open")) {
        const bool hold = !args.isEmpty() && args.first() == QLatin1String("--hold");
        if (hold) {
            args.removeFirst();
        }
        return Open(args, hold);
    }
    if (mode == QLatin1String("hold") && args.size() == 2) {
        return Hold(args[0].toLocal8Bit().constData(), args[1].toLocal8Bit());
    }
    if (mode == QLatin1String("swap") && args.size() == 3) {
        return Swap(QFile::encodeName(args[0]), args[1].toLocal8Bit(), args[2].toInt());
    }
    if (mode == QLatin1String("live")) {
        Report(QStringLiteral("live\t%1").arg(::getpid()));
        WaitForEndOfInput();
        return 0;
    }
    return Usage();
}
