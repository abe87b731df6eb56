#pragma once

// A room of the media server: connect, the local participant that publishes, the remote
// participants with their publications, the active speakers. Every remote audio track that the
// room subscribes to plays on the default output.

#include "platform/livekit/media.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <QCoroTask>

#include <map>
#include <memory>
#include <vector>

namespace livekit {

class Room;

class TrackPublication {
public:
    explicit TrackPublication(const proto::OwnedTrackPublication &owned)
        : _handle(owned.handle()), _info(owned.info()) {}

    QString sid() const { return QString::fromStdString(_info.sid()); }
    proto::TrackSource source() const { return _info.source(); }
    bool isAudio() const { return _info.kind() == proto::KIND_AUDIO; }
    bool isVideo() const { return _info.kind() == proto::KIND_VIDEO; }
    bool muted() const { return _info.muted(); }
    // The track: a local one once published, a remote one once subscribed.
    std::shared_ptr<Track> track() const { return _track; }

private:
    friend class Room;
    friend class LocalParticipant;
    Handle _handle;
    proto::TrackPublicationInfo _info;
    std::shared_ptr<Track> _track;
};

class Participant {
public:
    explicit Participant(const proto::OwnedParticipant &owned) : _handle(owned.handle()), _info(owned.info()) {}
    virtual ~Participant() = default;

    QString identity() const { return QString::fromStdString(_info.identity()); }
    QString sid() const { return QString::fromStdString(_info.sid()); }
    // Publications in the order they came.
    const std::vector<std::unique_ptr<TrackPublication>> &publications() const { return _publications; }
    TrackPublication *publication(proto::TrackSource source) const;
    TrackPublication *publicationBySid(const QString &sid) const;

protected:
    friend class Room;
    Handle _handle;
    proto::ParticipantInfo _info;
    std::vector<std::unique_ptr<TrackPublication>> _publications;
};

struct PublishOptions {
    proto::TrackSource source = proto::SOURCE_UNKNOWN;
    quint64 maxBitrate = 0;    // 0: the library's choice
    double maxFrameRate = 0;   // video only; 0: the library's choice
};

class LocalParticipant : public Participant {
public:
    LocalParticipant(Room *room, const proto::OwnedParticipant &owned) : Participant(owned), _room(room) {}

    // The sources the server lets this participant publish.
    QList<proto::TrackSource> publishableSources() const;
    bool microphoneEnabled() const { return enabled(proto::SOURCE_MICROPHONE); }
    bool screenShareEnabled() const { return enabled(proto::SOURCE_SCREENSHARE); }

    // Publishes the track; answers the publication's sid.
    QCoro::Task<QString> publishTrack(std::shared_ptr<LocalTrack> track, PublishOptions options);
    QCoro::Task<void> unpublishTrack(QString sid);

private:
    friend class Room;
    bool enabled(proto::TrackSource source) const;
    Room *_room;
};

class Room : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Connected, Reconnecting };

    explicit Room(QObject *parent = nullptr);
    // Leaves the server at once when still connected, and drops every handle.
    ~Room() override;

    // Done when connected; throws Error when the connection fails. No token or query of the
    // address enters the failure's text.
    QCoro::Task<void> connect(QString url, QString token);
    QCoro::Task<void> disconnect();
    // Drops every handle of the room at once.
    void dispose();

    State state() const { return _state; }
    LocalParticipant *localParticipant() const { return _local.get(); }
    // Remote participants in the order they joined.
    const std::vector<std::unique_ptr<Participant>> &remoteParticipants() const { return _remote; }
    QStringList activeSpeakers() const { return _speakers; }
    std::uint64_t handle() const { return _handle.id(); }
    bool playsRemoteAudio() const { return _playRemoteAudio; }
    void setPlaysRemoteAudio(bool play) { _playRemoteAudio = play; }

Q_SIGNALS:
    void changed();
    void trackSubscribed(const QString &identity, const QString &sid);

private:
    friend class LocalParticipant;
    void onEvent(const proto::RoomEvent &event);
    Participant *participant(const std::string &identity) const;
    void setMuted(const std::string &identity, const std::string &sid, bool muted);
    void removeParticipant(const std::string &identity);
    void stopPlayback(const QString &sid);
    void clear();
    // An asynchronous request whose callback the room waits for; cancelled when the room goes.
    std::uint64_t send(proto::FfiRequest &request);
    // Gives up a connect still running: when it succeeds after all, that room leaves at once.
    void abandonConnect();

    Handle _handle;
    State _state = State::Disconnected;
    std::unique_ptr<LocalParticipant> _local;
    std::vector<std::unique_ptr<Participant>> _remote;
    QStringList _speakers;
    QSet<std::uint64_t> _waiting;
    std::uint64_t _connecting = 0; // the async id of the connect that runs
    std::map<QString, std::unique_ptr<AudioPlayback>> _playback;
    bool _playRemoteAudio = true;
};

} // namespace livekit
