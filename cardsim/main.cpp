// cardsim: a speech card on a pseudo-terminal or a serial device, for benches without the hardware.

#include "cardemulator.h"
#include "cardport.h"
#include "commandline.h"
#include "framelines.h"
#include "openfiles.h"
#include "portlink.h"
#include "reportwriter.h"
#include "speaker.h"
#include "standardstreams.h"
#include "stopsignals.h"
#include "systemmessages.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// strerror answers in the encoding of the current locale, hence fromLocal8Bit. The number is a
// parameter rather than read from errno here, because some callers pass one that was kept in an
// exception or a link.
QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Goes straight to stderr and flushes, past the queue of a ReportWriter, so the line is out before
// main goes on. Each call in main is followed by a return with a non-zero status.
void PrintError(const QString& line) {
    std::fputs(("cardsim: " + line + '\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString PortRefusal(const CardPortError& error) {
    const QString& device = error.Device();
    switch (error.Fault()) {
    case CardPortFault::CannotOpen:
        // Both values go in through one arg call, which replaces the markers in a single pass.
        // With two chained calls, a device named "/dev/%2" would have its own %2 replaced by the
        // system's text.
        return QStringLiteral("cannot open %1: %2").arg(device, SystemText(error.SystemError()));
    case CardPortFault::NotCharacterDevice:
        return QStringLiteral("%1 is no device at all but a file, a directory, a FIFO or a socket: --port "
                              "wants a serial device or the far end of a pseudo-terminal pair")
            .arg(device);
    case CardPortFault::Multiplexer:
        return QStringLiteral("%1 is the pseudo-terminal multiplexer, not a line: run cardsim without --port "
                              "and it makes a pseudo-terminal pair itself")
            .arg(device);
    case CardPortFault::SystemConsole:
        return QStringLiteral("%1 is the system console, not a line to a program: what the card answered "
                              "would reach the console")
            .arg(device);
    // Leaves the switch for the return below, which also covers a value that no case names, so the
    // function has a text for whatever it is given.
    case CardPortFault::NotTerminal:
        break;
    }
    return QStringLiteral("%1 is not a terminal device: --port wants a serial device or the far end of a "
                          "pseudo-terminal pair")
        .arg(device);
}

// Reads the reason from the link itself, so it has to be called after a Make that returned false
// and before the next Make on the same link.
QString LinkRefusal(const PortLink& link, const QString& path) {
    switch (link.Why()) {
    case PortLink::Refusal::NotALink:
        return QStringLiteral("--link %1: something that is no symbolic link is there; it is left alone")
            .arg(path);
    case PortLink::Refusal::InUse:
        return QStringLiteral("--link %1: it already names %2, which is still there (another card's?); it is "
                              "left alone")
            .arg(path, link.Existing());
    case PortLink::Refusal::System:
    case PortLink::Refusal::None:
        break;
    }
    return QStringLiteral("--link %1: %2").arg(path, SystemText(link.SystemError()));
}

} // namespace

// Exit status: 0 for help, version, a stop signal or a hang-up, 1 when the setup fails, 2 for a
// bad command line. The order of the locals matters: they are destroyed in reverse, so the link
// goes first, then the card, the speaker and the signal watcher, and the two writers last, which
// lets anything reported during the teardown still be queued.
int main(int argc, char* argv[]) {
    // Before anything opens a descriptor: the pseudo-terminal or the port must never become a standard
    // stream. A reader of the report that goes away must not take the card with it: its writes fail.
    if (!StandardStreams::FillClosed()) {
        return 1;
    }
    StandardStreams::IgnoreBrokenPipe();
    // Every card a descriptor or more: as many as the system allows, not the usual 1,024.
    OpenFiles::RaiseLimit();
    QCoreApplication app(argc, argv);
    // On Unix the QCoreApplication constructor sets the locale from the environment, so a message
    // language chosen before it would be overwritten.
    SystemMessages::InEnglish();
    QCoreApplication::setApplicationName(QStringLiteral("cardsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SPEECHCARD_VERSION));

    const CardSimCommandLine commandLine = ParseCardSimCommandLine(QCoreApplication::arguments());
    switch (commandLine.outcome) {
    case CardSimCommandLine::Outcome::Help:
        std::fputs(commandLine.help.toLocal8Bit().constData(), stdout);
        return 0;
    case CardSimCommandLine::Outcome::Version:
        std::fputs("cardsim " SPEECHCARD_VERSION "\n", stdout);
        return 0;
    case CardSimCommandLine::Outcome::Error:
        PrintError(commandLine.error);
        std::fputs(commandLine.help.toLocal8Bit().constData(), stderr);
        return 2;
    case CardSimCommandLine::Outcome::Run:
        break;
    }
    const CardSimOptions& settings = commandLine.options;

    // Two writers, so that a stuck standard output does not hold up the notice on standard error.
    // Each destructor may wait ExitPatienceMs, so with both blocked the exit takes about two
    // seconds.
    ReportWriter report(STDOUT_FILENO);
    ReportWriter errors(STDERR_FILENO);
    bool toldOfDrops = false;
    // The notice on standard error comes once per run, since toldOfDrops is never reset; how many
    // lines were lost is told by the report writer in the report itself. The slots below hold this
    // lambda by reference, which works because it lives in main until exec() has returned.
    const auto print = [&](const QString& line) {
        if (!report.Write(line) && !toldOfDrops) {
            toldOfDrops = true;
            (void)errors.Write(QStringLiteral("cardsim: standard output is not being read: report lines are "
                                              "dropped while that lasts; the card goes on answering"));
        }
    };

    // Started under nohup, SIGHUP stays ignored; repeats while the card lets its line go are one.
    StopSignals stopSignals;
    if (!stopSignals.WatchEndRequests()) {
        PrintError(QStringLiteral("cannot watch for signals: %1").arg(SystemText(errno)));
        return 1;
    }
    QObject::connect(&stopSignals, &StopSignals::Caught, &app, [&print](int signalNumber) {
        print(TimeStamp(QDateTime::currentDateTime()) +
              QStringLiteral("stopped by %1").arg(StopSignals::Name(signalNumber)));
        // Only ends the event loop: exec() returns and main's locals are destroyed, which removes
        // the link, restores an attached terminal and writes out the queued lines.
        QCoreApplication::exit(0);
    });

    Speaker speaker;
    // Also decides whether VoiceDone gets connected below. waitForVoice must not be set without
    // that connection, or the card would wait for a voice nobody reports as ended.
    const bool speaks = settings.speak && speaker.Available();
    CardOptions cardOptions = settings.card;
    // A card has spoken when its voice has ended, however long espeak-ng takes over a text.
    cardOptions.waitForVoice = speaks;
    // Destroyed before the writers and after the event loop, on every way out: an attached terminal gets
    // its own settings back.
    CardEmulator card(cardOptions);
    if (settings.port.isEmpty()) {
        if (!card.OpenPty()) {
            PrintError(QStringLiteral("cannot make a pseudo-terminal pair: %1").arg(SystemText(errno)));
            return 1;
        }
    } else {
        int fd = -1;
        try {
            fd = OpenCardPort(settings.port);
        } catch (const CardPortError& error) {
            PrintError(PortRefusal(error));
            return 1;
        }
        // After a failure the descriptor is still main's to close, and errno goes into the message
        // first because close may change it. After a success main leaves fd to the card.
        if (!card.Attach(fd)) {
            PrintError(QStringLiteral("cannot set %1 to 9600 8N1 XON/XOFF: %2")
                           .arg(settings.port, SystemText(errno)));
            ::close(fd);
            return 1;
        }
    }
    const QString line = settings.port.isEmpty() ? card.PortName() : settings.port;
    // Removed on every way out below, after the event loop.
    PortLink link;
    // A link that cannot be made ends the program here, while after a move of the line it is only
    // reported and the card goes on.
    if (!settings.link.isEmpty() && !link.Make(settings.link, line)) {
        PrintError(LinkRefusal(link, settings.link));
        return 1;
    }
    // Printed once the link is in place, so whoever waits for this line can open either name.
    print(QStringLiteral("card ready on %1").arg(line));
    if (!settings.link.isEmpty()) {
        print(QStringLiteral("%1 names it").arg(settings.link));
    }

    if (settings.speak && !speaker.Available()) {
        print(QStringLiteral("--speak: espeak-ng is not installed, so texts are only printed"));
    }
    QObject::connect(&card, &CardEmulator::FrameReceived, &app,
                     [&print](const CardFrame& frame) { print(FrameLine(frame)); });
    QObject::connect(&card, &CardEmulator::FrameRejected, &app,
                     [&print](const CardRejection& rejection) { print(RejectionLine(rejection)); });
    if (speaks) {
        // The card does not get stuck on this: Speaker emits Said for the failed text and for each
        // one waiting, and from then on at once for every Say.
        QObject::connect(&speaker, &Speaker::NoSoundDevice, &app,
                         [&print] { print(QStringLiteral("--speak: no sound device: not speaking")); });
        // Texts counted as the card takes them to speak; from the muted one on, only the sound is missing.
        QObject::connect(&card, &CardEmulator::SpeakingStarted, &speaker,
                         [&speaker, &card, &print, spoken = 0,
                          muteAfter = settings.muteAfter](const CardFrame& frame) mutable {
                             // The count lives in the connection's own copy of the lambda, hence
                             // mutable. With muteAfter 3, texts 1 and 2 are spoken, text 3 prints
                             // the notice and is already silent, and text 4 is silent without a
                             // notice; 0 never mutes.
                             ++spoken;
                             if (muteAfter > 0 && spoken >= muteAfter) {
                                 if (spoken == muteAfter) {
                                     print(TimeStamp(QDateTime::currentDateTime()) +
                                           QStringLiteral("muted from text %1 on: no sound").arg(muteAfter));
                                 }
                                 // No Say means no Said, so the end of the voice is reported by
                                 // hand, or the card would wait for it forever. The call reaches
                                 // the card while it is still emitting SpeakingStarted.
                                 card.VoiceDone();
                                 return;
                             }
                             speaker.Say(DecodeText(frame.text));
                         });
        QObject::connect(&speaker, &Speaker::Said, &card, &CardEmulator::VoiceDone);
    }
    QObject::connect(&card, &CardEmulator::LineMoved, &app,
                     [&print, &link, &settings](const QString& from, const QString& to) {
                         print(TimeStamp(QDateTime::currentDateTime()) +
                               QStringLiteral("the program's side left %1 exclusive (killed before it could "
                                              "close it): the card moved to %2")
                                   .arg(from, to));
                         // The same link object is pointed at the new line before "card ready" is
                         // printed again, in the order used at the start.
                         if (!settings.link.isEmpty() && !link.Make(settings.link, to)) {
                             print(LinkRefusal(link, settings.link));
                         }
                         print(QStringLiteral("card ready on %1").arg(to));
                     });
    QObject::connect(&card, &CardEmulator::PeerChanged, &app, [&print](bool present) {
        print(TimeStamp(QDateTime::currentDateTime()) + (present
                                                             ? QStringLiteral("the program's side is open")
                                                             : QStringLiteral("the program's side closed")));
    });
    QObject::connect(&card, &CardEmulator::HungUp, &app, [&print, &card] {
        // FrameCount counts every frame, whereas Frames() keeps only the newest, so its size would
        // be too low after a long run.
        print(TimeStamp(QDateTime::currentDateTime()) +
              (card.FrameCount() == 1 ? QStringLiteral("hung up after 1 frame")
                                      : QStringLiteral("hung up after %1 frames").arg(card.FrameCount())));
        QCoreApplication::exit(0);
    });

    return QCoreApplication::exec();
}
