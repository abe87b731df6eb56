#pragma once

// The deep-link source and the single-instance hand-off. The first instance listens on a local
// socket named after the user and the service's base address; a later start hands its links
// to it and ends. Links are kept until someone listens, so none is lost during start-up.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace platform {

class DeepLinks : public QObject {
    Q_OBJECT

public:
    // The socket's full path for this user and scope (the base address), in the user's own
    // runtime folder.
    static QString serverName(const QString &scope);

    // The "korvane" links among a start's arguments.
    static QList<QUrl> linksIn(const QStringList &arguments);

    // Run by a new start before anything else: when an instance for this scope runs, hands it
    // this start's links and answers true (the start then ends).
    static bool handOff(const QStringList &arguments, const QString &scope, int timeoutMs = 2000);

    // The source of the running instance: keeps the links of its own start and listens for
    // the links of later starts.
    DeepLinks(const QStringList &arguments, const QString &scope, QObject *parent = nullptr);
    ~DeepLinks() override;

    bool listening() const;

    // Delivers every link from now on to `onLink` while `context` lives, beginning with the
    // links that arrived before anyone listened.
    void listen(QObject *context, std::function<void(const QUrl &)> onLink);

Q_SIGNALS:
    // A later start was handed over (the window may want to come to the front).
    void activated();

private:
    void accept();
    void deliver(const QUrl &link);

    QString _name;
    QLocalServer *_server = nullptr;
    QList<QUrl> _kept;
    QPointer<QObject> _context;
    std::function<void(const QUrl &)> _onLink;
};

} // namespace platform
