/*
 * Routes each HTTP request and sends back a page, JSON, an asset or an event stream. Assets and
 * refusals are answered at once; a question for the records is parked in m_pending with its
 * responder under a new id, handed to the records' thread, and finished when OverviewAnswered or
 * CardAnswered brings that id back. Beside that, StateChanged turns each change of the records
 * into an event for the open streams, spaced out by a timer. Handlers, answers and timers all run
 * on this object's thread, so m_pending, m_streams and m_state need no lock.
 */
#include "boardserver.h"

#include "boardjson.h"
#include "boardpage.h"
#include "boardrequest.h"
#include "requestbounds.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QUrl>

using StatusCode = QHttpServerResponder::StatusCode;

namespace {

// No script but the board's own file, no style but its own, nothing from elsewhere, no framing.
const QByteArray Policy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                          "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// Pages, JSON, assets and refusals all leave through here, so they carry the same headers. Vary is
// needed because one path gives a Chinese or an English page. The default no-store keeps figures
// out of caches; only assets pass something else.
void Send(QHttpServerResponder& responder, StatusCode status, const QByteArray& type, const QByteArray& body,
          const QByteArray& cache = "no-store") {
    QTcpSocket* socket = responder.socket();
    responder.write(body,
                    {{"Content-Type", type},
                     {"Content-Security-Policy", Policy},
                     {"X-Content-Type-Options", "nosniff"},
                     {"X-Frame-Options", "DENY"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Cache-Control", cache},
                     {"Vary", "Accept-Language"}},
                    status);
    // After the write, not before: on a connection marked to close this starts the disconnect, on
    // others it gives the next request a new byte count and a new time limit.
    RequestBounds::Answered(socket);
}

void SendJson(QHttpServerResponder& responder, StatusCode status, const QJsonObject& object) {
    Send(responder, status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void SendPage(QHttpServerResponder& responder, StatusCode status, const QByteArray& page) {
    Send(responder, status, "text/html; charset=utf-8", page);
}

// A refusal takes the form the path asked for: JSON under /api/, otherwise a page with its heading
// in the reader's language. The reason is passed on as given in both.
void Refuse(QHttpServerResponder& responder, bool json, Language language, StatusCode status,
            const QString& reason) {
    const Words& words = WordsOf(language);
    if (json) {
        SendJson(responder, status, BoardJson::Problem(int(status), reason));
        return;
    }
    // 400 is the fallback: a status other than 404 or 405 gets its heading too, so a new kind of
    // refusal needs a branch here.
    const QString heading = status == StatusCode::NotFound           ? words.notFound
                            : status == StatusCode::MethodNotAllowed ? words.notAllowed
                                                                     : words.badRequest;
    SendPage(responder, status, BoardPage::Problem(words, heading, reason));
}

struct Asset {
    const char* path;
    const char* file;
    const char* type;
};

// Paths are matched whole against this table and a request never supplies a file name. A new asset
// needs a row here and its file in the Qt resources.
constexpr Asset Assets[] = {
    {"/assets/board.js", ":/board/board.js", "text/javascript; charset=utf-8"},
    {"/assets/board.css", ":/board/board.css", "text/css; charset=utf-8"},
    {"/assets/icon.svg", ":/board/icon.svg", "image/svg+xml"},
};

} // namespace

BoardServer::BoardServer(RecordThread* records, QObject* parent)
    : QObject(parent), m_records(records), m_bounds(new RequestBounds(this)) {
    // One handler for every request: path, method and parameters are decided in one place, so that
    // every refusal is worded alike.
    m_http.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Handle(request, std::move(responder));
    });
    connect(m_records, &RecordThread::StateChanged, this, &BoardServer::StateChanged);
    connect(m_records, &RecordThread::OverviewAnswered, this, &BoardServer::OverviewAnswered);
    connect(m_records, &RecordThread::CardAnswered, this, &BoardServer::CardAnswered);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { Broadcast(": keep\n\n"); });
    m_keepAlive.start(KeepAliveMs);
    m_nextEvent.setSingleShot(true);
    connect(&m_nextEvent, &QTimer::timeout, this, &BoardServer::Tell);
}

BoardServer::~BoardServer() {
    // The responders hold their sockets' requests: gone before the server that owns those.
    m_streams.clear();
    m_pending.clear();
}

// The bounds take the port first, so a failure can be reported; only a listening server is bound
// to m_http, which then gets its connections through the bounds.
bool BoardServer::Listen(const QHostAddress& address, quint16 port, QString* error) {
    if (!m_bounds->listen(address, port)) {
        *error = m_bounds->errorString();
        return false;
    }
    m_http.bind(m_bounds);
    return true;
}

// The port really in use: if Listen was given 0, the system picked one.
quint16 BoardServer::Port() const {
    return m_bounds->serverPort();
}

// The order is method, assets, stream, overview, card, then 404. The responder is moved away only
// once nothing is left to refuse, since a moved-from one cannot send the refusal. Each branch
// returns after it has answered or moved, so no request is answered twice.
void BoardServer::Handle(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    const Language language = LanguageOf(request.value("Accept-Language"));
    // Marked before any branch can answer, because the mark is acted on when the answer has been
    // written.
    if (request.value("Connection").trimmed().compare("close", Qt::CaseInsensitive) == 0) {
        RequestBounds::CloseAfterAnswer(responder.socket());
    }
    // Kept fully encoded, so a %2F inside a serial is not taken for a slash here; SerialOf gets
    // the encoded text.
    const QString path = request.url().path(QUrl::FullyEncoded);
    const bool json = path.startsWith(QLatin1String("/api/"));
    // Checked before the path is matched: a POST to an unknown path is 405, not 404, and HEAD is
    // refused as well.
    if (request.method() != QHttpServerRequest::Method::Get) {
        Refuse(responder, json, language, StatusCode::MethodNotAllowed,
               QStringLiteral("the board only answers GET: nothing here writes"));
        return;
    }
    for (const Asset& asset : Assets) {
        if (path == QLatin1String(asset.path)) {
            QFile file(QString::fromLatin1(asset.file));
            if (!file.open(QIODevice::ReadOnly)) {
                Refuse(responder, false, language, StatusCode::NotFound, QStringLiteral("no such asset"));
                return;
            }
            Send(responder, StatusCode::Ok, asset.type, file.readAll(), "max-age=300");
            return;
        }
    }
    if (path == QLatin1String("/events")) {
        OpenStream(std::move(responder));
        return;
    }
    Pending pending;
    pending.socket = responder.socket();
    pending.kind = json ? Kind::Json : Kind::Page;
    pending.language = language;
    // For /api/card/AB12 the prefix is 10 characters and mid(10) leaves AB12; for /card/AB12 it is
    // 6.
    const QLatin1String cardPrefix = json ? QLatin1String("/api/card/") : QLatin1String("/card/");
    if (path == QLatin1String("/") || path == QLatin1String("/api/overview")) {
        const BoardRequest::PeriodParse parse = BoardRequest::PeriodOf(request.query(), QDate::currentDate());
        if (!parse.period) {
            Refuse(responder, json, language, StatusCode::BadRequest, parse.error);
            return;
        }
        pending.period = *parse.period;
        pending.responder = std::make_unique<QHttpServerResponder>(std::move(responder));
        Ask(std::move(pending), false);
        return;
    }
    if (path.startsWith(cardPrefix)) {
        QString error;
        const std::optional<QString> serial = BoardRequest::SerialOf(path.mid(cardPrefix.size()), &error);
        if (!serial) {
            Refuse(responder, json, language, StatusCode::BadRequest, error);
            return;
        }
        if (!request.query().isEmpty()) {
            Refuse(responder, json, language, StatusCode::BadRequest,
                   QStringLiteral("a card's page takes no parameters"));
            return;
        }
        pending.serial = *serial;
        pending.responder = std::make_unique<QHttpServerResponder>(std::move(responder));
        Ask(std::move(pending), true);
        return;
    }
    Refuse(responder, json, language, StatusCode::NotFound, QStringLiteral("no such page"));
}

// Parks the request before asking, so the answer finds it. Ids only count up, so a late answer
// cannot meet another request's entry.
void BoardServer::Ask(Pending pending, bool card) {
    const quint64 id = m_nextId++;
    // Copied out first: pending is moved into the map below and its fields cannot be relied on
    // after that.
    const RecordPeriod period = pending.period;
    const QString serial = pending.serial;
    m_pending.emplace(id, std::move(pending));
    if (card) {
        m_records->AskCard(id, serial);
    } else {
        m_records->AskOverview(id, period);
    }
}

// The entry leaves the map whether or not its client is still there, so abandoned requests do not
// pile up once answered. On nullopt the caller sends nothing.
std::optional<BoardServer::Pending> BoardServer::Take(quint64 id) {
    auto found = m_pending.find(id);
    if (found == m_pending.end()) {
        return std::nullopt;
    }
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    // A client that went away meanwhile gets nothing.
    if (pending.socket.isNull() || pending.socket->state() != QAbstractSocket::ConnectedState) {
        return std::nullopt;
    }
    return pending;
}

void BoardServer::OverviewAnswered(quint64 id, const OverviewAnswer& answer) {
    const std::optional<Pending> pending = Take(id);
    if (!pending) {
        return;
    }
    if (pending->kind == Kind::Json) {
        SendJson(*pending->responder, StatusCode::Ok, BoardJson::Overview(pending->period, answer));
    } else {
        SendPage(*pending->responder, StatusCode::Ok,
                 BoardPage::Overview(WordsOf(pending->language), pending->period, answer));
    }
}

void BoardServer::CardAnswered(quint64 id, const CardAnswer& answer) {
    const std::optional<Pending> pending = Take(id);
    if (!pending) {
        return;
    }
    // A serial the records do not know is a page that does not exist, unless they cannot be read now.
    const bool unknown = answer.figures && answer.figures->isEmpty();
    // An empty list is a serial that was looked up and not found; no list at all means nothing
    // could be read, and that stays 200.
    const StatusCode status = unknown ? StatusCode::NotFound : StatusCode::Ok;
    if (pending->kind == Kind::Json) {
        SendJson(*pending->responder, status, BoardJson::Card(pending->serial, answer));
    } else {
        SendPage(*pending->responder, status,
                 BoardPage::Card(WordsOf(pending->language), pending->serial, answer));
    }
}

void BoardServer::OpenStream(QHttpServerResponder&& responder) {
    // Streams whose clients went away go first; a board left open on many screens still has a bound.
    std::erase_if(m_streams, [](const Stream& stream) {
        return stream.socket.isNull() || stream.socket->state() != QAbstractSocket::ConnectedState;
    });
    // Counted after the sweep: with 200 live streams the next one gets 503. The responder has not
    // been moved yet, so it can still send that.
    if (m_streams.size() >= MaxStreams) {
        Send(responder, StatusCode::ServiceUnavailable, "text/plain; charset=utf-8", "too many open pages");
        return;
    }
    Stream stream{std::make_unique<QHttpServerResponder>(std::move(responder)), nullptr};
    stream.socket = stream.responder->socket();
    // Stops the connection's request clock, which would otherwise abort the open stream when it
    // ran out.
    RequestBounds::Streaming(stream.socket);
    stream.responder->writeStatusLine(StatusCode::Ok);
    stream.responder->writeHeaders({{"Content-Type", "text/event-stream"},
                                    {"Cache-Control", "no-store"},
                                    {"X-Content-Type-Options", "nosniff"},
                                    {"Content-Security-Policy", Policy}});
    // The client tries again 2 s after a lost stream; it hears the generation it is at.
    stream.responder->writeBody(QByteArrayLiteral("retry: 2000\nevent: records\ndata: ") +
                                m_state.Mark().toLatin1() + "\n\n");
    // The response is left open: its responder stays here for Broadcast to write later events to.
    m_streams.push_back(std::move(stream));
}

// Writes the event as it stands, so the caller supplies the blank line that ends it. erase returns
// the next stream, hence no step forward after dropping one.
void BoardServer::Broadcast(const QByteArray& event) {
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        if (it->socket.isNull() || it->socket->state() != QAbstractSocket::ConnectedState) {
            it = m_streams.erase(it);
            continue;
        }
        it->responder->writeBody(event);
        ++it;
    }
}

// A change is told at once if EventGapMs has passed since the last event, otherwise once at the
// end of the gap. With commits at 0, 100 and 200 ms the first goes out at 0, the second starts a
// 150 ms wait, the third finds it running, and one event at 250 ms carries the newest state.
void BoardServer::StateChanged(const RecordState& state) {
    const bool moved = state.generation != m_state.generation || state.readable != m_state.readable ||
                       state.reason != m_state.reason;
    // Stored even when no event goes out now: Tell reads it when the timer fires, and OpenStream
    // when a page connects.
    m_state = state;
    if (!moved || m_nextEvent.isActive()) {
        return;
    }
    // m_lastEvent is invalid until the first Tell, so the first change goes out without a wait.
    if (m_lastEvent.isValid() && m_lastEvent.elapsed() < EventGapMs) {
        m_nextEvent.start(int(EventGapMs - m_lastEvent.elapsed()));
        return;
    }
    Tell();
}

// Restarting the clock here covers both the immediate and the delayed event. The data is the mark:
// 7, say, or 7-unreadable while the records cannot be read.
void BoardServer::Tell() {
    m_lastEvent.start();
    Broadcast(QByteArrayLiteral("event: records\ndata: ") + m_state.Mark().toLatin1() + "\n\n");
}
