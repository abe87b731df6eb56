/*
 * Plays a media connection from a few flags, with no network or device. Connect, disconnect,
 * microphone and share log themselves in calls before a scripted refusal can stop them, then set
 * flags and emit changed; the scripted events change the same flags without a log entry. The
 * getters mask the flags with _connected, so a remote screen or speakers set earlier are hidden
 * after a disconnect and show again on the next connect.
 */
#include "support/simulated_voice_media.h"

#include <QCoroTimer>

#include <stdexcept>

namespace testing {

namespace {

class StillScreen : public zentaro::MediaTrack {
public:
    bool isAudio() const override { return false; }
    QCoro::Task<void> stop() override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }
};

} // namespace

QCoro::Task<void> SimulatedVoiceMedia::connect(QString url, QString token) {
    calls << QStringLiteral("connect ") + url;
    lastToken = token;
    if (connectMode == Connect::Fail) throw std::runtime_error("the media server refused the connection");
    if (connectMode == Connect::Hang) {
        _held = true;
        _cancelled = false;
        // The object may be destroyed while this coroutine sleeps, so each wake tests self before
        // reading a member.
        QPointer<SimulatedVoiceMedia> self(this);
        while (self && self->_held) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        // A disconnect that came meanwhile fails the connect, as the real one does.
        if (!self || self->_cancelled) throw zentaro::VoiceMediaFailure(zentaro::voicetexts::disconnected);
    }
    _connected = true;
    Q_EMIT changed();
}

zentaro::SharedOperation SimulatedVoiceMedia::disconnect() {
    calls << QStringLiteral("disconnect");
    const bool was = _connected;
    _connected = false;
    _microphone = false;
    _sharing = false;
    // Must read _held before it is cleared: releaseConnect clears _held alone and the connect
    // succeeds, while _cancelled makes it throw.
    if (_held) _cancelled = true;
    _held = false;
    if (was) Q_EMIT changed();
    return zentaro::SharedOperation::completed();
}

QCoro::Task<void> SimulatedVoiceMedia::microphone(bool on) {
    calls << (on ? QStringLiteral("microphone on") : QStringLiteral("microphone off"));
    // Switching off without a connection is no failure; it still emits changed.
    if (on && !_connected) throw zentaro::VoiceMediaFailure(zentaro::voicetexts::disconnected);
    _microphone = on && _connected;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> SimulatedVoiceMedia::share(std::optional<QString> sourceId) {
    calls << (sourceId ? QStringLiteral("share ") + *sourceId : QStringLiteral("share off"));
    if (sourceId) {
        if (!_connected) throw zentaro::VoiceMediaFailure(zentaro::voicetexts::disconnected);
        if (!grantsScreenShare) throw zentaro::VoiceMediaFailure(zentaro::voicetexts::permissionMissing);
        _sharing = true;
    } else {
        _sharing = false;
    }
    Q_EMIT changed();
    co_return;
}

void SimulatedVoiceMedia::dropConnection() {
    _connected = false;
    _microphone = false;
    _sharing = false;
    Q_EMIT changed();
}

void SimulatedVoiceMedia::stopSharingFromOutside() {
    _sharing = false;
    Q_EMIT changed();
}

void SimulatedVoiceMedia::showRemoteScreen(bool shown) {
    _remoteScreen = shown ? std::make_shared<StillScreen>() : nullptr;
    Q_EMIT changed();
}

void SimulatedVoiceMedia::setSpeakers(const QSet<QString> &identities) {
    _speakers = identities;
    Q_EMIT changed();
}

} // namespace testing
