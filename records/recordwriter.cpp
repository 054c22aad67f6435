/*
 * Passes rows to a database connection on a second thread and counts which of them were confirmed.
 * The owner's calls are posted to the worker and run there in the order they were made, which
 * matters because a card needs the run's id and a text needs its card's. Results come back as
 * signals queued to the owner's thread, so the counters and reasons kept there need no lock.
 * Opening and closing also wait for an answer in a nested event loop with a time limit; if none
 * comes, the thread is abandoned, not joined.
 */
#include "recordwriter.h"

#include "recordstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

// On the writer's thread: the connection and the ids of the rows written so far. Wrote comes for each
// row once its commit was confirmed; Answered for each question asked, after everything before it.
class RecordWorker : public QObject {
    Q_OBJECT
public:
    bool Open(const RecordTarget& target) {
        // The store is made here and not in a constructor, so that its connection belongs to the
        // writer's thread. The object's address in the name keeps writers that exist side by side
        // apart.
        m_store = std::make_unique<RecordStore>(QStringLiteral("records-%1").arg(quintptr(this)));
        QString error;
        if (!m_store->Open(target, &error)) {
            m_store.reset();
            // Sent before the answer to the same question, so the owner already has the reason
            // when its wait ends.
            emit Refused(error);
            return false;
        }
        return true;
    }

    void AddRun(const RunRow& run) {
        if (!Writing()) {
            return;
        }
        m_run = m_store->AddRun(run);
        Done(m_run.has_value());
    }

    void AddCard(int card, const CardRow& row) {
        if (!Writing() || !m_run) {
            return;
        }
        const auto id = m_store->AddCard(*m_run, row);
        if (id) {
            m_cards.insert(card, *id);
        }
        Done(id.has_value());
    }

    // A card without an id, because its own row failed, is passed over without a signal; the
    // owner's tally then shows the text as unwritten.
    void AddText(int card, const TextRow& row) {
        const auto id = m_cards.constFind(card);
        if (Writing() && id != m_cards.constEnd()) {
            Done(m_store->AddText(*id, row).has_value());
        }
    }

    void FinishCard(int card, const CardSummaryRow& row) {
        const auto id = m_cards.constFind(card);
        if (Writing() && id != m_cards.constEnd()) {
            Done(m_store->FinishCard(*id, row));
        }
    }

    // The result says only that the closing ran; a failed last write is reported through Failed,
    // which goes out ahead of the answer. The store is dropped here so that the connection ends on
    // the thread that opened it.
    bool Close(const QDateTime& endedAt) {
        if (Writing() && m_run) {
            Done(m_store->FinishRun(*m_run, endedAt));
        }
        m_store.reset();
        return true;
    }

signals:
    void Refused(const QString& reason); // Open's reason
    void Failed(const QString& reason);
    void Wrote();
    void Answered(quint64 question, bool answer);

private:
    [[nodiscard]] bool Writing() const { return m_store && !m_failed; }
    void Done(bool written) {
        if (written) {
            emit Wrote();
            return;
        }
        // From here on Writing() is false, so later rows reach neither the store nor this
        // function, and Failed is sent at most once.
        m_failed = true;
        emit Failed(m_store->LastError());
    }

    std::unique_ptr<RecordStore> m_store;
    std::optional<qint64> m_run;
    QHash<int, qint64> m_cards;
    bool m_failed = false;
};

// Neither object gets a parent: one with a parent cannot be moved to another thread, and a thread
// owned by the writer would be deleted with it even when abandoned.
RecordWriter::RecordWriter(QObject* parent)
    : QObject(parent), m_thread(new QThread), m_worker(new RecordWorker) {
    m_thread->setObjectName(QStringLiteral("records"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &RecordWorker::Refused, this, [this](const QString& reason) { m_reason = reason; });
    connect(m_worker, &RecordWorker::Failed, this, [this](const QString& reason) {
        m_failure = reason;
        emit Failed(reason);
    });
    connect(m_worker, &RecordWorker::Wrote, this, [this] { ++m_written; });
    connect(m_worker, &RecordWorker::Answered, this, [this](quint64 question, bool answer) {
        // An answer may arrive after its wait was given up; the number keeps it from being taken
        // for the answer to a later question.
        if (question == m_question && m_waiting != nullptr) {
            m_answer = answer;
            m_answered = true;
            m_waiting->quit();
        }
    });
    m_thread->start();
}

RecordWriter::~RecordWriter() {
    // Has to come before the check below, since this closing may itself run out of patience and
    // set m_abandoned.
    if (m_open) {
        (void)Close(QDateTime::currentDateTime());
    }
    if (m_abandoned) {
        // Blocked in a call to a database that never answers: waiting would hang, deleting a running
        // thread would abort. Left as it is; the process's end takes it. Kept reachable for leak checkers.
        static QList<QThread*>* const leftBehind = new QList<QThread*>;
        leftBehind->append(m_thread);
        disconnect(m_worker, nullptr, this, nullptr);
        return;
    }
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

// The posted work captures by value and touches nothing of this call's frame, because it may run
// after the wait has ended. Its answer is only delivered while this thread handles events, so it
// cannot arrive before m_waiting is set.
template <typename Work> bool RecordWriter::Ask(Work work, int patienceMs, bool* answer) {
    const quint64 question = ++m_question;
    m_answered = false;
    RecordWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, work, question] {
        const bool result = work(worker);
        emit worker->Answered(question, result);
    });
    QEventLoop loop;
    m_waiting = &loop;
    QTimer patience;
    patience.setSingleShot(true);
    connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
    patience.start(patienceMs);
    // The thread's other events go on being handled meanwhile: the answer comes as one of them.
    loop.exec();
    m_waiting = nullptr;
    // Both the timer and the answer end the loop with quit; only this flag tells them apart.
    if (!m_answered) {
        m_abandoned = true;
        return false;
    }
    *answer = m_answer;
    return true;
}

bool RecordWriter::Open(const RecordTarget& target, const RunRow& run, QString* error) {
    m_reason.clear();
    bool opened = false;
    if (!Ask([target](RecordWorker* worker) { return worker->Open(target); }, OpenPatienceMs, &opened)) {
        *error = QStringLiteral("no answer within %1 s").arg(OpenPatienceMs / 1000);
        return false;
    }
    if (!opened) {
        *error = m_reason;
        return false;
    }
    m_open = true;
    // The run's row is counted now but not waited for; if it fails, that shows up through Failed
    // and the tally.
    ++m_asked;
    RecordWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, run] { worker->AddRun(run); });
    return true;
}

void RecordWriter::AddCard(int card, const CardRow& row) {
    if (!m_open) {
        return;
    }
    ++m_asked;
    RecordWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, card, row] { worker->AddCard(card, row); });
}

void RecordWriter::AddText(int card, const TextRow& row) {
    if (!m_open) {
        return;
    }
    // Counted even after a failure, when the worker will drop the row; that is how later rows come
    // to be reported as unwritten.
    ++m_asked;
    RecordWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, card, row] { worker->AddText(card, row); });
}

void RecordWriter::FinishCard(int card, const CardSummaryRow& row) {
    if (!m_open) {
        return;
    }
    ++m_asked;
    RecordWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, card, row] { worker->FinishCard(card, row); });
}

RecordWriter::Tally RecordWriter::Close(const QDateTime& endedAt, int patienceMs) {
    if (!m_open) {
        return {};
    }
    m_open = false;
    ++m_asked; // the run's end
    bool closed = false;
    const bool answered =
        Ask([endedAt](RecordWorker* worker) { return worker->Close(endedAt); }, patienceMs, &closed);
    // Confirmations sent before the answer have been counted by now. With 12 rows asked for and
    // the fifth write failing, 4 were confirmed and 8 are reported as unwritten.
    Tally tally{m_asked - m_written, m_failure, !answered};
    // A failure already reported by the database says more than the missing answer, so it is kept.
    if (!answered && tally.failure.isEmpty()) {
        tally.failure =
            QStringLiteral("no answer from the database within %1 s of the run's end").arg(patienceMs / 1000);
    }
    return tally;
}

#include "recordwriter.moc"
