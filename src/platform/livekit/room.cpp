/*
 * Turns calls on a room and its participants into protobuf requests to the media library, and
 * turns the library's answers and room events back into a local model of participants,
 * publications and tracks. Requests pass through Room::send, which records an id in _waiting; the
 * calling coroutine awaits the answer to that id and must check that the room still exists before
 * touching it. Once connect() has filled the model, onEvent keeps it current and announces changes
 * with changed(). Messages can carry library handles, so each one is either adopted by a model
 * object or handed to dropOwnedHandles.
 */
#include "platform/livekit/room.h"

namespace livekit {

namespace {

// The message inside a request or response's "message" oneof.
const google::protobuf::Message *inner(const google::protobuf::Message &outer) {
    // Reflection lets one helper serve all kinds of request and response. The result is null when
    // the type has no such oneof, when no case is set, or when the set case is not a message.
    const auto *oneof = outer.GetDescriptor()->FindOneofByName("message");
    const auto *field = oneof ? outer.GetReflection()->GetOneofFieldDescriptor(outer, oneof) : nullptr;
    if (!field || field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) return nullptr;
    // The pointer leads into `outer` and is valid only as long as that message is.
    return &outer.GetReflection()->GetMessage(outer, field);
}

// Gives nothing for a field that is absent, repeated, unset or of another type. The type is
// checked first because protobuf's reflection getters abort the program on a mismatch.
std::optional<std::uint64_t> uint64Field(const google::protobuf::Message &message, const char *name) {
    const auto *field = message.GetDescriptor()->FindFieldByName(name);
    if (!field || field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_UINT64 || field->is_repeated() ||
        !message.GetReflection()->HasField(message, field))
        return std::nullopt;
    return message.GetReflection()->GetUInt64(message, field);
}

// Values other than the two named count as disconnected. Connecting never comes from here;
// connect() sets it itself.
Room::State stateOf(proto::ConnectionState state) {
    switch (state) {
    case proto::CONN_CONNECTED: return Room::State::Connected;
    case proto::CONN_RECONNECTING: return Room::State::Reconnecting;
    default: return Room::State::Disconnected;
    }
}

} // namespace

// With several publications of one source the earliest added wins. The pointer belongs to the
// participant and dies when its entry is erased.
TrackPublication *Participant::publication(proto::TrackSource source) const {
    for (const auto &publication : _publications)
        if (publication->source() == source) return publication.get();
    return nullptr;
}

TrackPublication *Participant::publicationBySid(const QString &sid) const {
    for (const auto &publication : _publications)
        if (publication->sid() == sid) return publication.get();
    return nullptr;
}

// An empty list stands both for no permission received and for a permission that names no sources.
QList<proto::TrackSource> LocalParticipant::publishableSources() const {
    QList<proto::TrackSource> sources;
    if (_info.has_permission())
        for (int source : _info.permission().can_publish_sources()) sources.append(proto::TrackSource(source));
    return sources;
}

// A source that was never published and one that is published but muted both count as off.
bool LocalParticipant::enabled(proto::TrackSource source) const {
    const TrackPublication *found = publication(source);
    return found && !found->muted();
}

// The track is taken by value, so the coroutine itself keeps it alive while the library works on
// the request.
QCoro::Task<QString> LocalParticipant::publishTrack(std::shared_ptr<LocalTrack> track, PublishOptions options) {
    // During the await the room can be destroyed or can replace its local participant. The
    // QPointer reveals the first; `self` is merely compared as an address until that check has
    // passed, then used.
    QPointer<Room> room(_room);
    LocalParticipant *self = this;
    if (!track || track->disposed()) throw Error(QStringLiteral("The track was already released"));
    proto::FfiRequest request;
    auto *publish = request.mutable_publish_track();
    publish->set_local_participant_handle(_handle.id());
    publish->set_track_handle(track->handle());
    auto *publishOptions = publish->mutable_options();
    if (options.source != proto::SOURCE_UNKNOWN) publishOptions->set_source(options.source);
    // The frame rate is sent only along with a bitrate. A video with 800000 and 5 sends both as
    // given, 800000 and 0 sends 30 frames, and a bitrate of 0 leaves the whole encoding unset.
    if (track->isVideo() && options.maxBitrate > 0) {
        publishOptions->mutable_video_encoding()->set_max_bitrate(options.maxBitrate);
        publishOptions->mutable_video_encoding()->set_max_framerate(options.maxFrameRate > 0 ? options.maxFrameRate : 30);
    } else if (track->isAudio() && options.maxBitrate > 0) {
        publishOptions->mutable_audio_encoding()->set_max_bitrate(options.maxBitrate);
    }
    const std::uint64_t id = _room->send(request);
    proto::FfiEvent event = co_await Ffi::instance().callback(id);
    // `room` has to be tested before its _local is read. The publication in the answer has no
    // owner by now, so its handles are dropped here.
    if (!room || room->_local.get() != self) {
        dropOwnedHandles(event);
        throw Error(QStringLiteral("The room was closed"));
    }
    room->_waiting.remove(id);
    if (!event.has_publish_track() || !event.publish_track().has_publication()) {
        dropOwnedHandles(event);
        throw Error(QStringLiteral("The track could not be published"));
    }
    auto publication = std::make_unique<TrackPublication>(event.publish_track().publication());
    publication->_track = track;
    // Copied before the move below, which leaves `publication` null.
    const QString sid = publication->sid();
    self->_publications.push_back(std::move(publication));
    Q_EMIT room->changed();
    co_return sid;
}

QCoro::Task<void> LocalParticipant::unpublishTrack(QString sid) {
    QPointer<Room> room(_room);
    LocalParticipant *self = this;
    proto::FfiRequest request;
    auto *unpublish = request.mutable_unpublish_track();
    unpublish->set_local_participant_handle(_handle.id());
    unpublish->set_track_sid(sid.toStdString());
    // The track is not to be stopped along with its publication; ending the capture stays with
    // whoever holds the LocalTrack.
    unpublish->set_stop_on_unpublish(false);
    const std::uint64_t id = _room->send(request);
    proto::FfiEvent event = co_await Ffi::instance().callback(id);
    if (!room || room->_local.get() != self) throw Error(QStringLiteral("The room was closed"));
    room->_waiting.remove(id);
    if (!event.has_unpublish_track() || event.unpublish_track().has_error())
        throw Error(QStringLiteral("The track could not be unpublished"));
    auto &list = self->_publications;
    // Finding nothing is fine: the kLocalTrackUnpublished event may have removed the entry
    // already.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &p) { return p->sid() == sid; }), list.end());
    Q_EMIT room->changed();
}

Room::Room(QObject *parent) : QObject(parent) {}

namespace {

// A room that connected after nobody wanted it any more leaves the server, then its handles go.
void leaveLateRoom(const proto::FfiEvent &event) {
    // A failed connect has no room to leave and goes straight to the last line.
    if (event.has_connect() && event.connect().has_result()) {
        const std::uint64_t room = event.connect().result().room().handle().id();
        try {
            Ffi &ffi = Ffi::instance();
            proto::FfiRequest request;
            request.mutable_disconnect()->set_room_handle(room);
            request.mutable_disconnect()->set_request_async_id(ffi.nextAsyncId());
            const auto response = ffi.request(request);
            // The event is captured by copy because the reference does not outlast this call,
            // while the handles must stay held until the disconnect is answered.
            if (response.has_disconnect()) {
                // Its handles go once the room has left.
                ffi.whenDone(response.disconnect().async_id(), [keep = event](const proto::FfiEvent &left) {
                    dropOwnedHandles(left);
                    dropOwnedHandles(keep);
                });
                // Falling through would release the same handles at once, before the room has
                // left, and again in the callback.
                return;
            }
        } catch (const Error &) {
        }
    }
    dropOwnedHandles(event);
}

} // namespace

void Room::abandonConnect() {
    if (!_connecting) return;
    // Zero means no connect is running. Clearing the field is also the signal to connect(), which
    // compares it with its own id when it resumes.
    const std::uint64_t id = std::exchange(_connecting, 0);
    _waiting.remove(id);
    Ffi::instance().cancel(id, &leaveLateRoom);
}

Room::~Room() {
    // Without the library there is nobody to cancel with or to notify; the members then simply
    // destroy themselves.
    if (!Ffi::available()) return;
    Ffi &ffi = Ffi::instance();
    // Comes before the loop because it takes the connect id out of _waiting. The loop would
    // otherwise cancel it without leaveLateRoom, and a late connection would not be told to leave.
    abandonConnect();
    for (std::uint64_t id : std::as_const(_waiting)) ffi.cancel(id);
    _waiting.clear();
    if (_handle && _state != State::Disconnected) {
        try {
            proto::FfiRequest request;
            request.mutable_disconnect()->set_room_handle(_handle.id());
            request.mutable_disconnect()->set_request_async_id(ffi.nextAsyncId());
            const auto response = ffi.request(request);
            // A destructor cannot await, so the answer is given up in advance.
            if (response.has_disconnect()) ffi.ignore(response.disconnect().async_id());
        } catch (const Error &) {
            // Dropping the handles below frees the room all the same.
        }
    }
    clear();
}

std::uint64_t Room::send(proto::FfiRequest &request) {
    Ffi &ffi = Ffi::instance();
    // Every asynchronous request carries our own async id in its "request_async_id".
    if (const auto *message = inner(request)) {
        // The cast is legitimate since `request` itself came in as non-const; the id is written
        // into the caller's message in place.
        auto *mutableMessage = const_cast<google::protobuf::Message *>(message);
        const auto *field = message->GetDescriptor()->FindFieldByName("request_async_id");
        if (field && field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_UINT64)
            mutableMessage->GetReflection()->SetUInt64(mutableMessage, field, ffi.nextAsyncId());
    }
    const proto::FfiResponse response = ffi.request(request);
    const auto *answer = inner(response);
    const auto id = answer ? uint64Field(*answer, "async_id") : std::nullopt;
    // The id to wait for is the one in the answer, not the one written above. An answer without it
    // means no callback can be awaited, so nothing enters _waiting.
    if (!id) throw Error(QStringLiteral("The media library refused the request"));
    // The caller removes the id after its await; the destructor cancels those still here.
    _waiting.insert(*id);
    return *id;
}

QCoro::Task<void> Room::connect(QString url, QString token) {
    // The handle outlives a disconnect, whether asked for here or reported by the server, so
    // dispose() must come before the room can connect again.
    if (_state != State::Disconnected || _handle) throw Error(QStringLiteral("The room is already connected"));
    QPointer<Room> self(this);
    proto::FfiRequest request;
    auto *connect = request.mutable_connect();
    connect->set_url(url.toStdString());
    connect->set_token(token.toStdString());
    connect->mutable_options()->set_auto_subscribe(true);
    std::uint64_t id = 0;
    try {
        // A throw here leaves the state untouched, so connect() can be tried again directly.
        id = send(request);
    } catch (const Error &) {
        throw Error(QStringLiteral("Could not connect to the media server"));
    }
    _state = State::Connecting;
    _connecting = id;
    // Asked for before changed() goes out, because a slot may call disconnect() or dispose(), or
    // even delete the room. From that signal to the check of `self`, only locals are used.
    auto waiting = Ffi::instance().callback(id);
    Q_EMIT changed();
    std::optional<proto::FfiEvent> event;
    try {
        // A throw leaves `event` empty, and the checks below decide which error the caller gets.
        event = co_await waiting;
    } catch (const Error &) {
    }
    if (!self) {
        if (event) leaveLateRoom(*event);
        throw Error(QStringLiteral("The room was closed"));
    }
    _waiting.remove(id);
    // The field holds 0 after a give-up, or the id of a newer attempt. If attempt 7 was abandoned
    // and 8 is running, 7 must leave here without touching the state that now belongs to 8.
    if (_connecting != id) {
        // Given up by disconnect() or dispose() while it ran.
        if (event) leaveLateRoom(*event);
        throw Error(QStringLiteral("The room was closed"));
    }
    _connecting = 0;
    if (!event || !event->has_connect() || !event->connect().has_result()) {
        if (event) dropOwnedHandles(*event);
        _state = State::Disconnected;
        Q_EMIT changed();
        throw Error(QStringLiteral("Could not connect to the media server"));
    }
    const auto &result = event->connect().result();
    _handle = Handle(result.room().handle());
    _local = std::make_unique<LocalParticipant>(this, result.local_participant());
    // People already present come with their publications but without tracks; a track is attached
    // when its kTrackSubscribed event arrives.
    for (const auto &entry : result.participants()) {
        auto participant = std::make_unique<Participant>(entry.participant());
        for (const auto &owned : entry.publications())
            participant->_publications.push_back(std::make_unique<TrackPublication>(owned));
        _remote.push_back(std::move(participant));
    }
    // Installed once the model is filled, so that events find the participants they name. The
    // listener holds a QPointer, and events for a destroyed room only have their handles released.
    Ffi::instance().listenRoom(_handle.id(), [self](const proto::RoomEvent &roomEvent) {
        if (self) self->onEvent(roomEvent);
        else dropOwnedHandles(roomEvent);
    });
    // Sent after the listener is in place, since this request lets the events begin.
    proto::FfiRequest ready;
    ready.mutable_ready_for_room_event()->set_room_handle(_handle.id());
    try {
        Ffi::instance().request(ready);
    } catch (const Error &) {
        // Older libraries send events without being asked.
    }
    _state = State::Connected;
    Q_EMIT changed();
}

QCoro::Task<void> Room::disconnect() {
    QPointer<Room> self(this);
    // No handle means the room is idle or still connecting, so there is nothing to ask the server;
    // changed() is emitted only if the state really moves.
    if (!_handle) {
        abandonConnect();
        if (_state != State::Disconnected) {
            _state = State::Disconnected;
            Q_EMIT changed();
        }
        co_return;
    }
    proto::FfiRequest request;
    request.mutable_disconnect()->set_room_handle(_handle.id());
    const std::uint64_t id = send(request);
    try {
        co_await Ffi::instance().callback(id);
    } catch (const Error &) {
        // The room went while it left.
    }
    if (!self) co_return;
    _waiting.remove(id);
    // The handle, participants and tracks are kept; dispose() or the destructor releases them.
    _state = State::Disconnected;
    Q_EMIT changed();
}

void Room::dispose() {
    abandonConnect();
    // abandonConnect() leaves the state alone, so a room that was still connecting counts here too
    // and its change is announced.
    const bool wasConnected = _state != State::Disconnected;
    clear();
    _state = State::Disconnected;
    if (wasConnected) Q_EMIT changed();
}

void Room::clear() {
    // Must precede the reset of the handle, whose id it needs. Players go before the participants
    // whose tracks they were made from. Running requests are not cancelled here: publishTrack and
    // unpublishTrack notice that _local has changed and throw.
    if (_handle && Ffi::available()) Ffi::instance().forgetRoom(_handle.id());
    _playback.clear();
    _remote.clear();
    _local.reset();
    _speakers.clear();
    _handle.reset();
}

// Null when nobody matches. The pointer is good only until that participant is removed or the room
// is cleared.
Participant *Room::participant(const std::string &identity) const {
    if (_local && _local->_info.identity() == identity) return _local.get();
    for (const auto &remote : _remote)
        if (remote->_info.identity() == identity) return remote.get();
    return nullptr;
}

void Room::setMuted(const std::string &identity, const std::string &sid, bool muted) {
    Participant *who = participant(identity);
    if (!who && _local) who = _local.get(); // local mute events may name no one
    TrackPublication *publication = who ? who->publicationBySid(QString::fromStdString(sid)) : nullptr;
    // Second chance when the named participant has no such publication. A sid unknown to both is
    // ignored, and only the model's flag changes, not the track itself.
    if (!publication && _local) publication = _local->publicationBySid(QString::fromStdString(sid));
    if (publication) publication->_info.set_muted(muted);
}

// Erasing a sid without a player does nothing, so callers need not check for video or for playback
// being off.
void Room::stopPlayback(const QString &sid) { _playback.erase(sid); }

void Room::removeParticipant(const std::string &identity) {
    for (auto it = _remote.begin(); it != _remote.end(); ++it) {
        if ((*it)->_info.identity() != identity) continue;
        // The players stop while the publications, and the tracks they hold, still exist.
        for (const auto &publication : (*it)->_publications) stopPlayback(publication->sid());
        _remote.erase(it);
        // The erase has invalidated `it`, so the loop must not continue.
        return;
    }
}

void Room::onEvent(const proto::RoomEvent &event) {
    using E = proto::RoomEvent;
    // Cases that end in `break` reach the single changed() at the bottom, even if they found
    // nothing to alter.
    switch (event.message_case()) {
    case E::kParticipantConnected:
        // A participant already listed, for instance from the connect result, is not added twice;
        // the handles of the repeat are released.
        if (!participant(event.participant_connected().info().info().identity()))
            _remote.push_back(std::make_unique<Participant>(event.participant_connected().info()));
        else dropOwnedHandles(event);
        break;
    case E::kParticipantDisconnected:
        removeParticipant(event.participant_disconnected().participant_identity());
        break;
    case E::kTrackPublished: {
        const auto &published = event.track_published();
        Participant *who = participant(published.participant_identity());
        // Our own publications are added by publishTrack together with their track, so an event
        // naming the local participant is not adopted.
        if (who && who != _local.get()) who->_publications.push_back(std::make_unique<TrackPublication>(published.publication()));
        else dropOwnedHandles(event);
        break;
    }
    case E::kTrackUnpublished: {
        const auto &unpublished = event.track_unpublished();
        const QString sid = QString::fromStdString(unpublished.publication_sid());
        if (Participant *who = participant(unpublished.participant_identity())) {
            auto &list = who->_publications;
            list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &p) { return p->sid() == sid; }),
                       list.end());
        }
        stopPlayback(sid);
        break;
    }
    case E::kLocalTrackUnpublished:
        if (_local) {
            const QString sid = QString::fromStdString(event.local_track_unpublished().publication_sid());
            auto &list = _local->_publications;
            // Harmless when unpublishTrack has removed the entry first.
            list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &p) { return p->sid() == sid; }),
                       list.end());
        }
        break;
    case E::kTrackSubscribed: {
        const auto &subscribed = event.track_subscribed();
        // Takes ownership of the handle before any lookup, so each way out of this case releases
        // it or keeps it in the publication.
        auto track = std::make_shared<Track>(subscribed.track());
        Participant *who = participant(subscribed.participant_identity());
        TrackPublication *publication = who ? who->publicationBySid(track->sid()) : nullptr;
        if (!publication) break; // the track drops its handle
        publication->_track = track;
        if (track->isAudio() && _playRemoteAudio) {
            try {
                // A repeated subscription with the same sid replaces the earlier player.
                _playback[track->sid()] = std::make_unique<AudioPlayback>(*track, this);
            } catch (const Error &) {
                // Unheard, but the room goes on.
            }
        }
        // Emitted after the track is attached, so a slot can find it through the publication.
        Q_EMIT trackSubscribed(QString::fromStdString(subscribed.participant_identity()), track->sid());
        break;
    }
    case E::kTrackUnsubscribed: {
        const auto &unsubscribed = event.track_unsubscribed();
        const QString sid = QString::fromStdString(unsubscribed.track_sid());
        // The player goes first, then the publication's reference to the track; the publication
        // itself stays listed and can be subscribed again.
        stopPlayback(sid);
        if (Participant *who = participant(unsubscribed.participant_identity()))
            if (TrackPublication *publication = who->publicationBySid(sid)) publication->_track.reset();
        break;
    }
    case E::kTrackMuted:
        setMuted(event.track_muted().participant_identity(), event.track_muted().track_sid(), true);
        break;
    case E::kTrackUnmuted:
        setMuted(event.track_unmuted().participant_identity(), event.track_unmuted().track_sid(), false);
        break;
    case E::kActiveSpeakersChanged:
        // Each event carries the whole list, so the old one is replaced, not merged.
        _speakers.clear();
        for (const auto &identity : event.active_speakers_changed().participant_identities())
            _speakers.append(QString::fromStdString(identity));
        break;
    case E::kConnectionStateChanged:
        _state = stateOf(event.connection_state_changed().state());
        break;
    case E::kDisconnected:
    case E::kEos:
        // Only the state changes; the model and the handle remain until dispose() or destruction.
        _state = State::Disconnected;
        break;
    case E::kReconnecting:
        _state = State::Reconnecting;
        break;
    case E::kReconnected:
        _state = State::Connected;
        break;
    case E::kParticipantPermissionChanged: {
        const auto &changedPermission = event.participant_permission_changed();
        // Only the local participant's permission is followed. An event without one clears it,
        // after which publishableSources() is empty.
        if (_local && _local->_info.identity() == changedPermission.participant_identity()) {
            if (changedPermission.has_permission())
                *_local->_info.mutable_permission() = changedPermission.permission();
            else
                _local->_info.clear_permission();
        }
        break;
    }
    default:
        // Kinds not handled above may still carry handles, which are released; the model is
        // unchanged, so changed() is skipped.
        dropOwnedHandles(event);
        return;
    }
    Q_EMIT changed();
}

} // namespace livekit
