/*
 * Carries links from a later start of the program to the running one over a local socket, and
 * delivers them to a single listener. A start first tries handOff; if no server answers, it
 * constructs the object, which keeps its own links and opens the server. An incoming connection is
 * collected in a buffer and parsed when it disconnects, after which its links pass through
 * deliver. That method calls the listener, or keeps the link for the next listen when there is
 * none.
 */
#include "platform/deep_links.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <optional>

#include <unistd.h>

namespace platform {

namespace {

const QString kScheme = QStringLiteral("korvane");
// A hand-off is a few links; anything longer is not one of ours.
constexpr qint64 kMessageLimit = 64 * 1024;
constexpr int kLinkLimit = 4096;
constexpr int kReadLimitMs = 5000;

std::optional<QUrl> asLink(const QString &text) {
    if (text.size() > kLinkLimit) return std::nullopt;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != kScheme) return std::nullopt;
    return url;
}

} // namespace

QString DeepLinks::serverName(const QString &scope) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    // The user id is part of the digest, so that two users get different names even in a shared
    // temporary folder; hashing also gives a fixed length whatever the scope.
    const QString owner = QString::number(::getuid()) + u'\n' + scope;
    const QByteArray digest = QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(folder).filePath(QStringLiteral("korvane-") + QString::fromLatin1(digest));
}

QList<QUrl> DeepLinks::linksIn(const QStringList &arguments) {
    QList<QUrl> links;
    for (const QString &argument : arguments)
        if (auto link = asLink(argument)) links.append(*link);
    return links;
}

bool DeepLinks::handOff(const QStringList &arguments, const QString &scope, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName(scope));
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message;
    // One link per line, then a blank line: two links end in a double newline, and a start without
    // links sends a lone newline.
    for (const QUrl &link : linksIn(arguments)) message += link.toEncoded() + '\n';
    message += '\n';
    socket.write(message);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

DeepLinks::DeepLinks(const QStringList &arguments, const QString &scope, QObject *parent)
    : QObject(parent), _name(serverName(scope)), _kept(linksIn(arguments)) {
    _server = new QLocalServer(this);
    // Only this user may hand links over.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_name) && _server->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket left behind by an instance that ended without closing it: nobody answers.
        QLocalSocket probe;
        // If the probe connects, another instance is serving the name, so its socket stays and
        // listening() is false here.
        probe.connectToServer(_name);
        if (!probe.waitForConnected(200)) {
            QLocalServer::removeServer(_name);
            _server->listen(_name);
        }
    }
    connect(_server, &QLocalServer::newConnection, this, &DeepLinks::accept);
}

DeepLinks::~DeepLinks() = default;

bool DeepLinks::listening() const { return _server->isListening(); }

void DeepLinks::listen(QObject *context, std::function<void(const QUrl &)> onLink) {
    _context = context;
    _onLink = std::move(onLink);
    // Kept links come from the event loop, as later ones do, never inside this call.
    QTimer::singleShot(0, this, [this] {
        // Emptied before the loop, because deliver appends to _kept again if the context has gone.
        const QList<QUrl> kept = std::exchange(_kept, {});
        for (const QUrl &link : kept) deliver(link);
    });
}

void DeepLinks::deliver(const QUrl &link) {
    if (_onLink && _context) _onLink(link);
    else _kept.append(link);
}

void DeepLinks::accept() {
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        // The message of one later start, bounded in size and in time.
        auto buffer = std::make_shared<QByteArray>();
        // Shared by pointer because take is copied into both slots below, and the copies must see
        // the same state.
        auto oversized = std::make_shared<bool>(false);
        auto *limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, &QLocalSocket::abort);
        limit->start(kReadLimitMs);
        auto take = [socket, buffer, oversized] {
            if (*oversized) return;
            buffer->append(socket->readAll());
            // Exactly 65536 bytes still pass. The flag is set before abort, so that the
            // disconnected slot ignores the message.
            if (buffer->size() > kMessageLimit) {
                *oversized = true;
                buffer->clear();
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, take] {
            take();
            // A blank line ends the message.
            if (buffer->endsWith("\n\n") || *buffer == "\n") socket->disconnectFromServer();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, oversized, take] {
            // Collects bytes that were still unread when the connection closed.
            take();
            if (!*oversized) {
                for (const QByteArray &line : buffer->split('\n'))
                    if (auto link = asLink(QString::fromUtf8(line))) deliver(*link);
                // Emitted even when the message held no link, so a plain later start is noticed
                // too.
                Q_EMIT activated();
            }
            // Deferred because the socket is still emitting this signal; its timer, a child, goes
            // with it.
            socket->deleteLater();
        });
    }
}

} // namespace platform
