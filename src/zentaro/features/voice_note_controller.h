#pragma once

// The playback of one voice message: nothing is fetched until the first play, which downloads
// the file, decodes it into a temporary folder of its own ("korvane-inline-voice-…") and plays
// it. Only one voice message plays at a time in the whole process.

#include <QJsonValue>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class AudioPlayer;
}

namespace zentaro {

// The audio player of one file. Every operation passes the platform player's failure on.
class NativeVoicePlayer : public QObject {
    Q_OBJECT

public:
    // Over a new platform audio player.
    NativeVoicePlayer();
    explicit NativeVoicePlayer(std::unique_ptr<platform::AudioPlayer> player);
    ~NativeVoicePlayer() override;

    // The file's length in milliseconds, or none when the player cannot tell it.
    QCoro::Task<std::optional<qint64>> load(QString path);
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    QCoro::Task<void> seek(qint64 milliseconds);
    QCoro::Task<void> setSpeed(double speed);
    QCoro::Task<void> dispose();

Q_SIGNALS:
    void positions(qint64 milliseconds);
    // True while it plays and has not completed the file.
    void playback(bool playing);
    // Playback failed after it had started.
    void playbackFailed();

private:
    std::unique_ptr<platform::AudioPlayer> _player;
};

// The file's bytes from a download answer: an object whose "data" is the bytes in base64. Fails
// with FormatError "data" (no text "data"), "size" (text over the limit, tested before decoding,
// or 0 or too many bytes) or "base64" (a character outside the alphabet).
QByteArray voiceNoteBytes(const QJsonValue &answer);

class VoiceNoteController : public QObject {
    Q_OBJECT

public:
    // The download answer (a decoded JSON value).
    using Loader = std::function<QCoro::Task<QJsonValue>()>;
    using PlayerFactory = std::function<std::unique_ptr<NativeVoicePlayer>()>;
    // The folder in which the note makes its own temporary folder; by default the platform's.
    using TemporaryDirectory = std::function<QCoro::Task<QString>()>;

    // Limits on the download answer: the text of "data", and the decoded bytes.
    static constexpr qsizetype kMaxDataCharacters = 34'952'536;
    static constexpr qsizetype kMaxBytes = 26'214'400;
    static inline const QString kFolderPrefix = QStringLiteral("korvane-inline-voice-");

    explicit VoiceNoteController(Loader loader, PlayerFactory playerFactory = {},
                                 TemporaryDirectory temporaryDirectory = {}, QObject *parent = nullptr);
    ~VoiceNoteController() override;

    // Plays or pauses. Does nothing while loading or after dispose().
    QCoro::Task<void> toggle();
    // Clears the play request; the player's own failure to pause is ignored.
    QCoro::Task<void> pause(bool notify = true);
    QCoro::Task<void> seek(double milliseconds);
    // 1 -> 1.5 -> 2 -> 1.
    QCoro::Task<void> changeSpeed();
    // Stops every running step at its next check, lets go of the player and the folder.
    void dispose();

    // The note that last started to play, or none.
    static VoiceNoteController *current();

    bool loading() const { return _loading; }
    bool playing() const { return _playing; }
    bool failed() const { return _failed; }
    bool disposed() const { return _disposed; }
    bool playRequested() const { return _playRequested; }
    qint64 position() const { return _position; }
    qint64 duration() const { return _duration; }
    double speed() const { return _speed; }
    bool hasPlayer() const { return bool(_player); }
    // The temporary folder of the loaded file, empty when there is none.
    QString directory() const { return _directory; }

Q_SIGNALS:
    void changed();

private:
    struct Released {
        QList<QMetaObject::Connection> subscriptions;
        std::shared_ptr<NativeVoicePlayer> player;
        QString directory;
    };
    // Takes the player, its subscriptions and the folder out, for release().
    Released takeLoaded();
    static QCoro::Task<void> release(Released loaded);
    static QCoro::Task<void> startPlayback(QPointer<VoiceNoteController> self, std::shared_ptr<NativeVoicePlayer> player);
    void notify();
    void playbackFailed();
    // Steps that may fail: download, decode, folder, file, player, seek and speed.
    QCoro::Task<void> prepareAndPlay(QPointer<VoiceNoteController> self);

    Loader _loader;
    PlayerFactory _playerFactory;
    TemporaryDirectory _temporaryDirectory;
    std::shared_ptr<NativeVoicePlayer> _player;
    QString _directory;
    QList<QMetaObject::Connection> _subscriptions;
    bool _loading = false;
    bool _playing = false;
    bool _failed = false;
    bool _disposed = false;
    bool _playRequested = false;
    qint64 _position = 0;
    qint64 _duration = 0;
    double _speed = 1.0;
};

} // namespace zentaro
