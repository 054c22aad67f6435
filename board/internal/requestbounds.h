#pragma once

#include <QTcpServer>

class QTcpSocket;

// The board's listening socket, with what no request may exceed: the HTTP server reads whatever a
// client sends, so each connection is watched here before it gets there. A request (headers, and a body
// no endpoint takes) may be RequestBytes long and must be answered within RequestMs of its first byte,
// and an idle connection is closed after as long; at most Connections at once. An event stream is
// exempt from the time bound once it has been answered.
class RequestBounds : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 RequestBytes = 16 * 1024;
    static constexpr int RequestMs = 10000;
    static constexpr int Connections = 256;

    explicit RequestBounds(QObject* parent = nullptr);

    // A request on socket has been answered: the next one gets its own bounds.
    static void Answered(QTcpSocket* socket);
    // socket now carries an event stream: it stays open as long as the client keeps it.
    static void Streaming(QTcpSocket* socket);
    // The client asked for the connection to end with this answer (Connection: close).
    static void CloseAfterAnswer(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int m_open = 0;
};
