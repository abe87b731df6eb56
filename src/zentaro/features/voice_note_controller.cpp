/*
 * Plays one voice message, fetched at its first play. toggle() either pauses or runs
 * prepareAndPlay(), which downloads, decodes, stores and loads the file, then starts playback; a
 * later play reuses the loaded player. A process-wide slot names the note that started last, so
 * that a new one can pause it. The controller may be disposed of or deleted during a wait, so code
 * that uses it afterwards checks a QPointer first. Failed preparation and dispose() both hand the
 * player, connections and folder to release(), which works without the controller.
 */
#include "zentaro/features/voice_note_controller.h"

#include "platform/detached.h"
#include "platform/media/audio_player.h"
#include "platform/media/media_files.h"
#include "zentaro/core/errors.h"
#include "zentaro/features/chat_media_player.h"

#include <QByteArray>
#include <QDir>
#include <QJsonObject>

#include <algorithm>

namespace zentaro {

namespace {

// The QPointer empties itself when the note is destroyed, so current() gives null instead of a
// dangling pointer.
QPointer<VoiceNoteController> &currentNote() {
    static QPointer<VoiceNoteController> note;
    return note;
}

} // namespace

// The length is tested before decoding, so an oversized answer is refused without decoding it;
// a bad character fails rather than being skipped, which would play garbage.
QByteArray voiceNoteBytes(const QJsonValue &answer) {
    const QJsonValue data = answer.isObject() ? answer.toObject().value(QLatin1StringView("data")) : QJsonValue();
    if (!data.isString()) throw FormatError(QStringLiteral("data"));
    const QString text = data.toString();
    // The two limits match: 26,214,400 bytes take 8,738,134 groups of four characters, which is
    // 34,952,536.
    if (text.size() > VoiceNoteController::kMaxDataCharacters) throw FormatError(QStringLiteral("size"));
    // Characters outside Latin-1 become "?", which the decoder refuses.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw FormatError(QStringLiteral("base64"));
    // Still needed after the text limit: 34,952,536 characters without padding decode to
    // 26,214,402 bytes, two too many.
    if (decoded.decoded.isEmpty() || decoded.decoded.size() > VoiceNoteController::kMaxBytes)
        throw FormatError(QStringLiteral("size"));
    return std::move(decoded.decoded);
}

NativeVoicePlayer::NativeVoicePlayer() : NativeVoicePlayer(platform::makeAudioPlayer()) {}

// Takes ownership of a player that must not be null, and passes its signals on as this object's
// own.
NativeVoicePlayer::NativeVoicePlayer(std::unique_ptr<platform::AudioPlayer> player) : _player(std::move(player)) {
    connect(_player.get(), &platform::AudioPlayer::positionChanged, this, &NativeVoicePlayer::positions);
    connect(_player.get(), &platform::AudioPlayer::playingChanged, this, &NativeVoicePlayer::playback);
    connect(_player.get(), &platform::AudioPlayer::playbackFailed, this, &NativeVoicePlayer::playbackFailed);
}

NativeVoicePlayer::~NativeVoicePlayer() = default;

QCoro::Task<std::optional<qint64>> NativeVoicePlayer::load(QString path) { return _player->load(std::move(path)); }
QCoro::Task<void> NativeVoicePlayer::play() { return _player->play(); }
QCoro::Task<void> NativeVoicePlayer::pause() { return _player->pause(); }
QCoro::Task<void> NativeVoicePlayer::seek(qint64 milliseconds) { return _player->seek(milliseconds); }
QCoro::Task<void> NativeVoicePlayer::setSpeed(double speed) { return _player->setSpeed(speed); }
QCoro::Task<void> NativeVoicePlayer::dispose() { return _player->dispose(); }

VoiceNoteController::VoiceNoteController(Loader loader, PlayerFactory playerFactory,
                                         TemporaryDirectory temporaryDirectory, QObject *parent)
    : QObject(parent), _loader(std::move(loader)), _playerFactory(std::move(playerFactory)),
      _temporaryDirectory(std::move(temporaryDirectory)) {
    if (!_playerFactory) _playerFactory = [] { return std::make_unique<NativeVoicePlayer>(); };
    if (!_temporaryDirectory) _temporaryDirectory = []() -> QCoro::Task<QString> { co_return QDir::tempPath(); };
}

VoiceNoteController::~VoiceNoteController() {
    // The cleanup may go on after this object is gone, since release() is static and owns what it
    // was given.
    if (!_disposed) dispose();
}

VoiceNoteController *VoiceNoteController::current() { return currentNote().data(); }

void VoiceNoteController::notify() {
    if (!_disposed) Q_EMIT changed();
}

QCoro::Task<void> VoiceNoteController::toggle() {
    // A second click during the download is ignored, so one note never downloads twice at once.
    if (_disposed || _loading) co_return;
    if (_playing) {
        co_await pause();
        co_return;
    }
    // Must come before prepareAndPlay(): the slot may hold this very note, whose play request is
    // cleared here and set again there.
    if (VoiceNoteController *previous = currentNote()) platform::detached(previous->pause());

    // Every wait below may outlive this controller: the steps check `self` before touching it.
    const QPointer<VoiceNoteController> self(this);
    // C++ forbids co_await inside a catch block, so the flag carries the failure out to the
    // waiting cleanup.
    bool failure = false;
    try {
        co_await prepareAndPlay(self);
    } catch (...) {
        failure = true;
    }
    if (!failure || !self) co_return;
    // Emptying the members makes the next toggle() start over with a new download.
    co_await release(takeLoaded());
    if (!self || _disposed) co_return;
    _loading = false;
    _playing = false;
    _failed = true;
    notify();
}

QCoro::Task<void> VoiceNoteController::prepareAndPlay(QPointer<VoiceNoteController> self) {
    // Claimed before the download, so a note started meanwhile finds this one and withdraws its
    // play request.
    currentNote() = this;
    _playRequested = true;
    _failed = false;

    if (!_player) {
        _loading = true;
        notify();
        const QJsonValue answer = co_await _loader();
        // The order matters: once self is null, reading _disposed would touch a deleted object.
        if (!self || _disposed) co_return;
        const QByteArray bytes = voiceNoteBytes(answer);

        const QString base = co_await _temporaryDirectory();
        const QString folder = platform::makeTemporaryFolder(kFolderPrefix, base);
        // The folder is not yet in _directory, so dispose() could not have taken it; it has to be
        // removed here.
        if (!self || _disposed) {
            platform::removeFolder(folder);
            co_return;
        }
        // Recorded before the write, so that a failed write still gets its folder removed.
        _directory = folder;
        const QString file = folder + QStringLiteral("/voice.m4a");
        platform::writeFileToDisk(file, bytes);

        const std::shared_ptr<NativeVoicePlayer> player(_playerFactory());
        // Stored before loading, so dispose() can take it at any moment; the local pointer keeps
        // the player alive over the wait.
        _player = player;
        const std::optional<qint64> length = co_await player->load(file);
        if (!self || _disposed) co_return;
        // An unknown length counts as 0, which makes the test below start such a file from 0 at
        // each play.
        _duration = std::max<qint64>(0, length.value_or(0));
        _subscriptions = {
            connect(player.get(), &NativeVoicePlayer::positions, this,
                    [this](qint64 milliseconds) {
                        _position = milliseconds;
                        notify();
                    }),
            connect(player.get(), &NativeVoicePlayer::playback, this,
                    [this](bool playing) {
                        _playing = playing;
                        notify();
                    }),
            connect(player.get(), &NativeVoicePlayer::playbackFailed, this, &VoiceNoteController::playbackFailed),
        };
    }

    _loading = false;
    // Paused meanwhile, for example because another note started.
    if (!_playRequested || _disposed) {
        notify();
        co_return;
    }
    const std::shared_ptr<NativeVoicePlayer> player = _player;
    // Played to the end: 30000 of 30000 starts over, while 12000 of 30000 goes on from there.
    if (_position >= _duration) {
        co_await player->seek(0);
        if (!self || _disposed) co_return;
        _position = 0;
    }
    // Set at each start, because changeSpeed() before the first load can only store the value.
    co_await player->setSpeed(_speed);
    if (!self || !_playRequested || _disposed) co_return;
    // Not waited for; a failure of play() reaches the controller through playbackFailed().
    platform::detached(startPlayback(self, player));
    notify();
}

QCoro::Task<void> VoiceNoteController::startPlayback(QPointer<VoiceNoteController> self,
                                                     std::shared_ptr<NativeVoicePlayer> player) {
    try {
        co_await player->play();
    } catch (...) {
        if (self) self->playbackFailed();
    }
}

void VoiceNoteController::playbackFailed() {
    if (_disposed) return;
    _failed = true;
    _playing = false;
    notify();
}

QCoro::Task<void> VoiceNoteController::pause(bool notifyListeners) {
    // Also stops a start still being prepared, which checks this flag after loading. The flags
    // change before the wait, so nothing here touches the controller afterwards.
    _playRequested = false;
    _playing = false;
    if (notifyListeners) notify();
    if (const std::shared_ptr<NativeVoicePlayer> player = _player) {
        try {
            co_await player->pause();
        } catch (...) {
        }
    }
}

QCoro::Task<void> VoiceNoteController::seek(double milliseconds) {
    const std::shared_ptr<NativeVoicePlayer> player = _player;
    if (!player || _disposed) co_return;
    const QPointer<VoiceNoteController> self(this);
    try {
        // Negative targets become 0; there is no upper bound. The position is not set here but
        // arrives with the player's positions signal.
        co_await player->seek(std::max<qint64>(0, qRound64(milliseconds)));
    } catch (...) {
        if (self && !_disposed) {
            _failed = true;
            notify();
        }
    }
}

QCoro::Task<void> VoiceNoteController::changeSpeed() {
    // Kept even when there is no player yet, so a speed chosen before the first play takes effect.
    _speed = ChatMediaPlayer::nextSpeed(_speed);
    notify();
    const std::shared_ptr<NativeVoicePlayer> player = _player;
    if (!player || _disposed) co_return;
    const QPointer<VoiceNoteController> self(this);
    try {
        co_await player->setSpeed(_speed);
    } catch (...) {
        if (self && !_disposed) {
            _failed = true;
            notify();
        }
    }
}

void VoiceNoteController::dispose() {
    if (_disposed) return;
    _disposed = true;
    _playRequested = false;
    // A later note may have taken the slot already; that one must stay.
    if (currentNote() == this) currentNote() = nullptr;
    platform::detached(release(takeLoaded()));
}

VoiceNoteController::Released VoiceNoteController::takeLoaded() {
    // The exchange leaves the members empty, so a second call finds nothing and no player is
    // disposed of twice.
    return Released{std::exchange(_subscriptions, {}), std::exchange(_player, nullptr), std::exchange(_directory, {})};
}

QCoro::Task<void> VoiceNoteController::release(Released loaded) {
    // Disconnected first, so that signals sent while the player shuts down no longer reach the
    // controller.
    for (const QMetaObject::Connection &subscription : std::as_const(loaded.subscriptions))
        QObject::disconnect(subscription);
    if (loaded.player) {
        try {
            co_await loaded.player->dispose();
        } catch (...) {
        }
    }
    // Comes after the player has let go of the file, and also when its disposal failed.
    platform::removeFolder(loaded.directory);
}

} // namespace zentaro
