#pragma once

// Tracks, the sources that feed local tracks, and the streams that read a track's frames.

#include "platform/livekit/ffi.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <functional>
#include <memory>

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace livekit {

// A track of the media client, local or remote.
class Track {
public:
    explicit Track(const proto::OwnedTrack &owned);
    virtual ~Track() = default;
    Track(const Track &) = delete;
    Track &operator=(const Track &) = delete;

    QString sid() const { return QString::fromStdString(_info.sid()); }
    QString name() const { return QString::fromStdString(_info.name()); }
    bool isAudio() const { return _info.kind() == proto::KIND_AUDIO; }
    bool isVideo() const { return _info.kind() == proto::KIND_VIDEO; }
    bool isRemote() const { return _info.remote(); }
    bool muted() const { return _info.muted(); }
    std::uint64_t handle() const { return _handle.id(); }
    bool disposed() const { return !_handle; }

protected:
    Handle _handle;
    proto::TrackInfo _info;
};

// Audio made by the program (16-bit interleaved samples) for a local track.
class AudioSource {
public:
    // `voiceProcessing`: echo cancellation, noise suppression and gain control (off for a tone).
    AudioSource(int sampleRate, int channels, bool voiceProcessing = true);
    // The microphone through the library's own platform audio; throws Error where it does not
    // start (no device, no sound server). Once a room's media engine has shut the library's
    // device module down (a connect given up or retried can), this request never returns: it
    // walks device numbers without end on the calling thread. Not used by
    // createMicrophoneTrack for that reason.
    static std::shared_ptr<AudioSource> platformMicrophone();

    int sampleRate() const { return _sampleRate; }
    int channels() const { return _channels; }
    std::uint64_t handle() const { return _handle.id(); }
    // Hands the samples over; the library reads them while it works, so they stay alive until
    // it answers.
    void capture(const QByteArray &samples);
    void close();

private:
    AudioSource() = default;
    Handle _handle;
    Handle _platformAudio;
    int _sampleRate = 48000;
    int _channels = 1;
};

// Pictures made by the program for a local video track.
class VideoSource {
public:
    VideoSource(int width, int height, bool screencast);
    std::uint64_t handle() const { return _handle.id(); }
    void capture(const QImage &frame, qint64 timestampUs);
    void close() { _handle.reset(); }

private:
    Handle _handle;
};

// What keeps a local track supplied (a microphone, a frame timer); stopped with the track.
class Feed {
public:
    virtual ~Feed() = default;
    virtual void stop() = 0;
};

class LocalTrack : public Track {
public:
    static std::shared_ptr<LocalTrack> audio(const QString &name, std::shared_ptr<AudioSource> source,
                                             std::unique_ptr<Feed> feed = {});
    static std::shared_ptr<LocalTrack> video(const QString &name, std::shared_ptr<VideoSource> source,
                                             std::unique_ptr<Feed> feed = {});

    void mute(bool muted);
    // Ends the capture: the feed stops and the track is muted.
    QCoro::Task<void> stop();
    // Frees the track and its source.
    QCoro::Task<void> dispose();

    std::shared_ptr<AudioSource> audioSource() const { return _audioSource; }
    std::shared_ptr<VideoSource> videoSource() const { return _videoSource; }

private:
    LocalTrack(const proto::OwnedTrack &owned) : Track(owned) {}
    std::shared_ptr<AudioSource> _audioSource;
    std::shared_ptr<VideoSource> _videoSource;
    std::unique_ptr<Feed> _feed;
};

// The client's default microphone track: Qt's audio input feeding a source of our own. Throws
// Error when there is no microphone at all.
std::shared_ptr<LocalTrack> createMicrophoneTrack();

// A screen-share track fed at `fps` from `frames` (each call gives the current picture).
struct ScreenCaptureOptions {
    QString sourceId;
    int width = 1280;
    int height = 720;
    double maxFrameRate = 5;
    quint64 maxBitrate = 800000;
    bool captureAudio = false;
};
using FrameProvider = std::function<QImage(const QString &sourceId, QSize size)>;
std::shared_ptr<LocalTrack> createScreenShareTrack(const ScreenCaptureOptions &options, FrameProvider frames);

class VideoStream : public QObject {
    Q_OBJECT
public:
    explicit VideoStream(const Track &track, QObject *parent = nullptr);
    ~VideoStream() override;
    QImage lastFrame() const { return _last; }

Q_SIGNALS:
    void frameReceived(const QImage &frame);
    void ended();

private:
    void onEvent(const proto::VideoStreamEvent &event);
    Handle _handle;
    QImage _last;
};

class AudioStream : public QObject {
    Q_OBJECT
public:
    AudioStream(const Track &track, int sampleRate, int channels, QObject *parent = nullptr);
    ~AudioStream() override;

Q_SIGNALS:
    // 16-bit interleaved samples.
    void frameReceived(const QByteArray &samples, int sampleRate, int channels);
    void ended();

private:
    void onEvent(const proto::AudioStreamEvent &event);
    Handle _handle;
};

// Plays one remote audio track on the default output; silent where there is none.
class AudioPlayback : public QObject {
public:
    explicit AudioPlayback(const Track &track, QObject *parent = nullptr);
    ~AudioPlayback() override;
    bool playing() const { return _device != nullptr; }

private:
    AudioStream _stream;
    QAudioSink *_sink = nullptr;
    QPointer<QIODevice> _device;
};

} // namespace livekit
