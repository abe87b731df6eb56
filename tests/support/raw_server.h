/*
 * Collects what each client sends and hands the socket to the test's handler once the blank line
 * that ends a request head is in. The handler writes the answer itself, byte for byte, and may
 * keep the connection open.
 */
#pragma once

// A bare TCP server on 127.0.0.1 for tests where the exact bytes of an answer matter.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <QTcpServer>
#include <QTcpSocket>

namespace testing {

class RawServer : public QObject {
public:
    RawServer() {
        // Port 0 lets the system pick a free one, so tests do not collide; base() reports it.
        if (!_server.listen(QHostAddress::LocalHost, 0)) qFatal("raw server could not listen on loopback");
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                _connections.append(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A head may arrive in pieces, so they are joined before looking for its end.
                    // Later bytes are still stored but do not call the handler again.
                    _requests[socket] += socket->readAll();
                    if (_requests[socket].contains("\r\n\r\n") && !_answered.contains(socket)) {
                        _answered.insert(socket);
                        if (_onRequest) _onRequest(socket);
                    }
                });
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    int connections() const { return int(_connections.size()); }
    QTcpSocket *last() const { return _connections.isEmpty() ? nullptr : _connections.last().data(); }
    QByteArray requestOf(QTcpSocket *socket) const { return _requests.value(socket); }

    // Called once per connection when its request head has arrived.
    void onRequest(std::function<void(QTcpSocket *)> handler) { _onRequest = std::move(handler); }

    static QByteArray streamHead() {
        // No length is given, so the body lasts until the connection closes.
        return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    }

private:
    QTcpServer _server;
    QList<QPointer<QTcpSocket>> _connections;
    QHash<QTcpSocket *, QByteArray> _requests;
    QSet<QTcpSocket *> _answered;
    std::function<void(QTcpSocket *)> _onRequest;
};

} // namespace testing
