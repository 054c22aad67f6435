/*
 * Runs a RecordService on its own thread and relays calls and signals between it and the caller's
 * thread.
 */
#include "recordthread.h"

// The service has no parent, since an object with one cannot be moved to another thread.
// Connections come before start, so Start is not missed.
RecordThread::RecordThread(const RecordTarget& target, QObject* parent)
    : QObject(parent), m_service(new RecordService(target)) {
    m_thread.setObjectName(QStringLiteral("records"));
    m_service->moveToThread(&m_thread);
    connect(&m_thread, &QThread::started, m_service, &RecordService::Start);
    connect(&m_thread, &QThread::finished, m_service, &QObject::deleteLater);
    connect(m_service, &RecordService::StateChanged, this, &RecordThread::StateChanged);
    connect(m_service, &RecordService::OverviewAnswered, this, &RecordThread::OverviewAnswered);
    connect(m_service, &RecordService::CardAnswered, this, &RecordThread::CardAnswered);
    m_thread.start();
}

RecordThread::~RecordThread() {
    // quit lets a running query finish, and wait blocks until then.
    m_thread.quit();
    m_thread.wait();
}

void RecordThread::AskOverview(quint64 id, const RecordPeriod& period) {
    // period is copied, as the call runs after the caller's reference may be gone.
    QMetaObject::invokeMethod(m_service,
                              [service = m_service, id, period] { service->AskOverview(id, period); });
}

void RecordThread::AskCard(quint64 id, const QString& serial) {
    QMetaObject::invokeMethod(m_service, [service = m_service, id, serial] { service->AskCard(id, serial); });
}
