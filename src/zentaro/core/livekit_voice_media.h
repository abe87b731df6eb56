#pragma once

// The voice room's connection to the media server: one connection at a time, the microphone
// and one shared screen, the speakers and the screen someone shares.

#include "zentaro/core/shared_operation.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace livekit {
class Track;
}

namespace zentaro {

// A state failure of the media connection; `text` is one of the fixed texts below.
class VoiceMediaFailure : public std::exception {
public:
    explicit VoiceMediaFailure(QString text) : text(std::move(text)), _what(this->text.toStdString()) {}
    const char *what() const noexcept override { return _what.c_str(); }
    QString text;

private:
    std::string _what;
};

namespace voicetexts {
inline const QString secureRequired = QStringLiteral("Secure voice connection required");
inline const QString activeOrClosing = QStringLiteral("Voice connection is already active or closing");
inline const QString disconnected = QStringLiteral("Voice disconnected");
inline const QString capturePending = QStringLiteral("Capture already pending");
inline const QString captureCancelled = QStringLiteral("Voice capture cancelled");
inline const QString permissionMissing = QStringLiteral("Screen permission not received");
} // namespace voicetexts

enum class MediaSource { Microphone, ScreenShare };

// A track as the media connection sees it: local ones are stopped and disposed.
class MediaTrack {
public:
    virtual ~MediaTrack() = default;
    virtual bool isAudio() const = 0;
    virtual bool isVideo() const { return !isAudio(); }
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> dispose() = 0;
    // Two wrappers of one track answer the same identity.
    virtual const void *identity() const { return this; }
    // The client's own track, for drawing; null for a track of a test.
    virtual std::shared_ptr<livekit::Track> native() const { return {}; }
};

struct MediaPublication {
    QString sid;
    bool muted = false;
    std::shared_ptr<MediaTrack> track;   // null until published or subscribed
};

class MediaLocalParticipant {
public:
    virtual ~MediaLocalParticipant() = default;
    // The protocol's names of the sources it may publish ("MICROPHONE", "SCREEN_SHARE", …).
    virtual QStringList publishableSources() const = 0;
    virtual bool microphoneEnabled() const = 0;
    virtual bool screenShareEnabled() const = 0;
    virtual std::optional<MediaPublication> publication(MediaSource source) const = 0;
    // Publishes as audio or video by the track's kind; answers the publication's sid.
    virtual QCoro::Task<QString> publish(std::shared_ptr<MediaTrack> track, MediaSource source) = 0;
    virtual QCoro::Task<void> unpublish(QString sid) = 0;
};

class MediaRoom : public QObject {
    Q_OBJECT
public:
    virtual QCoro::Task<void> connect(QString url, QString token) = 0;
    virtual bool isDisconnected() const = 0;
    // Null until connected.
    virtual std::shared_ptr<MediaLocalParticipant> localParticipant() const = 0;
    // Each remote participant's publication of `source`, in the room's order (none: nullopt).
    virtual std::vector<std::optional<MediaPublication>> remotePublications(MediaSource source) const = 0;
    virtual QStringList activeSpeakers() const = 0;
    virtual QCoro::Task<void> disconnect() = 0;
    virtual QCoro::Task<void> dispose() = 0;

Q_SIGNALS:
    void changed();
};

struct ScreenCaptureSettings {
    QString sourceId;
    int width = 1280;
    int height = 720;
    double captureFrameRate = 5;
    double encodingFrameRate = 5;
    quint64 maxBitrate = 800000;
    bool captureAudio = false;
    bool broadcastExtension = false;
};

// What the session relies on of the media connection.
class VoiceMedia : public QObject {
    Q_OBJECT
public:
    virtual bool connected() const = 0;
    virtual bool microphoneOn() const = 0;
    virtual bool sharing() const = 0;
    virtual QCoro::Task<void> connect(QString url, QString token) = 0;
    // Single flight: every caller while one runs gets the same operation.
    virtual SharedOperation disconnect() = 0;
    virtual QCoro::Task<void> microphone(bool on) = 0;
    // A desktop source id starts sharing it; nullopt stops sharing.
    virtual QCoro::Task<void> share(std::optional<QString> sourceId) = 0;
    virtual std::shared_ptr<MediaTrack> screen() const = 0;
    virtual QSet<QString> speakers() const = 0;

Q_SIGNALS:
    void changed();
};

struct VoiceMediaTimings {
    std::chrono::milliseconds releaseLimit{2000};   // each step of a release or of closing the room
    std::chrono::milliseconds permissionWait{100};  // one round of waiting for the screen right
    int permissionRounds = 30;
};

// Whether the media server's address may be used: "wss", or "ws" to this machine only.
bool secureVoiceAddress(const QString &url);

class LiveKitVoiceMedia : public VoiceMedia {
    Q_OBJECT
public:
    using RoomFactory = std::function<std::unique_ptr<MediaRoom>()>;
    using MicrophoneTrackFactory = std::function<QCoro::Task<std::shared_ptr<MediaTrack>>()>;
    using ScreenTrackFactory = std::function<QCoro::Task<std::shared_ptr<MediaTrack>>(ScreenCaptureSettings)>;

    LiveKitVoiceMedia();
    LiveKitVoiceMedia(RoomFactory room, MicrophoneTrackFactory microphone, ScreenTrackFactory screen,
                      VoiceMediaTimings timings = {});
    ~LiveKitVoiceMedia() override;

    bool connected() const override;
    bool microphoneOn() const override;
    bool sharing() const override;
    QCoro::Task<void> connect(QString url, QString token) override;
    SharedOperation disconnect() override;
    QCoro::Task<void> microphone(bool on) override;
    QCoro::Task<void> share(std::optional<QString> sourceId) override;
    std::shared_ptr<MediaTrack> screen() const override;
    QSet<QString> speakers() const override;

    // The client's own parts, as the product uses them.
    static std::unique_ptr<MediaRoom> defaultRoom();
    static QCoro::Task<std::shared_ptr<MediaTrack>> defaultMicrophoneTrack();
    static QCoro::Task<std::shared_ptr<MediaTrack>> defaultScreenTrack(ScreenCaptureSettings settings);

private:
    struct _Capture {
        std::shared_ptr<MediaTrack> track;
        std::shared_ptr<MediaLocalParticipant> participant;
        MediaSource source;
        std::optional<QString> sid;
    };
    struct _VoiceConnection {
        std::unique_ptr<MediaRoom> room;
        bool closed = false;
        std::vector<std::shared_ptr<_Capture>> captures;
        QSet<MediaSource> pendingSources;
        QHash<MediaSource, int> generations;
        QMetaObject::Connection listening;
        int cancel(MediaSource source) { return ++generations[source]; }
    };
    using Connection = std::shared_ptr<_VoiceConnection>;
    using CreateTrack = std::function<QCoro::Task<std::shared_ptr<MediaTrack>>()>;

    QCoro::Task<void> _capture(Connection connection, MediaSource source, CreateTrack createTrack);
    QCoro::Task<void> _stopSource(Connection connection, MediaSource source);
    static QCoro::Task<void> _releaseCapture(std::shared_ptr<_Capture> capture, VoiceMediaTimings timings);
    static QCoro::Task<void> _closeRoom(Connection connection, VoiceMediaTimings timings);
    static QCoro::Task<void> _disconnect(QPointer<LiveKitVoiceMedia> self, Connection connection,
                                         SharedOperation closing, VoiceMediaTimings timings);
    std::shared_ptr<MediaLocalParticipant> localParticipant() const;

    RoomFactory _roomFactory;
    MicrophoneTrackFactory _microphoneTrackFactory;
    ScreenTrackFactory _screenTrackFactory;
    VoiceMediaTimings _timings;
    Connection _connection;
    std::optional<SharedOperation> _closing;
};

} // namespace zentaro
