#pragma once

#include "zentaro/core/errors.h"
#include "zentaro/core/json_body.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace zentaro {

class ChatDrafts;
class CompanySelection;
class LiveEvents;

// A request function bound to the token that was current when it was made; fails with 401
// "Session changed" once that token is gone.
using SessionRequest =
    std::function<QCoro::Task<QJsonValue>(const QString &method, const QString &path,
                                               std::optional<JsonBody> body)>;

// The service's base address, a build-time setting.
QString defaultBaseAddress();

// One id as one percent-encoded path segment: "groups/" + pathSegment(id) + "/files".
QString pathSegment(const QString &id);

// Limits on waiting. The product uses the defaults; tests shorten them through the Api.
struct ApiTimings {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds answerHead{90'000};
    std::chrono::milliseconds liveHead{15'000};
    std::chrono::milliseconds liveSilence{35'000};
    std::chrono::milliseconds backoffUnit{1'000};   // one "second" of the live back-off
};

// A failure reported on the live stream: an ApiFailure, or a platform error's text.
struct LiveError {
    std::optional<ApiFailure> failure;
    QString text;
    int status() const { return failure ? failure->status : 0; }
};

// One listener of a live stream; destroying it cancels the subscription.
class LiveSubscription {
public:
    ~LiveSubscription();
    LiveSubscription(const LiveSubscription &) = delete;
    LiveSubscription &operator=(const LiveSubscription &) = delete;

private:
    friend class LiveStream;
    LiveSubscription(std::weak_ptr<LiveEvents> source, int id) : _source(std::move(source)), _id(id) {}
    std::weak_ptr<LiveEvents> _source;
    int _id;
};

// A broadcast stream of void events. Callbacks run only while `context` is alive.
class LiveStream {
public:
    struct Handlers {
        std::function<void()> onEvent;
        std::function<void(const LiveError &)> onError;
        std::function<void()> onDone;
    };

    std::unique_ptr<LiveSubscription> listen(QObject *context, Handlers handlers) const;

private:
    friend class Api;
    explicit LiveStream(std::weak_ptr<LiveEvents> source) : _source(std::move(source)) {}
    std::weak_ptr<LiveEvents> _source;   // empty: the stream ends at once on listening
};

class Api : public QObject {
    Q_OBJECT

public:
    using DeviceDescription = std::function<QCoro::Task<JsonBody>()>;

    explicit Api(QString baseAddress = defaultBaseAddress(), QObject *parent = nullptr);
    ~Api() override;

    QString baseAddress() const { return _base; }
    std::optional<QString> token() const { return _token; }
    std::optional<QString> companyId() const { return _companyId; }

    QCoro::Task<QJsonValue> request(QString method, QString path, std::optional<JsonBody> body = std::nullopt);
    QCoro::Task<QJsonObject> login(QString companyId, QString username, QString password, bool shared,
                                   QString mfaCode);
    QCoro::Task<void> logout();
    void clear();
    SessionRequest sessionRequests();
    ChatDrafts &draftsFor(const QString &userId);
    // The remembered company of this base address, made on first use.
    CompanySelection &companySelection();
    LiveStream watch();

    // The JSON text that names a user's drafts in the store.
    QString draftsStorageName(const QString &userId) const;

    void setDeviceDescription(DeviceDescription describe) { _describeDevice = std::move(describe); }
    void setTimingsForTesting(const ApiTimings &timings) { _timings = timings; }
    const ApiTimings &timings() const { return _timings; }

    // A new HTTP client: TLS verified against the system's trust store, redirects only to the
    // same origin, no cookies kept.
    static std::unique_ptr<QNetworkAccessManager> newClient();

Q_SIGNALS:
    // The token was set, replaced or dropped.
    void tokenChanged();

private:
    QCoro::Task<QJsonValue> _request(std::optional<QString> token, QString method, QString path,
                                     std::optional<JsonBody> body);
    void _setToken(std::optional<QString> token);
    static QCoro::Task<QJsonValue> sessionCall(QPointer<Api> api, std::optional<QString> captured, QString method,
                                               QString path,
                                     std::optional<JsonBody> body);
    QNetworkAccessManager *client();

    std::unique_ptr<QNetworkAccessManager> _client;
    QString _base;
    std::optional<QString> _token;
    std::shared_ptr<LiveEvents> _live;
    DeviceDescription _describeDevice;
    std::optional<QString> _companyId;
    qint64 _signInGeneration = 0;
    QHash<QString, ChatDrafts *> _drafts;
    std::unique_ptr<CompanySelection> _companySelection;
    ApiTimings _timings;
};

} // namespace zentaro
