/*
 * Answers HTTP requests on the loopback address from data held in memory. A request is copied,
 * recorded and announced, then offered to the scripted answers, the live stream at "events" and
 * the registered routes, in that order; what is chosen is written to the socket by hand as an
 * HTTP/1.1 response. Modules must be registered before a service is constructed, because the
 * constructor runs the list once to collect their routes. Sessions are a map from token to person
 * id, which route handlers consult to find out who is asking.
 */
#include "devservice/devservice.h"

#include <algorithm>

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace devservice {

namespace {

// Routes and scripts compare methods as text. A method outside this list becomes "OTHER", so it
// matches only what was registered under that word.
QString methodText(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

// A status outside the list still gets a well-formed first line: 418 gives "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Empty parts are dropped here and in handleRequest() alike, so a leading, trailing or doubled
// slash makes no difference to matching.
QStringList splitPattern(const QString &pattern) { return pattern.split(u'/', Qt::SkipEmptyParts); }

// The list is built on the first call, so other files can add modules during static initialisation
// whatever order those files are initialised in.
QList<Module> &modules() {
    static QList<Module> list;
    return list;
}

} // namespace

QByteArray Request::header(const QByteArray &name) const {
    // HTTP header names ignore case, and the first of several headers with the same name wins.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

QString Request::bearer() const {
    const QByteArray value = header("Authorization");
    // The scheme must be spelled exactly so, with one space; the token is what follows those 7
    // characters. Another scheme reads as no token at all.
    if (!value.startsWith("Bearer ")) return {};
    return QString::fromUtf8(value.mid(7));
}

// A malformed body and a JSON array both give an empty object, so handlers meet missing fields and
// not a parse error.
QJsonObject Request::json() const { return QJsonDocument::fromJson(body).object(); }

// The returned value lets the initialiser of a namespace-level constant make this call.
bool addModule(Module module) {
    modules().append(module);
    return true;
}

Answer Answer::fail(int status, const QString &error, const QString &reason) {
    QJsonObject body{{QStringLiteral("error"), error}};
    if (!reason.isEmpty()) body.insert(QStringLiteral("reason"), reason);
    return Answer{status, body};
}

DevService::DevService(QObject *parent) : QAbstractHttpServer(parent) {
    password = QString::fromUtf8(qgetenv("KORVANE_DEV_PASSWORD"));
    // An unset variable and an empty one are treated alike.
    if (password.isEmpty()) password = QStringLiteral("korvane-demo");
    people = {
        Person{QStringLiteral("u-sara"), QStringLiteral("sara"), QStringLiteral("Sara Haddad"),
               QStringLiteral("employee"), QStringLiteral("d-eng")},
        Person{QStringLiteral("u-omar"), QStringLiteral("omar"), QStringLiteral("Omar Nasser"),
               QStringLiteral("employee"), QStringLiteral("d-eng"), QStringLiteral("ar")},
        Person{QStringLiteral("u-lina"), QStringLiteral("lina"), QStringLiteral("Lina Farouk"),
               QStringLiteral("employee"), QStringLiteral("d-sales")},
        Person{QStringLiteral("u-admin"), QStringLiteral("admin"), QStringLiteral("Company Administrator"),
               QStringLiteral("admin"), QString()},
    };
    // Modules run last, so the password and the people are already in place when they add routes
    // or data.
    for (Module module : modules()) module(*this);
}

DevService::~DevService() = default;

quint16 DevService::start(quint16 port) {
    _port = listen(QHostAddress::LocalHost, port);
    return _port;
}

// Only useful after start() has succeeded; until then the port is 0.
QString DevService::baseAddress() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

void DevService::route(const QString &method, const QString &pattern, Handler handler) {
    _routes.append(Route{method, splitPattern(pattern), std::move(handler)});
}

// Scripts for the same request are used up in the order they were added. The count is lowered
// after an answer is given, so even a `times` of 0 answers once.
void DevService::script(const QString &method, const QString &pattern, Answer answer, int times) {
    _scripts.append(Script{method, splitPattern(pattern), std::move(answer), times});
}

void DevService::clearScripts() { _scripts.clear(); }

// The path is compared in its received form, still percent-encoded and without the leading slash,
// so a space must be given as "%20".
QList<Request> DevService::receivedFor(const QString &method, const QString &path) const {
    QList<Request> out;
    for (const Request &r : _received)
        if (r.method == method && r.path == path) out.append(r);
    return out;
}

// Pattern "messages/{peer}" against "messages/u-lina" yields peer = "u-lina", while
// "messages/u-lina/read" fails on length. `params` is written only on a full match, so a failed
// attempt leaves it as it was.
bool DevService::matches(const QStringList &pattern, const QStringList &segments, QHash<QString, QString> *params) {
    if (pattern.size() != segments.size()) return false;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QString &p = pattern.at(i);
        if (p.startsWith(u'{') && p.endsWith(u'}')) {
            found.insert(p.mid(1, p.size() - 2), segments.at(i));
        } else if (p != segments.at(i)) {
            return false;
        }
    }
    if (params) *params = found;
    return true;
}

bool DevService::handleRequest(const QHttpServerRequest &incoming, QTcpSocket *socket) {
    Request request;
    request.method = methodText(incoming.method());
    const QUrl url = incoming.url();
    request.path = url.path(QUrl::FullyEncoded).mid(1);
    // Splitting comes before decoding, so an encoded slash stays inside its segment: "files/a%2Fb"
    // gives "files" and "a/b".
    for (const QString &s : request.path.split(u'/', Qt::SkipEmptyParts))
        request.segments.append(QUrl::fromPercentEncoding(s.toUtf8()));
    request.query = incoming.query();
    request.headers = incoming.headers();
    request.body = incoming.body();
    // Recording happens before any matching, so requests that end in 401, 404 or a dropped
    // connection are listed too. The recorded copy has no `params`.
    _received.append(request);
    Q_EMIT requestReceived(request.method, request.path);

    // Scripts come first, so a test can replace any answer, including that of the live stream.
    for (qsizetype i = 0; i < _scripts.size(); ++i) {
        Script &s = _scripts[i];
        if (s.method == request.method && matches(s.pattern, request.segments, nullptr)) {
            // The answer is copied because removeAt() below destroys the script that `s` refers
            // to.
            const Answer answer = s.answer;
            if (--s.times <= 0) _scripts.removeAt(i);
            respond(socket, answer);
            return true;
        }
    }

    // The stream is no ordinary route, because a handler returns one finished Answer while this
    // socket has to stay open.
    if (request.method == u"GET" && request.path == u"events") {
        if (!signedIn(request)) {
            respond(socket, Answer::fail(401, QStringLiteral("Session expired")));
        } else {
            openStream(socket);
        }
        return true;
    }

    // The route with the most literal segments wins ("pins/announcement/{id}" over
    // "pins/{kind}/{id}"), whatever order the modules added them in; ties go to the first.
    const Route *best = nullptr;
    // Starting below zero lets a pattern made only of placeholders, with 0 literal segments, still
    // be chosen.
    qsizetype bestLiterals = -1;
    for (const Route &r : std::as_const(_routes)) {
        if (r.method != request.method || !matches(r.pattern, request.segments, nullptr)) continue;
        const qsizetype literals =
            std::count_if(r.pattern.begin(), r.pattern.end(), [](const QString &part) { return !part.startsWith(u'{'); });
        if (literals > bestLiterals) {
            best = &r;
            bestLiterals = literals;
        }
    }
    // The second match fills the parameters for the winner alone. `best` points into _routes, so a
    // handler must not add routes while it runs.
    if (best && matches(best->pattern, request.segments, &request.params)) {
        respond(socket, best->handler(request));
        return true;
    }
    respond(socket, Answer::fail(404, QStringLiteral("Not found")));
    return true;
}

void DevService::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
    respond(socket, Answer::fail(404, QStringLiteral("Not found")));
}

void DevService::respond(QTcpSocket *socket, const Answer &answer) {
    // The pointer clears itself when the socket is deleted, so a delayed answer to a client that
    // has gone does nothing.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, answer] {
        if (!guard) return;
        if (answer.drop) {
            guard->abort();
            return;
        }
        // Raw bytes win over JSON. A QJsonDocument holds only an object or an array, so any other
        // value is wrapped in an array and the brackets are cut off: true becomes "[true]", then
        // "true".
        const QByteArray body =
            answer.raw ? *answer.raw
                       : (answer.json.isObject() ? QJsonDocument(answer.json.toObject()).toJson(QJsonDocument::Compact)
                          : answer.json.isArray() ? QJsonDocument(answer.json.toArray()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(QJsonArray{answer.json})
                                                        .toJson(QJsonDocument::Compact)
                                                        .mid(1)
                                                        .chopped(1));
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
        // A handler's own Content-Type, in any letter case, replaces the default, so the header is
        // not sent twice.
        bool hasType = false;
        for (const auto &h : answer.headers) {
            head += h.first + ": " + h.second + "\r\n";
            if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0) hasType = true;
        }
        if (!hasType) head += "Content-Type: application/json; charset=utf-8\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        guard->write(head + body);
    };
    // With `this` as context, a pending answer is dropped when the service is destroyed. Without a
    // delay the answer is written before the caller goes on.
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, this, send);
    else
        send();
}

void DevService::openStream(QTcpSocket *socket) {
    // There is no Content-Length, so the client reads events until the connection closes.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                  "Connection: close\r\n\r\n");
    // A comment line right away, so the head reaches the client before any event.
    socket->write(": connected\n\n");
    // The socket is listed before the signal goes out, so a listener that pokes at once already
    // reaches it.
    _streams.append(QPointer<QTcpSocket>(socket));
    Q_EMIT streamOpened();
}

// Closed sockets stay listed until the next send, so the state is checked here and the list size
// is not used.
int DevService::openStreams() const {
    int n = 0;
    for (const auto &s : _streams)
        if (s && s->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

void DevService::sendOnStreams(const QByteArray &bytes) {
    // Clearing out dead sockets first is what allows the loop below to use each pointer unchecked.
    _streams.removeIf([](const QPointer<QTcpSocket> &s) { return !s || s->state() != QAbstractSocket::ConnectedState; });
    for (const auto &s : std::as_const(_streams)) s->write(bytes);
}

// The blank line at the end completes the event; without it the client would keep waiting.
void DevService::poke() { sendOnStreams("data: {}\n\n"); }

void DevService::pokeStatus(int status) { sendOnStreams("data: {\"status\":" + QByteArray::number(status) + "}\n\n"); }

void DevService::endStreams() {
    for (const auto &s : std::as_const(_streams))
        if (s) s->disconnectFromHost();
    _streams.clear();
}

// The result points into `people`, so it must not be kept across a change to that list. It is null
// for an unknown token and for one whose person is no longer listed.
const Person *DevService::personByToken(const QString &token) const {
    const auto it = _tokens.constFind(token);
    if (it == _tokens.constEnd()) return nullptr;
    for (const Person &p : people)
        if (p.id == *it) return &p;
    return nullptr;
}

const Person *DevService::personByUsername(const QString &username) const {
    for (const Person &p : people)
        if (p.username.compare(username, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

QString DevService::issueToken(const QString &personId) {
    // 24 bytes are filled as six 32-bit numbers and encode to 32 characters. A size that is not a
    // multiple of 4 would leave its last bytes unset.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QString token = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    _tokens.insert(token, personId);
    return token;
}

bool DevService::revokeToken(const QString &token) {
    return _tokens.remove(token) > 0;
}

int DevService::revokeTokensOf(const QString &personId, const QString &except) {
    int ended = 0;
    // erase() already returns the next entry, so the iterator moves on by itself only when an
    // entry is kept. The default empty `except` equals no issued token, so every session of the
    // person ends.
    for (auto it = _tokens.begin(); it != _tokens.end();) {
        if (*it == personId && it.key() != except) {
            it = _tokens.erase(it);
            ++ended;
        } else {
            ++it;
        }
    }
    return ended;
}

const Person *DevService::signedIn(const Request &request) const {
    const QString token = request.bearer();
    return token.isEmpty() ? nullptr : personByToken(token);
}

QJsonObject DevService::userRecord(const Person &p) const {
    QJsonObject user{
        {QStringLiteral("id"), p.id},
        {QStringLiteral("username"), p.username},
        {QStringLiteral("name"), p.name},
        {QStringLiteral("role"), p.role},
        {QStringLiteral("company_id"), company.id},
        {QStringLiteral("company_code"), company.id},
        {QStringLiteral("company_name"), company.name},
        {QStringLiteral("language"), p.language},
    };
    if (!p.departmentId.isEmpty()) user.insert(QStringLiteral("department_id"), p.departmentId);
    // Extras go in last, so a module's key replaces a standard field of the same name.
    for (auto it = p.extra.begin(); it != p.extra.end(); ++it) user.insert(it.key(), it.value());
    return user;
}

} // namespace devservice
