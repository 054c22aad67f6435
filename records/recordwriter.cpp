/*
 * Carries the records' rows from the caller's thread to a thread of their own and writes them
 * there. RecordWriter queues each row as a call on RecordWorker, which translates the caller's
 * card numbers into database ids and passes the row to its RecordStore. The queue keeps the calls
 * in order, so a card must be added before its texts and its finish. Open and Close block until
 * the worker has answered; reasons for failure come back as queued signals.
 */
#include "recordwriter.h"

#include "recordstore.h"

#include <QCoreApplication>
#include <QHash>

#include <memory>
#include <optional>

// On the writer's thread: the connection and the ids of the rows written so far.
class RecordWorker : public QObject {
    Q_OBJECT
public:
    bool Open(const RecordTarget& target, const RunRow& run) {
        // Made here and not in a constructor, because the connection belongs to the thread that
        // opens it. The worker's own address makes the name unique among living workers.
        m_store = std::make_unique<RecordStore>(QStringLiteral("records-%1").arg(quintptr(this)));
        QString error;
        if (!m_store->Open(target, &error)) {
            m_store.reset();
            emit Refused(error);
            return false;
        }
        m_run = m_store->AddRun(run);
        if (!m_run) {
            // The reason has to be read before the store that holds it is destroyed.
            emit Refused(m_store->LastError());
            m_store.reset();
            return false;
        }
        return true;
    }

    void AddCard(int card, const CardRow& row) {
        if (!Writing()) {
            return;
        }
        const auto id = m_store->AddCard(*m_run, row);
        if (!id) {
            Fail();
            return;
        }
        m_cards.insert(card, *id);
    }

    void AddText(int card, const TextRow& row) {
        const auto id = m_cards.constFind(card);
        // A card whose own row was never written has no id to refer to, so its text is counted and
        // not sent to the database.
        if (!Writing() || id == m_cards.constEnd()) {
            ++m_unwritten;
            return;
        }
        if (!m_store->AddText(*id, row)) {
            Fail();
        }
    }

    void FinishCard(int card, const CardSummaryRow& row) {
        const auto id = m_cards.constFind(card);
        if (!Writing() || id == m_cards.constEnd()) {
            ++m_unwritten;
            return;
        }
        if (!m_store->FinishCard(*id, row)) {
            Fail();
        }
    }

    int Close(const QDateTime& endedAt) {
        if (Writing() && !m_store->FinishRun(*m_run, endedAt)) {
            Fail();
        }
        // Destroying the store here closes the connection on the thread that opened it. It comes
        // after Fail, which still reads the store's last error.
        m_store.reset();
        return m_unwritten;
    }

signals:
    void Refused(const QString& reason); // Open's reason
    void Failed(const QString& reason);

private:
    [[nodiscard]] bool Writing() const { return m_store && !m_failed; }
    // Counts the row that failed and stops the rest. Its callers check Writing() first, so Failed
    // is emitted at most once. If the second of four texts fails, that is 1, the two after it make
    // 3 and the card's finish makes 4.
    void Fail() {
        ++m_unwritten;
        m_failed = true;
        emit Failed(m_store->LastError());
    }

    std::unique_ptr<RecordStore> m_store;
    std::optional<qint64> m_run;
    // The caller's card number to the id of its row in cards.
    QHash<int, qint64> m_cards;
    int m_unwritten = 0;
    bool m_failed = false;
};

// The worker has no parent, since an object with one cannot be moved to another thread. Giving
// this as context makes both lambdas run on the writer's thread, so m_reason and m_failure are
// touched only there and need no lock.
RecordWriter::RecordWriter(QObject* parent) : QObject(parent), m_worker(new RecordWorker) {
    m_thread.setObjectName(QStringLiteral("records"));
    m_worker->moveToThread(&m_thread);
    // Deferred deletions are still carried out as the thread finishes, so the worker dies on its
    // own thread.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &RecordWorker::Refused, this, [this](const QString& reason) { m_reason = reason; });
    connect(m_worker, &RecordWorker::Failed, this, [this](const QString& reason) {
        m_failure = reason;
        emit Failed(reason);
    });
    m_thread.start();
}

// A run left open is closed with the present time as its end. The thread must have stopped before
// its QThread member is destroyed, hence the wait.
RecordWriter::~RecordWriter() {
    if (m_open) {
        (void)Close(QDateTime::currentDateTime());
    }
    m_thread.quit();
    m_thread.wait();
}

bool RecordWriter::Open(const RecordTarget& target, const RunRow& run, QString* error) {
    // The blocking call answers a plain bool; the reason comes as a queued signal, taken here at once.
    // So nothing but what Qt's call itself carries crosses between the threads' stacks.
    bool opened = false;
    m_reason.clear();
    RecordWorker* worker = m_worker;
    // Must not be called from the worker's thread, where a blocking call would wait for itself.
    QMetaObject::invokeMethod(
        m_worker, [worker, target, run] { return worker->Open(target, run); }, Qt::BlockingQueuedConnection,
        &opened);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (!opened) {
        *error = m_reason;
    }
    m_open = opened;
    return opened;
}

// The row is captured by value, because the caller's may be gone by the time the worker runs the
// call.
void RecordWriter::AddCard(int card, const CardRow& row) {
    RecordWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, card, row] { worker->AddCard(card, row); });
}

void RecordWriter::AddText(int card, const TextRow& row) {
    RecordWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, card, row] { worker->AddText(card, row); });
}

void RecordWriter::FinishCard(int card, const CardSummaryRow& row) {
    RecordWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, card, row] { worker->FinishCard(card, row); });
}

RecordWriter::Tally RecordWriter::Close(const QDateTime& endedAt) {
    if (!m_open) {
        return {};
    }
    // Cleared first, so that a second Close, or the destructor, does not end the run again.
    m_open = false;
    int unwritten = 0;
    RecordWorker* worker = m_worker;
    // Queued behind the rows sent before, so when it returns they have been written or counted.
    QMetaObject::invokeMethod(
        m_worker, [worker, endedAt] { return worker->Close(endedAt); }, Qt::BlockingQueuedConnection,
        &unwritten);
    // A failure the worker met last is still on its way here as a queued signal.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return {unwritten, m_failure};
}

#include "recordwriter.moc"
