#pragma once

#include "recordservice.h"

#include <QObject>
#include <QThread>

// The record service on its own thread. Asks go over as queued calls; answers and state changes come
// back as this object's signals, on the thread that made it.
class RecordThread : public QObject {
    Q_OBJECT
public:
    explicit RecordThread(const RecordTarget& target, QObject* parent = nullptr);
    ~RecordThread() override;
    RecordThread(const RecordThread&) = delete;
    RecordThread& operator=(const RecordThread&) = delete;

    void AskOverview(quint64 id, const RecordPeriod& period);
    void AskCard(quint64 id, const QString& serial);

signals:
    void StateChanged(const RecordState& state);
    void OverviewAnswered(quint64 id, const OverviewAnswer& answer);
    void CardAnswered(quint64 id, const CardAnswer& answer);

private:
    QThread m_thread;
    RecordService* m_service; // lives on m_thread, deleted there as it ends
};
