#include "zentaro/core/voice_room.h"

#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

namespace zentaro {

namespace {

// Every body this session sends, in one place, keys in the order the service lists them.
JsonBody joinBody(const QString &platform) { return JsonBody{{"platform", platform}}; }
JsonBody handBody(bool raised) { return JsonBody{{"action", "hand"}, {"raised", raised}}; }
JsonBody presentBody(bool enabled) { return JsonBody{{"action", "present"}, {"enabled", enabled}}; }
JsonBody moderateBody(bool allow, const QString &userId) {
    return JsonBody{{"action", allow ? "allow_microphone" : "mute"}, {"user_id", userId}};
}
JsonBody endBody() { return JsonBody{{"action", "end"}}; }

QJsonObject recordOf(const QJsonValue &answer) {
    if (!answer.isObject()) throw TypeError(QStringLiteral("The voice room answer is not an object"));
    return answer.toObject();
}

// Temporary heartbeat failures: a gateway without a reason, a time-out, a network failure.
bool temporary(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &api) {
        return !api.body.contains(QStringLiteral("reason")) &&
               (api.status == 502 || api.status == 503 || api.status == 504);
    } catch (const TimeoutError &) {
        return true;
    } catch (const NetworkError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

VoiceRoomController::VoiceRoomController(bool arabic, QString groupId, std::shared_ptr<VoiceMedia> media,
                                         SessionRequest request, QString myId, VoiceRoomTimings timings)
    : _request(std::move(request)), _media(std::move(media)), _groupId(std::move(groupId)), _myId(std::move(myId)),
      _arabic(arabic), _timings(timings) {
    _mediaListener = QObject::connect(_media.get(), &VoiceMedia::changed, this, [this] { _mediaChanged(); });
}

VoiceRoomController::~VoiceRoomController() { QObject::disconnect(_mediaListener); }

QString VoiceRoomController::t(const QString &english, const QString &arabic) const {
    return zentaro::t(_arabic, english, arabic);
}

QString VoiceRoomController::path() const { return QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/voice"); }

QList<QJsonObject> VoiceRoomController::members() const { return json::objects(_room, "members"); }

std::optional<QJsonObject> VoiceRoomController::me() const {
    for (const QJsonObject &member : members())
        if (json::hasText(member, "user_id") && json::text(member, "user_id") == _myId) return member;
    return std::nullopt;
}

bool VoiceRoomController::owner() const {
    return json::hasText(_room, "owner_id") && json::text(_room, "owner_id") == _myId;
}

void VoiceRoomController::_changed() {
    if (!_disposed) Q_EMIT changed();
}

QCoro::Task<void> VoiceRoomController::start() {
    QPointer<VoiceRoomController> self(this);
    co_await refresh();
    if (!self || _disposed || _refreshTimer) co_return;
    _refreshTimer = new QTimer(this);
    QObject::connect(_refreshTimer, &QTimer::timeout, this, [this] { refresh(); });
    _refreshTimer->start(_timings.refresh);
}

QCoro::Task<QJsonValue> VoiceRoomController::_heartbeat() {
    // The call is abandoned after its limit; a late answer is dropped.
    auto answer = std::make_shared<std::optional<QJsonValue>>();
    auto call = [](SessionRequest request, QString path,
                   std::shared_ptr<std::optional<QJsonValue>> answer) -> QCoro::Task<void> {
        *answer = co_await request(QStringLiteral("POST"), path, std::nullopt);
    };
    SharedOperation beat = SharedOperation::start(call(_request, path() + QStringLiteral("/heartbeat"), answer));
    co_await within(beat, _timings.heartbeatLimit);
    co_return answer->value_or(QJsonValue());
}

QCoro::Task<void> VoiceRoomController::refresh() {
    if (_disposed || _refreshing || _leaving || _busy) co_return;
    QPointer<VoiceRoomController> self(this);
    auto media = _media;
    // 1
    _refreshing = true;
    const int session = _sessionGeneration;
    const bool wasJoined = _joined;
    QElapsedTimer stopwatch;
    stopwatch.start();
    auto stale = [&] { return !self || _disposed || _leaving || _sessionGeneration != session; };
    auto stop = [&] { return stale() || !_joined; };

    // 2
    std::exception_ptr failure;
    QJsonValue answer;
    bool callFailed = false;
    try {
        if (!wasJoined) answer = co_await _request(QStringLiteral("GET"), path(), std::nullopt);
        else answer = co_await _heartbeat();
    } catch (...) {
        failure = std::current_exception();
        callFailed = true;
    }
    if (!self) co_return;

    bool done = false;
    if (callFailed) {
        // 3
        if (stale()) {
            done = true;
        } else if (wasJoined && _joined && temporary(failure)) {
            _reconnecting = true;
            _message = t(QStringLiteral("Connection interrupted. Trying to reconnect…"),
                         QStringLiteral("الاتصال متقطع. نحاول استعادته…"));
            done = true;
        }
    } else if (stale()) {
        // 4
        done = true;
    } else {
        try {
            // 5
            _room = recordOf(answer);
            if (wasJoined) {
                // 6
                const auto mine = me();
                if (!json::isTrue(_room, "available") || !json::isTrue(_room, "active") || !mine) {
                    SharedOperation leaving = leave(t(QStringLiteral("The session has ended."),
                                                      QStringLiteral("انتهت الجلسة الصوتية.")));
                    co_await leaving;
                } else {
                    // 7
                    if (!stop() && json::isNumber(*mine, "mic_allowed", 0) && media->microphoneOn())
                        co_await media->microphone(false);
                    if (!stop() && json::optionalText(_room, "presenter_id") != _myId && media->sharing())
                        co_await media->share(std::nullopt);
                    if (!stop()) {
                        if (media->connected()) {
                            _confirmLease(stopwatch);
                            if (_reconnecting) _message.reset();
                            _reconnecting = false;
                        } else {
                            SharedOperation leaving = leave(t(QStringLiteral("Connection ended. Rejoin when ready."),
                                                              QStringLiteral("انتهى الاتصال. تقدر تنضم مجددًا.")));
                            co_await leaving;
                        }
                    }
                }
            }
            done = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) co_return;

    // 8
    if (!done && !stale()) {
        if (_joined) {
            SharedOperation leaving = leave(describe(failure));
            co_await leaving;
            if (!self) co_return;
        } else {
            _message = describe(failure);
        }
    }
    // 9
    _refreshing = false;
    _loading = false;
    _changed();
}

void VoiceRoomController::_confirmLease(const QElapsedTimer &stopwatch) {
    _stopLease();
    const qint64 remaining = std::max<qint64>(0, qint64(_timings.lease.count()) - stopwatch.elapsed());
    _leaseTimer = new QTimer(this);
    _leaseTimer->setSingleShot(true);
    QObject::connect(_leaseTimer, &QTimer::timeout, this, [this] {
        if (!_joined || _disposed) return;
        leave(t(QStringLiteral("Connection could not be restored. Rejoin when ready."),
                QStringLiteral("تعذر استعادة الاتصال. تقدر تنضم مجددًا.")));
    });
    _leaseTimer->start(int(remaining));
}

void VoiceRoomController::_stopLease() {
    if (!_leaseTimer) return;
    _leaseTimer->stop();
    _leaseTimer->deleteLater();
    _leaseTimer = nullptr;
}

QCoro::Task<void> VoiceRoomController::join() {
    if (_disposed || _busy || _joined || _leaving || _joining || _pendingActions != 0 || _media->connected() ||
        !json::isTrue(_room, "available"))
        co_return;
    QPointer<VoiceRoomController> self(this);
    auto media = _media;
    auto request = _request;
    const QString base = path();
    // 1
    const int session = ++_sessionGeneration;
    const int operation = ++_operationGeneration;
    _joining = true;
    _busy = true;
    _message.reset();
    _changed();
    QElapsedTimer stopwatch;
    stopwatch.start();
    auto superseded = [&] { return !self || _disposed || _sessionGeneration != session; };

    bool accepted = false;
    bool finished = false;
    std::exception_ptr failure;
    try {
        // 2
        const QJsonValue answer = co_await request(QStringLiteral("POST"), base + QStringLiteral("/join"),
                                                   joinBody(_platform));
        accepted = true;
        if (superseded()) {
            // 3
            co_await request(QStringLiteral("POST"), base + QStringLiteral("/leave"), std::nullopt);
            finished = true;
        } else {
            // 4
            const QJsonObject joined = recordOf(answer);
            if (!json::hasText(joined, "identity") || !json::hasText(joined, "url") || !json::hasText(joined, "token") ||
                !joined.value(QStringLiteral("room")).isObject())
                throw TypeError(QStringLiteral("The join answer is incomplete"));
            _room = json::object(joined, "room");
            const QString url = json::text(joined, "url");
            const QString token = json::text(joined, "token");
            // 5
            co_await media->connect(url, token);
            if (superseded()) {
                SharedOperation closing = media->disconnect();
                co_await closing;
                co_await request(QStringLiteral("POST"), base + QStringLiteral("/leave"), std::nullopt);
                finished = true;
            } else if (!media->connected()) {
                // 6
                throw VoiceMediaFailure(voicetexts::disconnected);
            } else {
                _joined = true;
                _reconnecting = false;
                _confirmLease(stopwatch);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !finished) {
        // 7
        try {
            SharedOperation closing = media->disconnect();
            co_await closing;
        } catch (...) {
        }
        if (accepted) {
            try {
                co_await request(QStringLiteral("POST"), base + QStringLiteral("/leave"), std::nullopt);
            } catch (...) {
            }
        }
        if (!superseded()) _message = describe(failure);
    }
    // 8
    if (!self) co_return;
    _joining = false;
    if (_operationGeneration == operation) _busy = false;
    _changed();
}

SharedOperation VoiceRoomController::leave(std::optional<QString> message) {
    if (_leaveOperation) return *_leaveOperation;
    _leaving = true;
    ++_sessionGeneration;
    ++_operationGeneration;
    _busy = false;
    _stopLease();
    _reconnecting = false;
    const bool wasJoined = std::exchange(_joined, false);
    SharedOperation leaving;
    _leaveOperation = leaving;
    leaving.run(_finishLeaving(wasJoined, std::move(message)));
    return leaving;
}

QCoro::Task<void> VoiceRoomController::_finishLeaving(bool wasJoined, std::optional<QString> message) {
    QPointer<VoiceRoomController> self(this);
    auto media = _media;
    auto request = _request;
    const QString base = path();
    // 1
    std::exception_ptr failure;
    try {
        SharedOperation closing = media->disconnect();
        co_await closing;
    } catch (...) {
        failure = std::current_exception();
    }
    // 2
    if (wasJoined) {
        try {
            co_await request(QStringLiteral("POST"), base + QStringLiteral("/leave"), std::nullopt);
        } catch (...) {
        }
    }
    if (!self) co_return;
    // 3
    _leaving = false;
    _leaveOperation.reset();
    // 4, 5
    if (failure && media->connected()) message = describe(failure);
    _message = message;
    _changed();
    // A disposed controller lives on only for its leave.
    if (_disposed) deleteLater();
}

QCoro::Task<void> VoiceRoomController::run(std::function<QCoro::Task<void>()> operation) {
    if (_busy || !_joined || _disposed || _leaving) co_return;
    QPointer<VoiceRoomController> self(this);
    const int generation = ++_operationGeneration;
    _busy = true;
    _message.reset();
    _changed();
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure && _joined && !_disposed && _operationGeneration == generation) _message = describe(failure);
    if (_operationGeneration == generation) {
        _busy = false;
        if (_joined && !_disposed && !_media->connected() && !_leaveOperation) {
            SharedOperation leaving = leave(t(QStringLiteral("Connection ended. Rejoin when ready."),
                                              QStringLiteral("انتهى الاتصال. تقدر تنضم مجددًا.")));
            co_await leaving;
            if (!self) co_return;
        }
    }
    _changed();
}

void VoiceRoomController::_requireSession(int session) const {
    if (_disposed || _leaving || !_joined || _sessionGeneration != session) throw _VoiceOperationCancelled();
}

QCoro::Task<void> VoiceRoomController::action(JsonBody body) {
    QPointer<VoiceRoomController> self(this);
    const int session = _sessionGeneration;
    _requireSession(session);
    ++_pendingActions;
    std::exception_ptr failure;
    QJsonValue answer;
    try {
        answer = co_await _request(QStringLiteral("POST"), path() + QStringLiteral("/action"), body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        throw _VoiceOperationCancelled();
    }
    if (!failure) {
        try {
            _requireSession(session);
            _room = recordOf(answer);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    --_pendingActions;
    _changed();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> VoiceRoomController::hand() {
    const auto mine = me();
    const bool raised = !(mine && json::isNumber(*mine, "hand_raised", 1));
    co_await run([this, raised] { return action(handBody(raised)); });
}

QCoro::Task<void> VoiceRoomController::microphone() {
    co_await run([this] { return _microphoneStep(); });
}

QCoro::Task<void> VoiceRoomController::_microphoneStep() {
    const auto mine = me();
    if (mine && json::isNumber(*mine, "mic_allowed", 0) && !_media->microphoneOn()) {
        _message = t(QStringLiteral("The host muted your microphone. Raise your hand to ask to speak."),
                     QStringLiteral("المشرف كتم مايكك. ارفع يدك لطلب التحدث."));
        co_return;
    }
    auto media = _media;
    co_await media->microphone(!media->microphoneOn());
}

QCoro::Task<void> VoiceRoomController::share(std::optional<QString> sourceId) {
    // Named first: a lambda made inside a co_await expression is destroyed twice by GCC 12, and
    // a text it holds would be released once too often.
    std::function<QCoro::Task<void>()> step = [this, sourceId] { return _shareStep(sourceId); };
    co_await run(std::move(step));
}

QCoro::Task<void> VoiceRoomController::_shareStep(std::optional<QString> sourceId) {
    QPointer<VoiceRoomController> self(this);
    auto media = _media;
    const int session = _sessionGeneration;
    auto check = [&] {
        if (!self) throw _VoiceOperationCancelled();
        _requireSession(session);
    };
    if (!sourceId) {
        co_await media->share(std::nullopt);
        check();
        co_await action(presentBody(false));
        co_return;
    }
    co_await action(presentBody(true));
    check();
    std::exception_ptr failure;
    try {
        co_await media->share(sourceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (!self || _disposed || _leaving || !_joined || _sessionGeneration != session) std::rethrow_exception(failure);
    // The service made us the presenter: undo that before the failure reaches the page.
    co_await media->share(std::nullopt);
    check();
    try {
        co_await action(presentBody(false));
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> VoiceRoomController::moderate(QString userId, bool allow) {
    // Named first, as in share.
    std::function<QCoro::Task<void>()> step = [this, userId, allow] { return action(moderateBody(allow, userId)); };
    co_await run(std::move(step));
}

QCoro::Task<void> VoiceRoomController::end() {
    co_await run([this] { return _endStep(); });
}

QCoro::Task<void> VoiceRoomController::_endStep() {
    QPointer<VoiceRoomController> self(this);
    // Answers of a refresh or join still in flight drop themselves.
    ++_sessionGeneration;
    co_await action(endBody());
    if (!self) co_return;
    SharedOperation leaving = leave(t(QStringLiteral("You ended the session."), QStringLiteral("أنهيت الجلسة الصوتية.")));
    co_await leaving;
}

void VoiceRoomController::_mediaChanged() {
    if (_disposed) return;
    const bool sharingNow = _media->sharing();
    // 1
    if (_wasSharing && !sharingNow && _joined && _pendingActions == 0 && !_leaveOperation &&
        json::optionalText(_room, "presenter_id") == _myId)
        run([this] { return action(presentBody(false)); });
    _wasSharing = sharingNow;
    // 2
    if (_joined && !_media->connected() && _pendingActions == 0 && !_leaveOperation)
        leave(t(QStringLiteral("Connection ended. Rejoin when ready."),
                QStringLiteral("انتهى الاتصال. تقدر تنضم مجددًا.")));
    // 3
    _changed();
}

QString VoiceRoomController::describe(const std::exception_ptr &failure) const {
    const QString general = t(QStringLiteral("Could not complete the action. Check your connection and device permissions."),
                              QStringLiteral("تعذر إكمال العملية. راجع الاتصال وأذونات الجهاز."));
    if (!failure) return general;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &api) {
        const QString reason = json::text(api.body, "reason");
        struct Row {
            const char16_t *reason;
            const char16_t *english;
            const char16_t *arabic;
        };
        static const Row rows[] = {
            {u"voice_full", u"The room is full. Try again later.", u"الغرفة ممتلئة. حاول بعد خروج أحد المشاركين."},
            {u"voice_already_joined",
             u"You already joined. Leave on your other device, or wait 40 seconds after a lost connection.",
             u"أنت منضم بالفعل. اخرج من جهازك الآخر، أو انتظر ٤٠ ثانية بعد انقطاع الاتصال."},
            {u"voice_presenter_busy", u"Another member is sharing. Wait for them to stop.",
             u"يوجد شخص يشارك شاشته. انتظر حتى يوقف المشاركة."},
            {u"voice_blocked", u"A blocked contact is in this room.", u"لا يمكنك دخول الغرفة أثناء وجود حساب بينكما حظر."},
            {u"voice_limit", u"Two sessions are already active in your company.", u"توجد جلستان نشطتان في الشركة حاليًا."},
            {u"voice_not_started", u"The group owner starts the session.", u"صاحب القروب يبدأ الجلسة أولًا."},
            {u"voice_unavailable", u"Voice rooms are temporarily unavailable.", u"الغرف الصوتية غير متاحة حاليًا."},
            {u"group_closed", u"This group is closed.", u"هذا القروب مغلق."},
            {u"voice_ended", u"The session has ended.", u"انتهت الجلسة الصوتية."},
            {u"voice_left", u"The session has ended.", u"انتهت الجلسة الصوتية."},
        };
        for (const Row &row : rows)
            if (reason == QStringView(row.reason)) return t(QString::fromUtf16(row.english), QString::fromUtf16(row.arabic));
        if (api.status == 401)
            return t(QStringLiteral("Your session ended. Sign in again."), QStringLiteral("انتهت جلستك. سجّل الدخول مجددًا."));
        return general;
    } catch (...) {
        return general;
    }
}

void VoiceRoomController::dispose() {
    if (_disposed) return;
    _disposed = true;
    if (_refreshTimer) _refreshTimer->stop();
    QObject::disconnect(_mediaListener);
    // Not awaited: the controller deletes itself when this leave is over.
    leave();
}

} // namespace zentaro
