/*
 * Reads the records for the board and tracks whether they can be read. One timer drives Tick,
 * which retries the open while there is no reader and otherwise probes for changes; each change
 * raises the generation and publishes the state. Questions go through Answer, which reuses figures
 * of the current generation, reads new ones, or falls back to old ones marked stale. While
 * m_state.readable is true, m_reader is set, and the reads depend on that.
 */
#include "recordservice.h"

#include <QSqlDriver>

namespace {

// No station adds nothing and an empty station name adds a bare '=', so these two questions have
// different keys.
QString KeyOf(const RecordPeriod& period) {
    return period.from.toString(Qt::ISODate) + u'/' + period.to.toString(Qt::ISODate) +
           (period.station ? u'=' + *period.station : QString());
}

// state is a reference on purpose: a failing read calls Lost, which changes it during this call.
template <typename Figures, typename Cache, typename Read>
RecordAnswer<Figures> Answer(const RecordState& state, Cache& cache, const QString& key, Read read,
                             int limit) {
    RecordAnswer<Figures> answer;
    const auto found = cache.constFind(key);
    if (state.readable && found != cache.constEnd() && found->generation == state.generation) {
        answer.figures = found->figures;
        answer.asOf = found->asOf;
    } else if (state.readable) {
        answer.figures = read();
        answer.asOf = QDateTime::currentDateTime();
        if (answer.figures) {
            // Clearing makes found invalid, but figures are set by now, so the stale branch below
            // does not touch it.
            if (cache.size() >= limit) {
                cache.clear();
            }
            cache.insert(key, {state.generation, *answer.figures, answer.asOf});
        }
    }
    if (!answer.figures && found != cache.constEnd()) {
        answer.figures = found->figures;
        answer.asOf = found->asOf;
        answer.stale = true;
    }
    return answer;
}

} // namespace

RecordService::RecordService(RecordTarget target) : m_target(std::move(target)) {}

RecordService::~RecordService() = default;

void RecordService::Start() {
    // Made here and not in the constructor, which runs on another thread: a timer has to be
    // started on the thread it lives on.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &RecordService::Tick);
    m_timer->start(m_target.kind == RecordTarget::Kind::Sqlite ? PollMs : ReopenMs);
    m_state.unreadableSince = QDateTime::currentDateTime();
    m_state.reason = QStringLiteral("not opened yet");
    // A successful open has already published through Moved.
    if (!TryOpen()) {
        Publish();
    }
}

bool RecordService::TryOpen() {
    m_reader = std::make_unique<RecordReader>(QStringLiteral("board-records"));
    QString error;
    if (!m_reader->Open(m_target, &error)) {
        m_reader.reset();
        m_state.reason = error;
        return false;
    }
    if (m_reader->IsPostgres()) {
        if (!m_reader->Listen()) {
            Lost(m_reader->LastError());
            return false;
        }
        connect(m_reader->Driver(), &QSqlDriver::notification, this, [this] { Moved(); });
    }
    // Probed before Moved: a commit up to here is covered by the new generation, a later one by
    // the next Tick.
    m_dataVersion = m_reader->Probe();
    m_state.readable = true;
    m_state.unreadableSince = QDateTime();
    m_state.reason.clear();
    Moved();
    return true;
}

void RecordService::Lost(const QString& reason) {
    m_reader.reset();
    const bool was = m_state.readable;
    m_state.readable = false;
    m_state.reason = reason;
    // Only the first loss sets the time, so it keeps naming the start of the outage.
    if (was) {
        m_state.unreadableSince = QDateTime::currentDateTime();
    }
    Publish();
}

void RecordService::Moved() {
    ++m_state.generation;
    Publish();
}

void RecordService::Publish() {
    emit StateChanged(m_state);
}

void RecordService::Tick() {
    if (!m_reader) {
        const QString before = m_state.reason;
        // Published only when the reason changes, or each retry would send the same state again.
        if (!TryOpen() && m_state.reason != before) {
            Publish();
        }
        return;
    }
    const std::optional<qint64> version = m_reader->Probe();
    if (!version) {
        Lost(m_reader->LastError());
    } else if (version != m_dataVersion) {
        m_dataVersion = version;
        Moved();
    }
}

void RecordService::AskOverview(quint64 id, const RecordPeriod& period) {
    OverviewAnswer answer = Answer<RecordOverview>(
        m_state, m_overviews, KeyOf(period),
        [this, &period]() -> std::optional<RecordOverview> {
            std::optional<RecordOverview> figures = m_reader->Overview(period);
            if (!figures) {
                Lost(m_reader->LastError());
            }
            return figures;
        },
        CacheLimit);
    // Taken after the read, which may have lost the records.
    answer.state = m_state;
    emit OverviewAnswered(id, answer);
}

void RecordService::AskCard(quint64 id, const QString& serial) {
    CardAnswer answer = Answer<QList<CardTest>>(
        m_state, m_cards, serial,
        [this, &serial]() -> std::optional<QList<CardTest>> {
            std::optional<QList<CardTest>> tests = m_reader->Card(serial);
            if (!tests) {
                Lost(m_reader->LastError());
            }
            return tests;
        },
        CacheLimit);
    // As for the overview: after the read, so a loss during it is in the answer.
    answer.state = m_state;
    emit CardAnswered(id, answer);
}
