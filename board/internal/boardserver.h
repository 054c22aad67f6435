#pragma once

#include "boardwording.h"
#include "recordthread.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <unordered_map>

#include <memory>
#include <optional>
#include <vector>

class RequestBounds;

// The board over HTTP: GET only, nothing writes. / and /card/SERIAL as pages, /api/overview and
// /api/card/SERIAL as JSON, /events as a stream of Server-Sent Events that says when the records moved,
// /assets/ for the page's own script, style and icon. Everything else is 404, a bad parameter 400.
class BoardServer : public QObject {
    Q_OBJECT
public:
    static constexpr int KeepAliveMs = 15000; // a comment on every event stream, so dead ones are found
    static constexpr int MaxStreams = 200;
    // Commits that come faster than this are told to the pages as one: a busy line's every commit
    // would otherwise have every open page fetch the figures again.
    static constexpr int EventGapMs = 250;

    explicit BoardServer(RecordThread* records, QObject* parent = nullptr);
    ~BoardServer() override;

    // False with error set when the address cannot be listened on.
    [[nodiscard]] bool Listen(const QHostAddress& address, quint16 port, QString* error);
    [[nodiscard]] quint16 Port() const;

private:
    enum class Kind { Page, Json };
    struct Pending {
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
        Kind kind = Kind::Page;
        Language language = Language::English;
        RecordPeriod period;
        QString serial;
    };
    struct Stream {
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
    };

    void Handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void Ask(Pending pending, bool card);
    // The request waiting for answer id, if its client still waits.
    [[nodiscard]] std::optional<Pending> Take(quint64 id);
    void OpenStream(QHttpServerResponder&& responder);
    void Broadcast(const QByteArray& event);
    void StateChanged(const RecordState& state);
    void Tell();
    void OverviewAnswered(quint64 id, const OverviewAnswer& answer);
    void CardAnswered(quint64 id, const CardAnswer& answer);

    RecordThread* m_records;
    QHttpServer m_http;
    RequestBounds* m_bounds;
    std::unordered_map<quint64, Pending> m_pending;
    quint64 m_nextId = 1;
    std::vector<Stream> m_streams;
    RecordState m_state;
    QTimer m_keepAlive;
    QTimer m_nextEvent; // single shot: the event held back by EventGapMs
    QElapsedTimer m_lastEvent;
};
