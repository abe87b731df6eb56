/*
 * Joins one voice room at a time and puts a microphone or a screen into it or takes it out, with
 * adapters that fit the livekit client's room, participant and tracks to the media interfaces. A
 * session's state sits in one shared connection record: the room, its captures, the sources still
 * starting and their generations. Starting runs through _capture and stopping through _stopSource,
 * and both use _releaseCapture when a track has to go. Coroutines hold their own reference to the
 * record, since disconnect() detaches it from the object while they wait.
 */
#include "zentaro/core/livekit_voice_media.h"

#include "platform/livekit/room.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QPainter>
#include <QUrl>

namespace zentaro {

namespace {

livekit::proto::TrackSource clientSource(MediaSource source) {
    return source == MediaSource::Microphone ? livekit::proto::SOURCE_MICROPHONE : livekit::proto::SOURCE_SCREENSHARE;
}

// These names are matched as plain text: _capture looks for "SCREEN_SHARE" among
// publishableSources(), so another spelling here would make a screen share run out of permission
// rounds.
QString protocolName(livekit::proto::TrackSource source) {
    switch (source) {
    case livekit::proto::SOURCE_CAMERA: return QStringLiteral("CAMERA");
    case livekit::proto::SOURCE_MICROPHONE: return QStringLiteral("MICROPHONE");
    case livekit::proto::SOURCE_SCREENSHARE: return QStringLiteral("SCREEN_SHARE");
    case livekit::proto::SOURCE_SCREENSHARE_AUDIO: return QStringLiteral("SCREEN_SHARE_AUDIO");
    default: return QStringLiteral("UNKNOWN");
    }
}

// Wraps a livekit track, local or remote. Stopping and disposing reach the track just when it is a
// local one; for a remote track both finish without doing anything.
class ClientTrack : public MediaTrack {
public:
    explicit ClientTrack(std::shared_ptr<livekit::Track> track, livekit::PublishOptions options = {})
        : _track(std::move(track)), _options(options) {}
    bool isAudio() const override { return _track->isAudio(); }
    bool isVideo() const override { return _track->isVideo(); }
    QCoro::Task<void> stop() override {
        if (auto local = std::dynamic_pointer_cast<livekit::LocalTrack>(_track)) co_await local->stop();
    }
    QCoro::Task<void> dispose() override {
        if (auto local = std::dynamic_pointer_cast<livekit::LocalTrack>(_track)) co_await local->dispose();
    }
    // publicationOf builds a new wrapper at each call, so two ClientTrack objects can stand for
    // one track; the address of the livekit track tells whether they do.
    const void *identity() const override { return _track.get(); }
    std::shared_ptr<livekit::Track> native() const override { return _track; }
    livekit::PublishOptions options() const { return _options; }

private:
    std::shared_ptr<livekit::Track> _track;
    livekit::PublishOptions _options;
};

std::optional<MediaPublication> publicationOf(const livekit::TrackPublication *publication) {
    if (!publication) return std::nullopt;
    MediaPublication result{publication->sid(), publication->muted(), {}};
    if (auto track = publication->track()) result.track = std::make_shared<ClientTrack>(track);
    return result;
}

class ClientLocalParticipant : public MediaLocalParticipant {
public:
    explicit ClientLocalParticipant(livekit::Room *room) : _room(room) {}

    QStringList publishableSources() const override {
        QStringList names;
        if (auto *local = participant())
            for (auto source : local->publishableSources()) names.append(protocolName(source));
        return names;
    }
    bool microphoneEnabled() const override { return participant() && participant()->microphoneEnabled(); }
    bool screenShareEnabled() const override { return participant() && participant()->screenShareEnabled(); }
    std::optional<MediaPublication> publication(MediaSource source) const override {
        auto *local = participant();
        return local ? publicationOf(local->publication(clientSource(source))) : std::nullopt;
    }
    QCoro::Task<QString> publish(std::shared_ptr<MediaTrack> track, MediaSource source) override {
        auto client = std::dynamic_pointer_cast<ClientTrack>(track);
        auto local = client ? std::dynamic_pointer_cast<livekit::LocalTrack>(client->native()) : nullptr;
        if (!local) throw VoiceMediaFailure(voicetexts::disconnected);
        auto *participantNow = participant();
        if (!participantNow) throw VoiceMediaFailure(voicetexts::disconnected);
        livekit::PublishOptions options = client->options();
        options.source = clientSource(source);
        co_return co_await participantNow->publishTrack(local, options);
    }
    QCoro::Task<void> unpublish(QString sid) override {
        // Without the room nothing stays published.
        if (auto *local = participant()) co_await local->unpublishTrack(sid);
    }

private:
    // A capture holds this participant by shared pointer and may outlive the room. The QPointer
    // turns null with the room, so the methods above find no participant instead of a dangling
    // one.
    livekit::LocalParticipant *participant() const { return _room ? _room->localParticipant() : nullptr; }
    QPointer<livekit::Room> _room;
};

class ClientRoom : public MediaRoom {
public:
    ClientRoom() : _local(std::make_shared<ClientLocalParticipant>(&_room)) {
        QObject::connect(&_room, &livekit::Room::changed, this, &MediaRoom::changed);
    }
    QCoro::Task<void> connect(QString url, QString token) override { co_await _room.connect(url, token); }
    bool isDisconnected() const override { return _room.state() == livekit::Room::State::Disconnected; }
    std::shared_ptr<MediaLocalParticipant> localParticipant() const override {
        return _room.localParticipant() ? _local : nullptr;
    }
    std::vector<std::optional<MediaPublication>> remotePublications(MediaSource source) const override {
        std::vector<std::optional<MediaPublication>> result;
        for (const auto &participant : _room.remoteParticipants())
            result.push_back(publicationOf(participant->publication(clientSource(source))));
        return result;
    }
    QStringList activeSpeakers() const override { return _room.activeSpeakers(); }
    QCoro::Task<void> disconnect() override { co_await _room.disconnect(); }
    QCoro::Task<void> dispose() override {
        _room.dispose();
        co_return;
    }

private:
    livekit::Room _room;
    std::shared_ptr<ClientLocalParticipant> _local;
};

// Until the desktop capture stands, a shared screen shows this picture.
QImage testFrame(const QString &, QSize size) {
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(QColor(0x1f, 0x2a, 0x37));
    QPainter painter(&image);
    const int bar = size.width() / 8;
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    for (int i = 0; i < 8; ++i) painter.fillRect(i * bar, 0, bar, size.height() * 2 / 3, bars[i]);
    const int second = int(QDateTime::currentSecsSinceEpoch() % 8);
    painter.fillRect(second * bar, size.height() * 3 / 4, bar, size.height() / 8, Qt::white);
    return image;
}

} // namespace

bool secureVoiceAddress(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QStringLiteral("wss")) return !parsed.host().isEmpty();
    if (scheme != QStringLiteral("ws")) return false;
    // host() is the host alone, in lower case and without an IPv6 address's brackets.
    const QString host = parsed.host(QUrl::FullyDecoded).toLower();
    return host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1");
}

LiveKitVoiceMedia::LiveKitVoiceMedia()
    : LiveKitVoiceMedia(&LiveKitVoiceMedia::defaultRoom, &LiveKitVoiceMedia::defaultMicrophoneTrack,
                        &LiveKitVoiceMedia::defaultScreenTrack) {}

LiveKitVoiceMedia::LiveKitVoiceMedia(RoomFactory room, MicrophoneTrackFactory microphone, ScreenTrackFactory screen,
                                     VoiceMediaTimings timings)
    : _roomFactory(std::move(room)), _microphoneTrackFactory(std::move(microphone)),
      _screenTrackFactory(std::move(screen)), _timings(timings) {}

LiveKitVoiceMedia::~LiveKitVoiceMedia() {
    // This stops the forwarding of the room's signal and no more. Releasing captures and closing
    // the room is the work of disconnect(); coroutines still waiting hold the connection
    // themselves and find their QPointer to this object null.
    if (_connection) QObject::disconnect(_connection->listening);
}

std::unique_ptr<MediaRoom> LiveKitVoiceMedia::defaultRoom() { return std::make_unique<ClientRoom>(); }

QCoro::Task<std::shared_ptr<MediaTrack>> LiveKitVoiceMedia::defaultMicrophoneTrack() {
    co_return std::make_shared<ClientTrack>(livekit::createMicrophoneTrack());
}

QCoro::Task<std::shared_ptr<MediaTrack>> LiveKitVoiceMedia::defaultScreenTrack(ScreenCaptureSettings settings) {
    livekit::ScreenCaptureOptions options;
    options.sourceId = settings.sourceId;
    options.width = settings.width;
    options.height = settings.height;
    options.maxFrameRate = settings.captureFrameRate;
    options.maxBitrate = settings.maxBitrate;
    options.captureAudio = settings.captureAudio;
    livekit::PublishOptions publish;
    publish.maxBitrate = settings.maxBitrate;
    publish.maxFrameRate = settings.encodingFrameRate;
    co_return std::make_shared<ClientTrack>(livekit::createScreenShareTrack(options, &testFrame), publish);
}

std::shared_ptr<MediaLocalParticipant> LiveKitVoiceMedia::localParticipant() const {
    return _connection ? _connection->room->localParticipant() : nullptr;
}

// _connection is set before the room has finished connecting, so the room's own state has to
// agree.
bool LiveKitVoiceMedia::connected() const { return _connection && !_connection->room->isDisconnected(); }

bool LiveKitVoiceMedia::microphoneOn() const {
    auto participant = localParticipant();
    return participant && participant->microphoneEnabled();
}

bool LiveKitVoiceMedia::sharing() const {
    auto participant = localParticipant();
    return participant && participant->screenShareEnabled();
}

QCoro::Task<void> LiveKitVoiceMedia::connect(QString url, QString token) {
    if (!secureVoiceAddress(url)) throw VoiceMediaFailure(voicetexts::secureRequired);
    if (_connection || _closing) throw VoiceMediaFailure(voicetexts::activeOrClosing);
    QPointer<LiveKitVoiceMedia> self(this);
    // Copied because the object may be destroyed during the wait below, after which its members
    // can't be read.
    const VoiceMediaTimings timings = _timings;
    auto connection = std::make_shared<_VoiceConnection>();
    connection->room = _roomFactory();
    // Stored before the first wait, so that a second connect() is refused and disconnect() can
    // find this attempt. If the room's connect throws, the exception passes on with _connection
    // still set, and disconnect() has to run before the next connect().
    _connection = connection;
    connection->listening = QObject::connect(connection->room.get(), &MediaRoom::changed, this, &VoiceMedia::changed);
    co_await connection->room->connect(url, token);
    // self is tested first, as _connection can't be read from a destroyed object. A disconnect()
    // during the wait makes the attempt fail and its room close, even though the room did connect.
    if (self && self->_connection == connection && !connection->closed) co_return;
    co_await _closeRoom(connection, timings);
    throw VoiceMediaFailure(voicetexts::disconnected);
}

SharedOperation LiveKitVoiceMedia::disconnect() {
    if (_closing) return *_closing;
    if (!_connection) return SharedOperation::completed();
    // Detaching comes first: from here on new captures find no connection, and closed makes the
    // running ones give up at their next current() check.
    Connection connection = std::exchange(_connection, nullptr);
    connection->closed = true;
    QObject::disconnect(connection->listening);
    SharedOperation closing;
    // Must be set before the task is made, because _disconnect starts running at once and resets
    // _closing when it ends. Set afterwards, a close that finished without waiting would leave
    // _closing filled, and connect() would refuse from then on.
    _closing = closing;
    closing.run(_disconnect(QPointer<LiveKitVoiceMedia>(this), connection, closing, _timings), connection);
    return closing;
}

QCoro::Task<void> LiveKitVoiceMedia::_disconnect(QPointer<LiveKitVoiceMedia> self, Connection connection,
                                                 SharedOperation closing, VoiceMediaTimings timings) {
    // The releases and the room's closing are all started before the first wait, so a slow capture
    // doesn't hold back the others. The failure kept is the first in this order, not the first in
    // time: a failed release wins over a failed room close.
    std::vector<SharedOperation> steps;
    for (const auto &capture : connection->captures)
        steps.push_back(SharedOperation::start(_releaseCapture(capture, timings), capture));
    steps.push_back(SharedOperation::start(_closeRoom(connection, timings), connection));
    std::exception_ptr failure;
    for (auto &step : steps) {
        try {
            co_await step;
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (self) {
        // Clears just its own operation, and does so before changed is emitted, so that a listener
        // may connect again from the signal.
        if (self->_closing && self->_closing->sameAs(closing)) self->_closing.reset();
        Q_EMIT self->changed();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> LiveKitVoiceMedia::microphone(bool on) {
    if (on) {
        if (!_connection) throw VoiceMediaFailure(voicetexts::disconnected);
        if (microphoneOn()) co_return;
        co_await _capture(_connection, MediaSource::Microphone, _microphoneTrackFactory);
    } else if (_connection) {
        co_await _stopSource(_connection, MediaSource::Microphone);
    }
}

QCoro::Task<void> LiveKitVoiceMedia::share(std::optional<QString> sourceId) {
    if (sourceId) {
        if (!_connection) throw VoiceMediaFailure(voicetexts::disconnected);
        if (sharing()) co_return;
        ScreenCaptureSettings settings;
        settings.sourceId = *sourceId;
        auto factory = _screenTrackFactory;
        co_await _capture(_connection, MediaSource::ScreenShare, [factory, settings] { return factory(settings); });
    } else if (_connection) {
        co_await _stopSource(_connection, MediaSource::ScreenShare);
    }
}

// Takes a source from request to publication: reserve it, wait for the room's permission if it is
// a screen, create the track, record it and publish it. current() decides after the waits whether
// the attempt still counts, and a failure along the way ends in the clean-up at the bottom.
QCoro::Task<void> LiveKitVoiceMedia::_capture(Connection connection, MediaSource source, CreateTrack createTrack) {
    QPointer<LiveKitVoiceMedia> self(this);
    const VoiceMediaTimings timings = _timings;
    auto participant = connection->room->localParticipant();
    if (connection->closed || !participant || _connection != connection)
        throw VoiceMediaFailure(voicetexts::disconnected);
    // One start at a time per source; microphone and screen don't block each other. The entry
    // stays until this attempt has ended, so turning a source off and on again while its first
    // start is still waiting throws capturePending.
    if (connection->pendingSources.contains(source)) throw VoiceMediaFailure(voicetexts::capturePending);
    connection->pendingSources.insert(source);

    std::shared_ptr<_Capture> capture;
    std::exception_ptr failure;
    try {
        // The attempt remembers the generation that cancel returned. _stopSource calls cancel for
        // the same source, and once generations holds another number this attempt is out of date.
        const int generation = connection->cancel(source);
        auto current = [&] {
            return !connection->closed && self && self->_connection == connection &&
                   connection->generations.value(source) == generation;
        };
        if (source == MediaSource::ScreenShare) {
            bool granted = false;
            // With 3 rounds the permission is read up to three times and a wait follows each miss,
            // so the attempt fails after the third wait. The participant is fetched anew each
            // round, as the room may have none at the moment.
            for (int round = 0; round < timings.permissionRounds; ++round) {
                if (!current()) throw VoiceMediaFailure(voicetexts::captureCancelled);
                auto now = connection->room->localParticipant();
                if (now && now->publishableSources().contains(QStringLiteral("SCREEN_SHARE"))) {
                    granted = true;
                    break;
                }
                co_await QCoro::sleepFor(timings.permissionWait);
            }
            if (!current()) throw VoiceMediaFailure(voicetexts::captureCancelled);
            if (!granted) throw VoiceMediaFailure(voicetexts::permissionMissing);
        }
        auto track = co_await createTrack();
        capture = std::make_shared<_Capture>(_Capture{track, participant, source, std::nullopt});
        // Recorded before publishing, with no sid yet, so that a stop or disconnect() during the
        // publish call finds the track. An attempt cancelled while the track was being made also
        // reaches the release below this way.
        connection->captures.push_back(capture);
        if (!current()) throw VoiceMediaFailure(voicetexts::captureCancelled);
        capture->sid = co_await participant->publish(track, source);
        if (!current()) throw VoiceMediaFailure(voicetexts::captureCancelled);
        connection->pendingSources.remove(source);
    } catch (...) {
        // co_await isn't allowed inside a catch handler, so the failure is kept and the release
        // runs after the block.
        failure = std::current_exception();
    }
    if (!failure) co_return;

    connection->pendingSources.remove(source);
    if (capture) {
        try {
            co_await _releaseCapture(capture, timings);
        } catch (...) {
            // A failed release replaces the first failure, so the caller hears of it instead of
            // the cancellation or publish error.
            failure = std::current_exception();
        }
        auto &captures = connection->captures;
        captures.erase(std::remove(captures.begin(), captures.end(), capture), captures.end());
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> LiveKitVoiceMedia::_stopSource(Connection connection, MediaSource source) {
    connection->cancel(source);
    const VoiceMediaTimings timings = _timings;
    std::vector<std::pair<std::shared_ptr<_Capture>, SharedOperation>> releases;
    for (const auto &capture : connection->captures)
        if (capture->source == source)
            releases.emplace_back(capture, SharedOperation::start(_releaseCapture(capture, timings), capture));
    std::exception_ptr failure;
    for (auto &[capture, release] : releases) {
        try {
            co_await release;
            auto &captures = connection->captures;
            // Reached after a successful release only. A capture whose release failed stays in the
            // list, so a later stop or disconnect() tries it again.
            captures.erase(std::remove(captures.begin(), captures.end(), capture), captures.end());
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// Stops the track, then disposes it and takes down its publication side by side. A failure in one
// step doesn't skip the others; when several fail, a dispose failure is reported before an
// unpublish failure, and a stop failure comes last.
QCoro::Task<void> LiveKitVoiceMedia::_releaseCapture(std::shared_ptr<_Capture> capture, VoiceMediaTimings timings) {
    std::exception_ptr stopFailure;
    try {
        co_await within(SharedOperation::start(capture->track->stop(), capture), timings.releaseLimit);
    } catch (...) {
        stopFailure = std::current_exception();
    }
    // Then, at the same time: dispose the track, and take its publication down.
    SharedOperation dispose = SharedOperation::start(within(SharedOperation::start(capture->track->dispose(), capture),
                                                            timings.releaseLimit));
    auto unpublish = [](std::shared_ptr<_Capture> capture, VoiceMediaTimings timings) -> QCoro::Task<void> {
        std::optional<QString> sid = capture->sid;
        // No sid means that publish hasn't handed one back. The participant may show the
        // publication already, but it is taken down just when it carries this very track;
        // otherwise another track published for the same source could be removed. Without a match
        // there is nothing to unpublish.
        if (!sid) {
            const auto publication = capture->participant->publication(capture->source);
            if (publication && publication->track && publication->track->identity() == capture->track->identity())
                sid = publication->sid;
        }
        if (sid)
            co_await within(SharedOperation::start(capture->participant->unpublish(*sid), capture),
                            timings.releaseLimit);
    };
    SharedOperation unpublishing = SharedOperation::start(unpublish(capture, timings), capture);
    std::exception_ptr stepFailure;
    for (SharedOperation *step : {&dispose, &unpublishing}) {
        try {
            co_await *step;
        } catch (...) {
            if (!stepFailure) stepFailure = std::current_exception();
        }
    }
    if (stepFailure) std::rethrow_exception(stepFailure);
    if (stopFailure) std::rethrow_exception(stopFailure);
}

// dispose follows even when disconnect failed, and if both fail the disconnect failure is the one
// reported.
QCoro::Task<void> LiveKitVoiceMedia::_closeRoom(Connection connection, VoiceMediaTimings timings) {
    std::exception_ptr failure;
    try {
        co_await within(SharedOperation::start(connection->room->disconnect(), connection), timings.releaseLimit);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await within(SharedOperation::start(connection->room->dispose(), connection), timings.releaseLimit);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

// The own share wins over remote ones, and among those the first usable entry in the room's order.
// A muted share or one without a video track is passed over, so null can also mean that shares
// exist but none can be shown.
std::shared_ptr<MediaTrack> LiveKitVoiceMedia::screen() const {
    if (!_connection) return nullptr;
    auto usable = [](const std::optional<MediaPublication> &publication) {
        return publication && publication->track && publication->track->isVideo() && !publication->muted;
    };
    if (auto local = _connection->room->localParticipant()) {
        const auto own = local->publication(MediaSource::ScreenShare);
        if (usable(own)) return own->track;
    }
    for (const auto &remote : _connection->room->remotePublications(MediaSource::ScreenShare))
        if (usable(remote)) return remote->track;
    return nullptr;
}

QSet<QString> LiveKitVoiceMedia::speakers() const {
    if (!_connection) return {};
    const QStringList identities = _connection->room->activeSpeakers();
    return QSet<QString>(identities.begin(), identities.end());
}

} // namespace zentaro
