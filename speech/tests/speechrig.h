#pragma once

// Fakes for what the speech output reaches through its interfaces, and the rig that wires them.

#include "iboxes.h"
#include "iclock.h"
#include "ilog.h"
#include "iport.h"
#include "speechoutput.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class FakePort : public IPort {
public:
    [[nodiscard]] bool WritePortData(const char* data, quint16 size) override {
        writes.append(QByteArray(data, size));
        if (duringWrite) {
            duringWrite();
        }
        return accept;
    }
    [[nodiscard]] PortRefusal Refusal() const override { return refusal; }
    [[nodiscard]] bool IsBusy() const override { return busy; }
    [[nodiscard]] LineLossCause LostLineCause() const override { return cause; }

    bool accept = true;
    LineLossCause cause;
    PortRefusal refusal = PortRefusal::WriteRefused;
    bool busy = false;
    QList<QByteArray> writes; // every attempt, refused ones included
    std::function<void()> duringWrite;
};

class FakeLog : public ILog {
public:
    void AppendToLog(const QString& appended) override {
        text += appended;
        ++appends;
    }

    QString text;
    int appends = 0;
};

// Each box counts as showing while its call runs, like a modal box's nested loop.
class FakeBoxes : public IBoxes {
public:
    void ShowSendFailed(const SendFailure& failure) override {
        ++sendFailed;
        failures.append(failure);
        Show();
    }
    void ShowOpenFailed(const QString&) override { Show(); }
    void ShowTextRefused(const TextRefusal& refusal) override {
        refused.append(refusal);
        Show();
    }
    [[nodiscard]] bool IsShowing() const override { return showing > 0; }

    int showing = 0;
    int sendFailed = 0;
    QList<SendFailure> failures;
    QList<TextRefusal> refused;
    std::function<void()> whileShowing;

private:
    void Show() {
        ++showing;
        if (whileShowing) {
            whileShowing();
        }
        --showing;
    }
};

class FakeClock : public IClock {
public:
    [[nodiscard]] qint64 NowMs() const override { return now; }
    qint64 now = 1'000'000;
};

struct SpeechRig {
    FakePort port;
    FakeLog log;
    FakeBoxes boxes;
    FakeClock clock;
    SpeechOutput speech{port, log, boxes, clock};

    // The timer's next tick after the pause of the last send is over.
    void TickAfterPause() {
        clock.now += SpeechOutput::PauseMs;
        speech.Tick();
    }
    void TickAfterPauses(int count) {
        for (int i = 0; i < count; ++i) {
            TickAfterPause();
        }
    }

    // The texts of the frames written so far, in order.
    [[nodiscard]] QList<QByteArray> SentTexts() const {
        QList<QByteArray> texts;
        for (const QByteArray& frame : port.writes) {
            texts.append(frame.mid(5, frame.size() - 6));
        }
        return texts;
    }
};
