/*
 * Limits how many connections are open, how long each may go without a finished answer, and how
 * many bytes a request may bring. incomingConnection hangs a Budget on each socket it admits, and
 * the three static calls find it again from the socket. The clock starts with the connection and
 * again after each answer, so an idle connection is aborted too.
 */
#include "requestbounds.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// What each connection carries beside it; a child of its socket, so it goes with it.
class Budget : public QObject {
public:
    explicit Budget(QTcpSocket* socket) : QObject(socket), m_socket(socket) {
        setObjectName(QStringLiteral("budget"));
        m_timer.setSingleShot(true);
        m_timer.setInterval(RequestBounds::RequestMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_socket->abort(); });
        m_timer.start();
        // Before the HTTP server's own connection: this sees the bytes before they are read.
        connect(socket, &QTcpSocket::readyRead, this, &Budget::Arrived);
    }
    // A kept connection starts its next request with a fresh count and clock.
    void Answered() {
        if (m_close) {
            m_socket->disconnectFromHost(); // after what is written has gone
            return;
        }
        m_bytes = 0;
        if (!m_streaming) {
            m_timer.start();
        }
    }
    void Streaming() {
        m_streaming = true;
        m_timer.stop();
    }
    void CloseAfterAnswer() { m_close = true; }

private:
    void Arrived() {
        // Relies on the HTTP server emptying the socket after each readyRead: bytes left unread
        // would be counted again.
        m_bytes += m_socket->bytesAvailable();
        if (m_bytes <= RequestBounds::RequestBytes) {
            return;
        }
        // Read away here so the server never parses it; the client hears why.
        (void)m_socket->readAll();
        // Content-Length is the exact length of the text, so the two change together.
        m_socket->write(
            "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Connection: close\r\nContent-Length: 38\r\n\r\nthe request is longer than 16384 bytes");
        m_socket->disconnectFromHost();
        disconnect(m_socket, &QTcpSocket::readyRead, this, &Budget::Arrived);
    }

    QTcpSocket* m_socket;
    QTimer m_timer;
    qint64 m_bytes = 0;
    bool m_streaming = false;
    bool m_close = false;
};

// Budget has no Q_OBJECT, so findChild cannot tell its type; the name alone selects it.
Budget* BudgetOf(QTcpSocket* socket) {
    return socket != nullptr
               ? socket->findChild<Budget*>(QStringLiteral("budget"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

} // namespace

RequestBounds::RequestBounds(QObject* parent) : QTcpServer(parent) {}

void RequestBounds::Answered(QTcpSocket* socket) {
    if (Budget* budget = BudgetOf(socket)) {
        budget->Answered();
    }
}

void RequestBounds::Streaming(QTcpSocket* socket) {
    if (Budget* budget = BudgetOf(socket)) {
        budget->Streaming();
    }
}

void RequestBounds::CloseAfterAnswer(QTcpSocket* socket) {
    if (Budget* budget = BudgetOf(socket)) {
        budget->CloseAfterAnswer();
    }
}

void RequestBounds::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The socket holds the descriptor by now, so abort closes the connection.
    if (m_open >= Connections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_open;
    // Connected only for admitted sockets, so each decrement has its increment.
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    // Before addPendingConnection, as slots run in the order they were connected.
    new Budget(socket);
    addPendingConnection(socket);
}
