#pragma once

#include "recordfigures.h"
#include "recordreader.h"
#include "recordtarget.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// What the board knows of the records at one moment.
struct RecordState {
    bool readable = false;
    QDateTime unreadableSince; // valid while they cannot be read
    QString reason;            // why, then
    quint64 generation = 0;    // moves whenever new rows may have been committed

    // What a page drawn in this state and the event stream compare: the generation, and whether the
    // records can be read.
    [[nodiscard]] QString Mark() const {
        return QString::number(generation) + (readable ? QString() : QStringLiteral("-unreadable"));
    }
};

// Figures with the state they were read in. Stale: the records cannot be read now, and these are the
// last figures read for the same question (asOf says when).
template <typename Figures> struct RecordAnswer {
    RecordState state;
    std::optional<Figures> figures;
    bool stale = false;
    QDateTime asOf;
};
using OverviewAnswer = RecordAnswer<RecordOverview>;
using CardAnswer = RecordAnswer<QList<CardTest>>;

// The records' side of the board, on a thread of its own so that a slow or stalled database never holds
// up a page: answers questions, watches for commits (SQLite's data_version at most PollMs apart, PostgreSQL's
// notifications) and for the records going away, and opens them again when they are back.
class RecordService : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 500;
    static constexpr int ReopenMs = 1000;

    explicit RecordService(RecordTarget target);
    ~RecordService() override;

    // On the service's thread: the first open is tried before Start returns.
    void Start();
    void AskOverview(quint64 id, const RecordPeriod& period);
    void AskCard(quint64 id, const QString& serial);

signals:
    void StateChanged(const RecordState& state);
    void OverviewAnswered(quint64 id, const OverviewAnswer& answer);
    void CardAnswered(quint64 id, const CardAnswer& answer);

private:
    template <typename Figures> struct Cached {
        quint64 generation = 0;
        Figures figures;
        QDateTime asOf;
    };

    void Tick();
    bool TryOpen();
    void Lost(const QString& reason);
    void Moved();
    void Publish();

    const RecordTarget m_target;
    std::unique_ptr<RecordReader> m_reader;
    QTimer* m_timer = nullptr;
    RecordState m_state;
    std::optional<qint64> m_dataVersion;
    // The last figures per question, kept for the next ask at the same generation and shown stale
    // while the records cannot be read. Bounded: cleared when it holds too many questions.
    static constexpr int CacheLimit = 64;
    QHash<QString, Cached<RecordOverview>> m_overviews;
    QHash<QString, Cached<QList<CardTest>>> m_cards;
};
