#pragma once

// What the text queue and the reply gate must do, written as plainly as possible: a FIFO of texts and a
// gate. The model test runs SpeechOutput and this side by side and compares them after every step.

#include "speechoutput.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <deque>
#include <optional>

struct QueueModel {
    static constexpr int Capacity = 100;
    static constexpr qint64 PauseMs = 1000;
    static constexpr qsizetype MaxTextBytes = 65535 - 6;

    using Verdict = SpeechOutput::QueueResult;

    bool opened = false;   // the open button has been pressed at least once
    bool gateOpen = false; // the card's last non-empty reply, up to its first zero byte, was exactly "O"
    std::deque<QByteArray> waiting;
    std::optional<qint64> lastAttemptEnd; // when the last send attempt, its box included, returned
    std::optional<QByteArray> inWriter;   // the text of the last frame the port took
    bool heldForReopen = false;           // a close cut a frame while running: nothing goes until a re-open

    // A text that GBK cannot represent is refused first, then one too long for a frame, then one that
    // finds the queue full; an empty text is never stored.
    Verdict Queue(const QByteArray& bytes, bool encodable) {
        if (!encodable) {
            return Verdict::Unencodable;
        }
        if (bytes.size() > MaxTextBytes) {
            return Verdict::TooLong;
        }
        if (bytes.isEmpty()) {
            return Verdict::Empty;
        }
        if (waiting.size() >= Capacity) {
            return Verdict::QueueFull;
        }
        waiting.push_back(bytes);
        return Verdict::Queued;
    }

    // How much of the pause after the last send attempt is left: the front end ticks again then.
    [[nodiscard]] qint64 HoldRemaining(qint64 now) const {
        return lastAttemptEnd ? std::max<qint64>(0, PauseMs - (now - *lastAttemptEnd)) : 0;
    }

    // A busy port still holds the last frame: nothing more goes into its writer.
    [[nodiscard]] bool MaySend(qint64 now, bool boxShowing, bool portBusy) const {
        return opened && gateOpen && !heldForReopen && !boxShowing && HoldRemaining(now) == 0 && !portBusy &&
               !waiting.empty();
    }

    // The oldest text goes, whether or not the port takes it; a refused one is never retried.
    QByteArray Sent(qint64 attemptEnd, bool taken) {
        QByteArray text = waiting.front();
        waiting.pop_front();
        lastAttemptEnd = attemptEnd;
        if (taken) {
            inWriter = text;
        }
        return text;
    }

    // A close cut the frame in the writer. While the program goes on its text is queued again before
    // every waiting text, unless the queue is full, and nothing goes until the port is opened again; at
    // the end it is lost. Nothing when no frame of a text was in the writer.
    std::optional<SendFailure::Resend> Discard(bool running) {
        if (!inWriter) {
            return std::nullopt;
        }
        const QByteArray text = *inWriter;
        inWriter.reset();
        if (!running) {
            return SendFailure::Resend::ProgramEnds;
        }
        heldForReopen = true;
        if (waiting.size() >= Capacity) {
            return SendFailure::Resend::QueueFull;
        }
        waiting.push_front(text);
        return SendFailure::Resend::Queued;
    }

    void Receive(QByteArrayView chunk) {
        if (chunk.isEmpty()) {
            return;
        }
        const qsizetype zero = chunk.indexOf('\0');
        const QByteArrayView reply = zero < 0 ? chunk : chunk.first(zero);
        gateOpen = reply == QByteArrayView("O");
    }

    // Waiting texts stay, in their order; the gate opens; the new port's writer holds nothing of ours.
    void Reopen() {
        opened = true;
        gateOpen = true;
        inWriter.reset();
        heldForReopen = false;
    }
};
