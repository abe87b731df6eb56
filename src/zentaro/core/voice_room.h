#pragma once

// The signed-in user's session in one discussion group's voice room: the room state the
// service reports, join and leave, the heartbeat and its lease, the microphone, the raised
// hand, presenting, the owner's moderation, and one bilingual text for every failure.

#include "zentaro/core/api.h"
#include "zentaro/core/json_body.h"
#include "zentaro/core/livekit_voice_media.h"
#include "zentaro/core/shared_operation.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zentaro {

struct VoiceRoomTimings {
    std::chrono::milliseconds refresh{10'000};
    std::chrono::milliseconds heartbeatLimit{5'000};
    std::chrono::milliseconds lease{35'000};
};

class VoiceRoomController : public QObject {
    Q_OBJECT
public:
    // Made with new and without a parent: after dispose() it ends its leave and deletes itself.
    VoiceRoomController(bool arabic, QString groupId, std::shared_ptr<VoiceMedia> media, SessionRequest request,
                        QString myId, VoiceRoomTimings timings = {});
    ~VoiceRoomController() override;

    QString path() const;
    QList<QJsonObject> members() const;
    std::optional<QJsonObject> me() const;
    bool owner() const;

    const QJsonObject &room() const { return _room; }
    const std::optional<QString> &message() const { return _message; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool joined() const { return _joined; }
    bool leaving() const { return _leaving; }
    bool joining() const { return _joining; }
    bool reconnecting() const { return _reconnecting; }
    bool disposed() const { return _disposed; }
    VoiceMedia &media() const { return *_media; }

    QCoro::Task<void> start();
    QCoro::Task<void> refresh();
    QCoro::Task<void> join();
    // Every caller while a leave runs gets that leave.
    SharedOperation leave(std::optional<QString> message = std::nullopt);
    QCoro::Task<void> hand();
    QCoro::Task<void> microphone();
    QCoro::Task<void> share(std::optional<QString> sourceId);
    QCoro::Task<void> moderate(QString userId, bool allow);
    QCoro::Task<void> end();
    QString describe(const std::exception_ptr &failure) const;

    // Ends the controller: no more notifications; it leaves (posting "/leave" when in the room,
    // its releases within their limits) and then deletes itself. Never delete it after this.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    class _VoiceOperationCancelled : public std::exception {};

    QString t(const QString &english, const QString &arabic) const;
    void _changed();
    void _confirmLease(const QElapsedTimer &stopwatch);
    void _stopLease();
    void _requireSession(int session) const;
    QCoro::Task<QJsonValue> _heartbeat();
    QCoro::Task<void> _finishLeaving(bool wasJoined, std::optional<QString> message);
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<void> action(JsonBody body);
    QCoro::Task<void> _microphoneStep();
    QCoro::Task<void> _shareStep(std::optional<QString> sourceId);
    QCoro::Task<void> _endStep();
    void _mediaChanged();

    SessionRequest _request;
    std::shared_ptr<VoiceMedia> _media;
    QString _groupId;
    QString _myId;
    QString _platform = QStringLiteral("windows");
    bool _arabic;
    QJsonObject _room;
    std::optional<QString> _message;
    bool _loading = true;
    bool _busy = false;
    bool _joined = false;
    bool _disposed = false;
    bool _refreshing = false;
    bool _leaving = false;
    bool _joining = false;
    bool _wasSharing = false;
    bool _reconnecting = false;
    QTimer *_refreshTimer = nullptr;
    QTimer *_leaseTimer = nullptr;
    std::optional<SharedOperation> _leaveOperation;
    int _sessionGeneration = 0;
    int _operationGeneration = 0;
    int _pendingActions = 0;
    VoiceRoomTimings _timings;
    QMetaObject::Connection _mediaListener;
};

} // namespace zentaro
