#pragma once

// The stand-in service: real HTTP on 127.0.0.1, an in-memory demo company, and scripted
// answers for tests (a status, a body, a delay, a dropped connection, lines on the live stream).

#include <QAbstractHttpServer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QTcpSocket;

namespace devservice {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct Request {
    QString method;
    QString path;                     // without the leading slash, still percent-encoded
    QStringList segments;             // decoded path segments
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    QHash<QString, QString> params;   // "{name}" parts of the matched route, decoded

    QByteArray header(const QByteArray &name) const;
    QString bearer() const;           // the token of "Authorization: Bearer …", or empty
    QJsonObject json() const;         // the body as an object, or empty
};

struct Answer {
    int status = 200;
    QJsonValue json = QJsonObject{};
    std::optional<QByteArray> raw;    // bytes sent as they are, in place of json
    HeaderList headers;
    int delayMs = 0;
    bool drop = false;                // close the connection without answering

    static Answer ok(QJsonValue value = QJsonObject{}) { return Answer{200, std::move(value)}; }
    static Answer fail(int status, const QString &error, const QString &reason = {});
};

using Handler = std::function<Answer(Request &)>;

// One person of the demo company. Other modules keep what they add under `extra`.
struct Person {
    QString id;
    QString username;
    QString name;
    QString role = QStringLiteral("employee");   // or "admin"
    QString departmentId;
    QString language = QStringLiteral("en");
    QJsonObject extra;
};

struct Company {
    QString id = QStringLiteral("a1b2c3d4e5f60718");
    QString name = QStringLiteral("Demo Company");
    QString joinCode = QStringLiteral("482913");
};

class DevService : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit DevService(QObject *parent = nullptr);
    ~DevService() override;

    // Listens on 127.0.0.1 only; port 0 takes a free one. Returns the port, or 0 on failure.
    quint16 start(quint16 port = 0);
    QString baseAddress() const;

    // The routes: "{name}" matches one path segment.
    void route(const QString &method, const QString &pattern, Handler handler);

    // The next `times` requests that match get this answer in place of the route's.
    void script(const QString &method, const QString &pattern, Answer answer, int times = 1);
    void clearScripts();

    // What reached the service, oldest first.
    const QList<Request> &received() const { return _received; }
    QList<Request> receivedFor(const QString &method, const QString &path) const;
    void clearReceived() { _received.clear(); }

    // The live stream.
    int openStreams() const;
    void poke();                                  // "data: {}" on every open stream
    void pokeStatus(int status);                  // a "status" line on every open stream
    void sendOnStreams(const QByteArray &bytes);  // raw bytes on every open stream
    void endStreams();                            // the server ends every open stream

    // The demo data and its sessions.
    Company company;
    QList<Person> people;
    QString password;                             // one password for the demo people
    QJsonArray departments;                       // the answer of GET "departments"
    const Person *personByToken(const QString &token) const;
    const Person *personByUsername(const QString &username) const;
    QString issueToken(const QString &personId);
    bool revokeToken(const QString &token);
    // Ends every session of the person but `except`; returns how many ended.
    int revokeTokensOf(const QString &personId, const QString &except = {});
    const Person *signedIn(const Request &request) const;   // the person of the bearer token
    QJsonObject userRecord(const Person &person) const;

Q_SIGNALS:
    void requestReceived(const QString &method, const QString &path);
    void streamOpened();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route {
        QString method;
        QStringList pattern;
        Handler handler;
    };
    struct Script {
        QString method;
        QStringList pattern;
        Answer answer;
        int times;
    };

    static bool matches(const QStringList &pattern, const QStringList &segments, QHash<QString, QString> *params);
    void respond(QTcpSocket *socket, const Answer &answer);
    void openStream(QTcpSocket *socket);

    QList<Route> _routes;
    QList<Script> _scripts;
    QList<Request> _received;
    QList<QPointer<QTcpSocket>> _streams;
    QHash<QString, QString> _tokens;   // token -> person id
    quint16 _port = 0;
};

// Each area of the service lives in a file of its own and adds its routes at start-up:
//   static const bool added = devservice::addModule([](DevService &s) { s.route(...); });
using Module = void (*)(DevService &service);
bool addModule(Module module);

} // namespace devservice
