/*
 * Sends JSON requests to one service under a bearer token and keeps a single live event connection
 * for that token. Request, login, logout and the session-bound calls all end in _request(), which
 * sends, waits for the head and then the body, and turns failures into exceptions. The token is
 * the shared state: _setToken() replaces it, closes the live stream that belonged to it and then
 * signals the change, and a 401 from a request or from the stream clears it if it is still the
 * current one. The code is coroutines on the event loop, so anything may have changed after a
 * wait; QPointers, token comparisons and generation counters are checked again before a result is
 * used.
 */
#include "zentaro/core/api.h"

#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/company_links.h"
#include "zentaro/core/live_lines.h"
#include "zentaro/core/reply_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

#ifndef KORVANE_API_BASE
#define KORVANE_API_BASE "http://127.0.0.1:8787"
#endif

namespace zentaro {

using namespace std::chrono_literals;

QString defaultBaseAddress() { return QStringLiteral(KORVANE_API_BASE); }

QString pathSegment(const QString &id) {
    // QUrl decodes "%2E" back to "." and then resolves dot segments, so an id made of dots alone
    // would walk up the path: such an id goes out with its percent signs encoded once more and
    // names nothing on the service.
    if (!id.isEmpty() && id.count(u'.') == id.size()) return QStringLiteral("%252E").repeated(id.size());
    // A slash inside an id becomes %2F, so "a/b" stays one segment as "a%2Fb". The encoded form is
    // plain ASCII, so the Latin-1 conversion loses nothing. An empty id gives an empty segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

namespace {

const QByteArray kAnnouncementsHeader = QByteArrayLiteral("X-Korvane-Announcements");
const QByteArray kInbox = QByteArrayLiteral("inbox");

// Cookies are never kept: a shared computer must not carry one user's cookies into the next
// session.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

// Deletes a reply from the event loop when the exchange that owns it ends.
struct ReplyCleanup {
    // A reference to the caller's pointer, so the guard can be set up before the request is sent
    // and still sees the reply assigned later. If the reply is already gone, the pointer is null
    // and nothing is deleted.
    QPointer<QNetworkReply> &reply;
    ~ReplyCleanup() {
        if (reply) reply->deleteLater();
    }
};

// A request body that can be read once and never rewound.
class OneShotBody : public QIODevice {
public:
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so _position is
    // exactly what has been handed out and bytesAvailable() needs no correction.
    explicit OneShotBody(QByteArray bytes) : _bytes(std::move(bytes)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool atEnd() const override { return _position >= _bytes.size(); }
    qint64 bytesAvailable() const override { return _bytes.size() - _position; }

protected:
    qint64 readData(char *data, qint64 max) override {
        // On a sequential device 0 means that no data is there yet, while -1 means the end. An
        // empty body therefore answers -1 to its first read.
        if (atEnd()) return -1;
        const qint64 n = std::min<qint64>(max, _bytes.size() - _position);
        std::memcpy(data, _bytes.constData() + _position, size_t(n));
        _position += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _bytes;
    qint64 _position = 0;
};

// Failures below the protocol: the reply ended without an answer we can read.
bool isTransportFailure(QNetworkReply *reply) {
    // Without a status code no HTTP answer arrived at all. Answers such as 404 or 500 also set an
    // error on the reply, but with codes from 201 up, so they are not transport failures and their
    // bodies are still read.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return true;
    const int e = reply->error();
    // 1..199: connection, TLS and proxy errors; 399: a broken answer.
    return (e > 0 && e < 200) || e == QNetworkReply::ProtocolFailure;
}

QString decodeUtf8(const QByteArray &bytes) {
    // Stateless makes a character cut off at the end of the bytes an error instead of a remainder
    // kept for a next call. The conversion happens when the result becomes a QString, so
    // hasError() must be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw FormatError(QStringLiteral("Malformed UTF-8"));
    return text;
}

// Any JSON value, scalars included.
QJsonValue decodeJson(const QString &text) {
    QJsonParseError error{};
    // QJsonDocument takes only an array or an object at the top, so the text is wrapped: 3 becomes
    // [3] and comes back as 3. The size check refuses what the wrapping would let through: an
    // empty text gives [] with no element, and 1,2 gives two.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw FormatError(QStringLiteral("Invalid JSON"));
    return doc.array().at(0);
}

QNetworkRequest makeRequest(const QUrl &url, const std::optional<QString> &token) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader(kAnnouncementsHeader, kInbox);
    if (token) request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8());
    return request;
}

// Qt opens at most six connections to one host and queues further requests of the client
// until one comes free.
constexpr int kConnectionsPerHost = 6;

// Counts the client's other unfinished replies, which Qt keeps as its direct children. With five
// others this request gets the sixth connection and the answer is false; with six it may have to
// queue. The count does not look at the host, because a client here talks to one service.
bool mayWaitForAFreeConnection(QNetworkReply *reply) {
    if (!reply || !reply->manager()) return false;
    int busy = 0;
    for (QNetworkReply *other : reply->manager()->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
        if (other != reply && !other->isFinished()) ++busy;
    return busy >= kConnectionsPerHost;
}

// Waits until the answer's head has arrived: at most `connect` until the request is out on an
// open connection, and at most `head` in all. A request that may wait in the client's queue for
// a free connection is not connecting then, so only `head` runs for it. Throws TimeoutError
// (the reply is aborted).
QCoro::Task<void> awaitHead(QNetworkReply *reply, std::chrono::milliseconds connect, std::chrono::milliseconds head) {
    QPointer<QNetworkReply> guard(reply);
    QElapsedTimer clock;
    clock.start();
    // Decided once, before waiting, since it selects both the limit of the first wait and the text
    // of the timeout.
    const bool queued = mayWaitForAFreeConnection(reply);
    ReplyEvent event = co_await nextReplyEvent(reply, ReplyEvent::Sent | ReplyEvent::Head | ReplyEvent::Finished,
                                               queued ? head : std::min(connect, head));
    if (event == ReplyEvent::Timeout) {
        if (guard) guard->abort();
        throw TimeoutError(queued ? QStringLiteral("No answer from the service") : QStringLiteral("Connection timed out"));
    }
    // Head or Finished ends the wait here. Finished includes failed replies, so the caller still
    // has to check for a transport failure. After Sent, the time already used counts: with limits
    // of 10 s and 90 s and a request sent after 4 s, 86 s remain for the head.
    if (event == ReplyEvent::Sent) {
        const auto left = std::max(0ms, head - std::chrono::milliseconds(clock.elapsed()));
        event = co_await nextReplyEvent(guard, ReplyEvent::Head | ReplyEvent::Finished, left);
        if (event == ReplyEvent::Timeout) {
            if (guard) guard->abort();
            throw TimeoutError(QStringLiteral("No answer from the service"));
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Live events: one connection for one token, shared by all of its listeners.

class LiveEvents : public std::enable_shared_from_this<LiveEvents> {
public:
    using ClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;

    // Building the object opens no connection; the first listener does. isCurrent tells whether
    // the token is still the owner's, and expire asks the owner to drop it. The object must be
    // held by a shared_ptr, because an attempt calls shared_from_this().
    LiveEvents(QString base, QString token, ClientFactory factory, std::function<bool()> isCurrent,
               std::function<void()> expire, ApiTimings timings)
        : _base(std::move(base)), _token(std::move(token)), _factory(std::move(factory)),
          _isCurrent(std::move(isCurrent)), _expire(std::move(expire)), _timings(timings) {}

    ~LiveEvents() { dropClient(); }

    bool closed() const { return _closed; }
    const QString &token() const { return _token; }

    int addListener(QObject *context, LiveStream::Handlers handlers) {
        const int id = ++_nextListener;
        _listeners.insert(id, Listener{QPointer<QObject>(context), std::move(handlers)});
        // The listener is stored before this test because connectAttempt() gives up when there are
        // none. Later listeners join the running connection, or the pending retry, without
        // disturbing its back-off.
        if (_listeners.size() == 1) {
            _backoff = 1;
            connectAttempt();
        }
        return id;
    }

    void removeListener(int id) {
        // An unknown id is normal: close() empties the table, and subscriptions destroyed
        // afterwards still come here. When the last listener leaves, the connection and any
        // pending retry are stopped.
        if (!_listeners.remove(id)) return;
        if (_listeners.isEmpty()) stopTransport();
    }

    void close() {
        if (_closed) return;
        // Set before anything else so that a running attempt finds itself outdated. The listeners
        // are moved out of the table before their callbacks run, because a callback may destroy
        // its own subscription and so reach removeListener().
        _closed = true;
        stopTransport();
        const auto listeners = _listeners;
        _listeners.clear();
        for (const Listener &l : listeners)
            if (l.context && l.handlers.onDone) l.handlers.onDone();
    }

private:
    struct Listener {
        QPointer<QObject> context;
        LiveStream::Handlers handlers;
    };

    // A listener whose context has died still counts until its subscription is destroyed; it is
    // merely no longer called.
    bool hasListener() const { return !_listeners.isEmpty(); }

    // Tells attempt number g whether it may go on. If attempt 3 is waiting when the last listener
    // leaves, the generation becomes 4, and a new listener starts attempt 5; attempt 3 then wakes,
    // sees the difference and ends without touching the newer connection.
    bool current(qint64 g) const { return !_closed && hasListener() && g == _generation && _isCurrent(); }

    void stopTransport() {
        // Raised before the client is dropped: aborting a reply finishes it and can wake the
        // attempt waiting on it, which must already see that it is outdated.
        ++_generation;
        if (_timer) {
            _timer->stop();
            _timer.release()->deleteLater();
        }
        dropClient();
    }

    void dropClient() {
        if (!_client) return;
        // Taken out of _client before the aborts, so a nested call made while a reply finishes
        // finds nothing left to drop. Deletion is left to the event loop because this can run
        // inside a signal of one of these replies.
        QNetworkAccessManager *client = _client.release();
        for (QNetworkReply *reply : client->findChildren<QNetworkReply *>()) reply->abort();
        client->deleteLater();
    }

    template <typename Fn>
    void forEachListener(Fn fn) {
        // Listeners may cancel themselves or others from their callbacks.
        const auto ids = _listeners.keys();
        // The ids are a snapshot, so a listener added by a callback does not get the event in
        // progress, and one removed by a callback is skipped by the lookup. The handlers are
        // copied so that a callback removing its own entry does not destroy the function it is
        // running in.
        for (int id : ids) {
            auto it = _listeners.find(id);
            if (it == _listeners.end() || !it->context) continue;
            const LiveStream::Handlers handlers = it->handlers;
            fn(handlers);
        }
    }

    void emitEvent() {
        forEachListener([](const LiveStream::Handlers &h) {
            if (h.onEvent) h.onEvent();
        });
    }

    void emitError(const LiveError &error) {
        forEachListener([&error](const LiveStream::Handlers &h) {
            if (h.onError) h.onError(error);
        });
    }

    QCoro::Task<void> connectAttempt();
    void handleLine(const QString &line, qint64 g, bool &stop);
    void scheduleReconnect();

    QString _base;
    QString _token;
    ClientFactory _factory;
    std::function<bool()> _isCurrent;
    std::function<void()> _expire;
    ApiTimings _timings;

    QHash<int, Listener> _listeners;
    int _nextListener = 0;
    std::unique_ptr<QNetworkAccessManager> _client;
    std::unique_ptr<QTimer> _timer;
    // Number of the latest attempt, also raised when the transport stops; current() compares
    // against it.
    qint64 _generation = 0;
    // Wait before the next retry, in back-off units. It runs 1, 2, 4, 8, 15 and stays at 15 until
    // an event arrives or a first listener starts afresh.
    int _backoff = 1;
    int _retryHint = 0;
    bool _closed = false;

    // The body of the running attempt, split into lines.
    LiveLineReader _lines;
};

QCoro::Task<void> LiveEvents::connectAttempt() {
    auto self = shared_from_this();   // the attempt keeps the object alive until it ends
    if (_closed || !hasListener() || !_isCurrent()) co_return;

    const qint64 g = ++_generation;
    dropClient();
    _client = _factory();
    QNetworkAccessManager *client = _client.get();
    // However the attempt ends, its client is force-closed if it is still the kept one.
    struct CloseClient {
        // A plain pointer is enough: self is declared earlier and so destroyed later than this
        // guard. Comparing the clients keeps an outdated attempt from closing the connection of
        // its successor.
        LiveEvents *events;
        QNetworkAccessManager *client;
        ~CloseClient() {
            if (events->_client.get() == client) events->dropClient();
        }
    } closeClient{this, client};
    // The hint belongs to one attempt. A wait asked for by an earlier 429 must not lengthen the
    // pause after a failure of another kind.
    _retryHint = 0;
    _lines.reset();

    std::optional<LiveError> failure;
    try {
        QNetworkRequest request{QUrl(_base + QStringLiteral("/events"))};
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + _token.toUtf8());
        request.setRawHeader(kAnnouncementsHeader, kInbox);
        QPointer<QNetworkReply> reply = client->get(request);

        co_await awaitHead(reply, _timings.connect, _timings.liveHead);
        // A stopped or replaced attempt ends quietly here. Its reply was aborted on purpose and
        // would otherwise look like a network failure.
        if (!current(g) || !reply) co_return;

        if (isTransportFailure(reply) && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            throw NetworkError(reply->errorString());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            if (status == 429) {
                bool ok = false;
                const QByteArray text = reply->rawHeader(QByteArrayLiteral("retry-after")).trimmed();
                // "7" gives 7, "120" is cut to 60 and "-5" becomes 0. A date is not a number and
                // gives 0, which leaves the wait to the back-off alone. Twenty nines overflow the
                // conversion, but being all digits they count as 60.
                qint64 hint = text.toLongLong(&ok);
                // A whole number too large to read saturates.
                if (!ok && !text.isEmpty() &&
                    std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    hint = 60;
                    ok = true;
                }
                _retryHint = ok ? int(std::clamp<qint64>(hint, 0, 60)) : 0;
            }
            throw ApiFailure(status, QStringLiteral("Live connection unavailable"));
        }

        bool stop = false;
        while (!stop) {
            // Waiting data is read before the end is tested, so lines that arrive together with
            // the end of the reply are not lost.
            if (reply && reply->bytesAvailable() > 0) {
                _lines.feed(reply->readAll(), [&](const QString &line) {
                    handleLine(line, g, stop);
                    // False tells the reader to stop, so lines behind the one that outdated this
                    // attempt are not delivered.
                    return !stop;
                });
                continue;
            }
            if (!reply || reply->isFinished()) break;
            // The silence limit starts anew with each wait. It bounds the gap between two
            // arrivals, not the life of the connection.
            const ReplyEvent event =
                co_await nextReplyEvent(reply, ReplyEvent::Data | ReplyEvent::Finished, _timings.liveSilence);
            if (!current(g)) co_return;
            if (event == ReplyEvent::Timeout) throw TimeoutError(QStringLiteral("Live connection went silent"));
        }
        if (stop || !current(g)) co_return;
        // A stream that broke off is reported as an error and its unfinished line is dropped. A
        // clean end reports nothing, and the connection is simply opened again.
        if (reply && isTransportFailure(reply)) throw NetworkError(reply->errorString());
        // The server ended the stream: a last line without its terminator still counts.
        if (const std::optional<QString> last = _lines.finish()) {
            handleLine(*last, g, stop);
            if (stop || !current(g)) co_return;
        }
    } catch (const ApiFailure &f) {
        failure = LiveError{f, f.message};
    } catch (const PlatformError &e) {
        failure = LiveError{std::nullopt, e.text};
    } catch (const std::exception &e) {
        failure = LiveError{std::nullopt, QString::fromUtf8(e.what())};
    }

    if (failure) {
        // Listeners hear the error before close() tells them that the stream is done. A 401 also
        // gives up the token; a 403 ends this stream but keeps the token, and a later watch() then
        // builds a new stream. Other failures, including those without a status, lead to a retry.
        if (current(g)) emitError(*failure);
        if (failure->status() == 401) {
            _expire();
            close();
        } else if (failure->status() == 403) {
            close();
        }
    }
    // dropClient() leaves the generation alone. stopTransport() would raise it, and the check
    // below would then refuse the retry. After close() that same check prevents one.
    if (_client.get() == client) dropClient();
    if (current(g)) scheduleReconnect();
    Q_UNUSED(closeClient);
}

void LiveEvents::handleLine(const QString &line, qint64 g, bool &stop) {
    if (!current(g)) {
        stop = true;
        return;
    }
    static const QString prefix = QStringLiteral("data: ");
    // Other lines, such as the blank ones between events, are no event for the listeners, but
    // their arrival still ends the silence wait.
    if (!line.startsWith(prefix)) return;
    // Text that is not JSON throws out of the reading loop, so one malformed line ends the
    // connection and leads to a reported error and a retry.
    const QJsonValue decoded = decodeJson(line.mid(prefix.size()));
    if (decoded.isObject()) {
        const QJsonValue status = decoded.toObject().value(QStringLiteral("status"));
        // A status inside the stream is a failure sent after the 200 head. {"status":401} throws
        // and is then treated like an HTTP 401, while {"status":null} passes as an ordinary event.
        if (!status.isNull() && !status.isUndefined()) {
            if (!status.isDouble()) throw TypeError(QStringLiteral("Live status is not a number"));
            const double d = status.toDouble();
            // Converting a double outside the range of int is undefined in C++, so the value
            // saturates first. A fraction is cut off: 401.7 becomes 401.
            const int code = d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? int(-2147483647 - 1) : int(d);
            throw ApiFailure(code, QStringLiteral("Session expired"));
        }
    }
    // Reset by an event and not by a mere connection, so a service that accepts and hangs up at
    // once still meets growing waits.
    _backoff = 1;
    emitEvent();
    // A callback may have cancelled the last subscription or changed the token.
    if (!current(g)) stop = true;
}

void LiveEvents::scheduleReconnect() {
    // The longer wait wins: with a back-off of 4 and a hint of 30 the retry comes after 30 units,
    // and the back-off still moves on to 8.
    const int seconds = std::max(_backoff, _retryHint);
    _backoff = std::clamp(_backoff * 2, 1, 15);
    if (_timer) _timer.release()->deleteLater();
    _timer = std::make_unique<QTimer>();
    _timer->setSingleShot(true);
    // A pending retry does not keep the object alive. If the owner lets go first, the timeout
    // finds nothing to do.
    std::weak_ptr<LiveEvents> weak = weak_from_this();
    QObject::connect(_timer.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock()) {
            if (self->_timer) self->_timer.release()->deleteLater();
            self->connectAttempt();
        }
    });
    _timer->start(_timings.backoffUnit * seconds);
}

// ---------------------------------------------------------------------------------------------

LiveSubscription::~LiveSubscription() {
    // The stream may be gone before its subscription. Id 0, used for an empty stream, is never
    // given to a listener, as those start at 1.
    if (auto source = _source.lock()) source->removeListener(_id);
}

std::unique_ptr<LiveSubscription> LiveStream::listen(QObject *context, Handlers handlers) const {
    auto source = _source.lock();
    if (!source || source->closed()) {
        // An empty stream: it ends at once, from the event loop.
        QPointer<QObject> guard(context);
        // Separates a null context from one destroyed in the meantime: with null the end is still
        // reported, through the application object, and with a destroyed context it is not.
        const bool bound = context != nullptr;
        auto done = handlers.onDone;
        QTimer::singleShot(0, bound ? context : qApp, [guard, bound, done] {
            if ((guard || !bound) && done) done();
        });
        return std::unique_ptr<LiveSubscription>(new LiveSubscription({}, 0));
    }
    const int id = source->addListener(context, std::move(handlers));
    return std::unique_ptr<LiveSubscription>(new LiveSubscription(source, id));
}

// ---------------------------------------------------------------------------------------------

Api::Api(QString baseAddress, QObject *parent) : QObject(parent), _base(std::move(baseAddress)) {
    while (_base.endsWith(u'/')) _base.chop(1);
    _describeDevice = []() -> QCoro::Task<JsonBody> { co_return JsonBody{{"platform", "windows"}, {"name", "windows"}}; };
}

Api::~Api() {
    // Releasing the pointer would not be enough, because a running attempt holds the object as
    // well. Closing stops the connection and tells the listeners that the stream is done.
    if (_live) _live->close();
}

std::unique_ptr<QNetworkAccessManager> Api::newClient() {
    auto client = std::make_unique<QNetworkAccessManager>();
    client->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    client->setCookieJar(new NoCookies(client.get()));
    // The coroutines read status and body after the reply has finished, so Qt must not delete it
    // at that point. ReplyCleanup, or the end of the client, does it.
    client->setAutoDeleteReplies(false);
    return client;
}

QNetworkAccessManager *Api::client() {
    if (!_client) _client = newClient();
    return _client.get();
}

void Api::_setToken(std::optional<QString> token) {
    // An equal token changes nothing: the live stream stays open and no signal goes out.
    if (token == _token) return;
    // The old stream is forgotten before the token changes and closed after, so a listener
    // that watches again from its end-of-stream callback gets the new token's stream.
    auto live = std::exchange(_live, nullptr);
    _token = std::move(token);
    if (live) live->close();
    Q_EMIT tokenChanged();
}

QCoro::Task<QJsonValue> Api::request(QString method, QString path, std::optional<JsonBody> body) {
    co_return co_await _request(_token, std::move(method), std::move(path), std::move(body));
}

QCoro::Task<QJsonValue> Api::_request(std::optional<QString> token, QString method, QString path,
                                      std::optional<JsonBody> body) {
    // The Api can be destroyed during a wait, so after the first one members are reached through
    // this pointer. The token is a parameter because logout and an overtaken sign-in must send one
    // that is no longer current.
    QPointer<Api> self(this);
    // The path comes without a leading slash and the base has lost its trailing ones, so exactly
    // one slash joins them.
    QNetworkRequest request = makeRequest(QUrl(_base + u'/' + path), token);
    QPointer<QNetworkReply> reply;
    ReplyCleanup cleanup{reply};
    const QByteArray verb = method.toLatin1();
    const bool hasBody = body.has_value();
    const QByteArray bytes = hasBody ? body->toJson() : QByteArray();
    body.reset();
    if (verb == "POST" || verb == "PATCH") {
        // Qt sends a request again, once, when the connection drops before the answer. A POST
        // or PATCH must reach the service at most once, so its body is a stream that cannot be
        // rewound: the second send fails and the caller sees a network error.
        request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
        // By default Qt first copies a sequential body into a buffer, which it could send again.
        // Turning that off requires the content length to be set beforehand.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *upload = new OneShotBody(bytes);
        reply = client()->sendCustomRequest(request, verb, upload);
        // The body is read while the request is being sent, so it lives as long as the reply.
        upload->setParent(reply);
    } else if (hasBody) {
        reply = client()->sendCustomRequest(request, verb, bytes);
    } else {
        reply = client()->sendCustomRequest(request, verb);
    }
    const ApiTimings timings = _timings;

    co_await awaitHead(reply, timings.connect, timings.answerHead);
    // Reading the body has no time limit.
    co_await nextReplyEvent(reply, unsigned(ReplyEvent::Finished));
    // Destroying the Api destroys its client and with it the reply; the waiting caller then gets
    // this error.
    if (!reply) throw NetworkError(QStringLiteral("Request canceled"));
    if (isTransportFailure(reply)) throw NetworkError(reply->errorString());

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<QJsonValue> decoded;
    std::exception_ptr decodeFailure;
    try {
        decoded = decodeJson(decodeUtf8(reply->readAll()));
    } catch (...) {
        // The failure is kept until the status is known: a 401 must sign out even when its body is
        // unreadable. An empty body is no JSON value either, so it fails with any other status.
        decodeFailure = std::current_exception();
    }

    if (status == 401) {
        // A 401 for a token that has since been replaced leaves the newer one alone.
        if (self && self->_token == token) self->_setToken(std::nullopt);
        // Whatever the body, the caller gets an ApiFailure, so the screen signs out.
        if (decoded && decoded->isObject() && decoded->toObject().value(QStringLiteral("error")).isString())
            throw ApiFailure(401, decoded->toObject().value(QStringLiteral("error")).toString(), decoded->toObject());
        throw ApiFailure(401, QStringLiteral("Session expired"));
    }
    if (decodeFailure) std::rethrow_exception(decodeFailure);
    if (status < 400) co_return *decoded;
    const QJsonObject answer = decoded->toObject();
    // A 404 with {"error":"x"} becomes an ApiFailure with that text, one with {} a TypeError. A
    // 500 with an HTML page has already left above as a FormatError.
    if (!decoded->isObject() || !answer.value(QStringLiteral("error")).isString())
        throw TypeError(QStringLiteral("Failure answer without an error text"));
    throw ApiFailure(status, answer.value(QStringLiteral("error")).toString(), answer);
}

QCoro::Task<QJsonObject> Api::login(QString companyId, QString username, QString password, bool shared,
                                    QString mfaCode) {
    QPointer<Api> self(this);
    // A later login() or clear() raises the counter, which marks this sign-in as overtaken once
    // its answer arrives.
    const qint64 generation = ++_signInGeneration;
    const JsonBody device = co_await _describeDevice();
    if (!self) throw ApiFailure(401, QStringLiteral("Sign-in canceled"));

    std::optional<JsonBody> body = JsonBody{
        {"company_id", companyId}, {"username", username}, {"password", password},
        {"shared", shared},        {"device", device},     {"remember", false},
    };
    if (!mfaCode.isEmpty()) body->insert("mfa_code", mfaCode);

    const QJsonValue answerValue = co_await request(QStringLiteral("POST"), QStringLiteral("login"), std::move(body));
    body.reset();
    const QJsonObject answer = answerValue.toObject();
    const QJsonValue tokenValue = answer.value(QStringLiteral("token"));

    if (!self || self->_signInGeneration != generation) {
        // Overtaken: the received token never becomes current; end that session.
        if (self && tokenValue.isString())
            co_await self->_request(tokenValue.toString(), QStringLiteral("POST"), QStringLiteral("logout"), std::nullopt);
        throw ApiFailure(401, QStringLiteral("Sign-in canceled"));
    }
    if (!tokenValue.isString()) throw TypeError(QStringLiteral("Sign-in answer without a token"));
    // Both parts of the answer are checked before the token is stored, so a malformed answer
    // leaves the present session as it was.
    if (!answer.value(QStringLiteral("user")).isObject()) throw TypeError(QStringLiteral("Sign-in answer without a user"));
    _setToken(tokenValue.toString());
    const QJsonObject user = answer.value(QStringLiteral("user")).toObject();
    const QJsonValue company = user.value(QStringLiteral("company_id"));
    // The service's company id wins over the one typed in. It becomes part of the names under
    // which drafts are stored.
    _companyId = company.isString() ? company.toString() : companyId;
    co_return user;
}

QCoro::Task<void> Api::logout() {
    const std::optional<QString> old = _token;
    // Signs out locally first, so this takes effect even when the service cannot be reached. The
    // old token was copied beforehand because the request still needs it.
    clear();
    if (old) co_await _request(old, QStringLiteral("POST"), QStringLiteral("logout"), std::nullopt);
}

void Api::clear() {
    ++_signInGeneration;
    _setToken(std::nullopt);
}

QCoro::Task<QJsonValue> Api::sessionCall(QPointer<Api> api, std::optional<QString> captured, QString method,
                                         QString path, std::optional<JsonBody> body) {
    if (!api || !captured || api->_token != captured) throw ApiFailure(401, QStringLiteral("Session changed"));
    QJsonValue answer = co_await api->_request(captured, std::move(method), std::move(path), std::move(body));
    // Checked again after the wait, so an answer fetched for a former session is not handed to the
    // screens of the next one.
    if (!api || api->_token != captured) throw ApiFailure(401, QStringLiteral("Session changed"));
    co_return answer;
}

SessionRequest Api::sessionRequests() {
    // The coroutine gets its arguments by value: the function object may be gone before it ends.
    QPointer<Api> api(this);
    const std::optional<QString> captured = _token;
    return [api, captured](const QString &method, const QString &path, std::optional<JsonBody> body) {
        return sessionCall(api, captured, method, path, std::move(body));
    };
}

QString Api::draftsStorageName(const QString &userId) const {
    // The JSON array keeps the parts apart whatever characters they contain, which a plain
    // separator could not. A change to the parts or their order gives other names, under which
    // existing drafts are not found.
    const QJsonArray name{QStringLiteral("drafts-v1"), _base, _companyId.value_or(QString()), userId};
    return QString::fromUtf8(QJsonDocument(name).toJson(QJsonDocument::Compact));
}

ChatDrafts &Api::draftsFor(const QString &userId) {
    const QString name = draftsStorageName(userId);
    auto it = _drafts.find(name);
    // One object per name, so repeated calls share it. The table holds pointers, so a returned
    // reference stays valid when the table grows.
    if (it == _drafts.end()) it = _drafts.insert(name, new ChatDrafts(SecureDraftStore{}, name, this));
    return **it;
}

CompanySelection &Api::companySelection() {
    if (!_companySelection) _companySelection = std::make_unique<CompanySelection>(SecureDraftStore{}, _base);
    return *_companySelection;
}

LiveStream Api::watch() {
    if (!_token) return LiveStream({});
    // A closed stream cannot be revived, and a stream keeps its token for life, so either case
    // needs a new one. The timings are copied in, so later changes to them reach only the next
    // stream.
    if (!_live || _live->closed() || _live->token() != *_token) {
        QPointer<Api> self(this);
        const QString token = *_token;
        _live = std::make_shared<LiveEvents>(
            _base, token, &Api::newClient,
            [self, token] { return self && self->_token == token; },
            [self, token] {
                if (self && self->_token == token) self->_setToken(std::nullopt);
            },
            _timings);
    }
    return LiveStream(_live);
}

} // namespace zentaro
