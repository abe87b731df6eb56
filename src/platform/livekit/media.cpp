/*
 * Turns microphone sound and screen pictures into tracks for the media library, and the library's
 * streams back into Qt signals and sound. On the way out, a Feed produces data and pushes it into
 * an AudioSource or VideoSource, and a LocalTrack holds the feed, the source and the track's
 * handle together. On the way in, a stream registers a listener for its handle, copies each frame
 * it accepts and emits it, and AudioPlayback writes such frames to the default output. Frames
 * cross the library's border as raw addresses, so much of the code here is about how long memory
 * must live.
 */
#include "platform/livekit/media.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QDateTime>
#include <QMediaDevices>
#include <QPainter>

#include <algorithm>

namespace livekit {

namespace {

// The longest side accepted for a received picture; a larger one is refused, not cropped.
constexpr int kMaxSide = 8192;

// Returns a copy of the library's answer, whose handle still has no owner: the caller must put it
// into a Track, or it is never dropped.
proto::OwnedTrack createTrack(bool audio, const QString &name, std::uint64_t source) {
    proto::FfiRequest request;
    proto::FfiResponse response;
    if (audio) {
        auto *create = request.mutable_create_audio_track();
        create->set_name(name.toStdString());
        create->set_source_handle(source);
        response = Ffi::instance().request(request);
        if (!response.has_create_audio_track() || !response.create_audio_track().has_track())
            throw Error(QStringLiteral("The audio track could not be made"));
        return response.create_audio_track().track();
    }
    auto *create = request.mutable_create_video_track();
    create->set_name(name.toStdString());
    create->set_source_handle(source);
    response = Ffi::instance().request(request);
    if (!response.has_create_video_track() || !response.create_video_track().has_track())
        throw Error(QStringLiteral("The video track could not be made"));
    return response.create_video_track().track();
}

QAudioFormat voiceFormat(int sampleRate, int channels) {
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Qt's audio input, cut into 10 ms frames for a source of our own.
class QtMicrophoneFeed : public Feed {
public:
    QtMicrophoneFeed(std::shared_ptr<AudioSource> source, const QAudioDevice &device)
        : _source(std::move(source)),
          _input(std::make_unique<QAudioSource>(device, voiceFormat(_source->sampleRate(), _source->channels()))) {
        _device = _input->start();
        if (!_device) throw Error(QStringLiteral("The microphone could not be opened"));
        // Ten milliseconds is a hundredth of the rate, with two bytes for each sample: 48000 Hz
        // mono gives 480 * 1 * 2 = 960 bytes.
        const qsizetype frameBytes = qsizetype(_source->sampleRate() / 100) * _source->channels() * 2;
        QObject::connect(_device, &QIODevice::readyRead, _device, [this, frameBytes] {
            _pending += _device->readAll();
            // Qt delivers chunks of its own size, so the remainder waits for the next one: 2500
            // bytes make two frames of 960 and leave 580 pending.
            while (_pending.size() >= frameBytes) {
                _source->capture(_pending.left(frameBytes));
                _pending.remove(0, frameBytes);
            }
        });
    }
    ~QtMicrophoneFeed() override { stop(); }
    void stop() override {
        // A second call, such as the destructor's after an explicit stop, returns here and does
        // not touch _device, which went away with the input that owned it.
        if (!_input) return;
        // Disconnected first, so that stopping the input cannot trigger another capture.
        if (_device) QObject::disconnect(_device, nullptr, nullptr, nullptr);
        _input->stop();
        _input.reset();
    }

private:
    std::shared_ptr<AudioSource> _source;
    std::unique_ptr<QAudioSource> _input;
    QIODevice *_device = nullptr;
    QByteArray _pending;
};

class FrameFeed : public Feed {
public:
    FrameFeed(std::shared_ptr<VideoSource> source, ScreenCaptureOptions options, FrameProvider frames)
        : _source(std::move(source)), _options(std::move(options)), _frames(std::move(frames)) {
        _timer.setTimerType(Qt::PreciseTimer);
        // The rate is held between 1 and 60 frames a second, so the interval lies between 1000 and
        // 16 ms; 30 gives 33 ms. The lower bound also keeps a rate of zero out of the division.
        _timer.setInterval(int(1000 / std::clamp(_options.maxFrameRate, 1.0, 60.0)));
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { push(); });
        _timer.start();
        // The first picture is sent at once, without waiting for the first tick.
        push();
    }
    void stop() override { _timer.stop(); }

private:
    void push() {
        QImage frame = _frames(_options.sourceId, QSize(_options.width, _options.height));
        // A provider with nothing to show skips this tick, and the timer asks again at the next
        // one.
        if (frame.isNull()) return;
        // The aspect ratio is kept without padding, so the result can be smaller than asked for:
        // 1920 x 1200 for a target of 1920 x 1080 becomes 1728 x 1080.
        if (frame.size() != QSize(_options.width, _options.height))
            frame = frame.scaled(_options.width, _options.height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The source takes microseconds, the clock gives milliseconds.
        _source->capture(frame, QDateTime::currentMSecsSinceEpoch() * 1000);
    }

    std::shared_ptr<VideoSource> _source;
    ScreenCaptureOptions _options;
    FrameProvider _frames;
    QTimer _timer;
};

// A stream's listener: events go to owner's handler while owner lives; after that their
// handles are only dropped.
template <typename Event, typename Owner>
std::function<void(const Event &)> routedTo(Owner *owner, void (Owner::*handler)(const Event &)) {
    // The QPointer becomes null when the owner is destroyed. This matters because deliver runs a
    // copy of the listener, which can outlast the owner's registration.
    QPointer<Owner> self(owner);
    return [self, handler](const Event &event) {
        if (self) (self.data()->*handler)(event);
        else dropOwnedHandles(event);
    };
}

// Whether a stream's event brings a frame. The end of the stream calls ended; any other event
// only has its handles dropped.
template <typename Event, typename Ended>
bool bringsFrame(const Event &event, Ended ended) {
    // On true the caller has to take over the frame's handle, as nothing has been dropped here.
    if (event.has_eos()) {
        ended();
        return false;
    }
    if (!event.has_frame_received()) {
        dropOwnedHandles(event);
        return false;
    }
    return true;
}

} // namespace

// Takes ownership of the track's handle and keeps a copy of its info, which mute updates later.
Track::Track(const proto::OwnedTrack &owned) : _handle(owned.handle()), _info(owned.info()) {}

// One flag switches echo cancellation, noise suppression and gain control together. A failed
// request throws, so a constructed source starts with a handle.
AudioSource::AudioSource(int sampleRate, int channels, bool voiceProcessing)
    : _sampleRate(sampleRate), _channels(channels) {
    proto::FfiRequest request;
    auto *create = request.mutable_new_audio_source();
    create->set_type(proto::AUDIO_SOURCE_NATIVE);
    create->set_sample_rate(quint32(sampleRate));
    create->set_num_channels(quint32(channels));
    auto *options = create->mutable_options();
    options->set_echo_cancellation(voiceProcessing);
    options->set_noise_suppression(voiceProcessing);
    options->set_auto_gain_control(voiceProcessing);
    const auto response = Ffi::instance().request(request);
    if (!response.has_new_audio_source() || !response.new_audio_source().source().has_handle())
        throw Error(QStringLiteral("The audio source could not be made"));
    _handle = Handle(response.new_audio_source().source().handle());
}

std::shared_ptr<AudioSource> AudioSource::platformMicrophone() {
    proto::FfiRequest request;
    request.mutable_new_platform_audio();
    const auto response = Ffi::instance().request(request);
    if (!response.has_new_platform_audio() || !response.new_platform_audio().has_platform_audio())
        throw Error(QStringLiteral("The platform audio did not start"));
    const auto &platform = response.new_platform_audio().platform_audio();
    // Owned from here on, so each throw below drops the platform audio again.
    Handle platformHandle(platform.handle());
    if (platform.info().recording_device_count() <= 0) throw Error(QStringLiteral("No microphone is available"));

    proto::FfiRequest sourceRequest;
    auto *create = sourceRequest.mutable_new_audio_source();
    create->set_type(proto::AUDIO_SOURCE_PLATFORM);
    create->set_platform_audio_handle(platformHandle.id());
    auto *options = create->mutable_options();
    options->set_echo_cancellation(true);
    options->set_noise_suppression(true);
    options->set_auto_gain_control(true);
    const auto sourceResponse = Ffi::instance().request(sourceRequest);
    if (!sourceResponse.has_new_audio_source() || !sourceResponse.new_audio_source().source().has_handle())
        throw Error(QStringLiteral("The platform audio did not start"));
    std::shared_ptr<AudioSource> source(new AudioSource);
    source->_handle = Handle(sourceResponse.new_audio_source().source().handle());
    // The source keeps the platform audio alive for as long as it is open itself.
    source->_platformAudio = std::move(platformHandle);
    return source;
}

// Expects interleaved 16-bit samples at the source's own rate and channel count. Empty data, or a
// source that has been closed, is passed over without an error.
void AudioSource::capture(const QByteArray &samples) {
    if (!_handle || samples.isEmpty()) return;
    const int frameBytes = 2 * _channels;
    proto::FfiRequest request;
    auto *capture = request.mutable_capture_audio_frame();
    capture->set_source_handle(_handle.id());
    auto *buffer = capture->mutable_buffer();
    buffer->set_data_ptr(reinterpret_cast<std::uintptr_t>(samples.constData()));
    buffer->set_num_channels(quint32(_channels));
    buffer->set_sample_rate(quint32(_sampleRate));
    // Counted for each channel: 960 bytes of mono are 480 samples, and 960 bytes of stereo are
    // 240.
    buffer->set_samples_per_channel(quint32(samples.size() / frameBytes));
    capture->set_request_async_id(Ffi::instance().nextAsyncId());
    const auto response = Ffi::instance().request(request);
    if (!response.has_capture_audio_frame()) throw Error(QStringLiteral("The audio frame was refused"));
    // The library may read the samples until its callback comes, so the byte array, which shares
    // the memory sent above, is kept until then. Registering after the request is early enough,
    // because events reach deliver only through the main thread's event loop.
    Ffi::instance().ignore(response.capture_audio_frame().async_id(), samples);
}

void AudioSource::close() {
    // The source goes before the platform audio it was made from. Both resets do nothing on a
    // second call.
    _handle.reset();
    _platformAudio.reset();
}

VideoSource::VideoSource(int width, int height, bool screencast) {
    proto::FfiRequest request;
    auto *create = request.mutable_new_video_source();
    create->set_type(proto::VIDEO_SOURCE_NATIVE);
    create->mutable_resolution()->set_width(quint32(width));
    create->mutable_resolution()->set_height(quint32(height));
    create->set_is_screencast(screencast);
    const auto response = Ffi::instance().request(request);
    if (!response.has_new_video_source() || !response.new_video_source().source().has_handle())
        throw Error(QStringLiteral("The video source could not be made"));
    _handle = Handle(response.new_video_source().source().handle());
}

void VideoSource::capture(const QImage &frame, qint64 timestampUs) {
    if (!_handle || frame.isNull()) return;
    // The converted picture must stay in this local until the request returns, because only its
    // address is sent.
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    proto::FfiRequest request;
    auto *capture = request.mutable_capture_video_frame();
    capture->set_source_handle(_handle.id());
    capture->set_timestamp_us(timestampUs);
    capture->set_rotation(proto::VIDEO_ROTATION_0);
    auto *buffer = capture->mutable_buffer();
    buffer->set_type(proto::RGBA);
    buffer->set_width(quint32(rgba.width()));
    buffer->set_height(quint32(rgba.height()));
    buffer->set_data_ptr(reinterpret_cast<std::uintptr_t>(rgba.constBits()));
    // The row length comes from the image itself and is not worked out from the width.
    buffer->set_stride(quint32(rgba.bytesPerLine()));
    // The library converts the picture before it answers.
    Ffi::instance().request(request);
}

std::shared_ptr<LocalTrack> LocalTrack::audio(const QString &name, std::shared_ptr<AudioSource> source,
                                              std::unique_ptr<Feed> feed) {
    // If the library refuses the track, this throws, and the feed and this reference to the source
    // are released by their smart pointers.
    std::shared_ptr<LocalTrack> track(new LocalTrack(createTrack(true, name, source->handle())));
    track->_audioSource = std::move(source);
    track->_feed = std::move(feed);
    return track;
}

std::shared_ptr<LocalTrack> LocalTrack::video(const QString &name, std::shared_ptr<VideoSource> source,
                                              std::unique_ptr<Feed> feed) {
    std::shared_ptr<LocalTrack> track(new LocalTrack(createTrack(false, name, source->handle())));
    track->_videoSource = std::move(source);
    track->_feed = std::move(feed);
    return track;
}

// Has no effect once the track is disposed. The cached state takes the value that the library
// answers, not the one asked for.
void LocalTrack::mute(bool muted) {
    if (!_handle) return;
    proto::FfiRequest request;
    request.mutable_local_track_mute()->set_track_handle(_handle.id());
    request.mutable_local_track_mute()->set_mute(muted);
    const auto response = Ffi::instance().request(request);
    if (response.has_local_track_mute()) _info.set_muted(response.local_track_mute().muted());
}

// Ends the feed and mutes, but keeps the track and its source; dispose releases those. Nothing is
// awaited, so the work is done before the call returns.
QCoro::Task<void> LocalTrack::stop() {
    if (_feed) _feed->stop();
    mute(true);
    co_return;
}

QCoro::Task<void> LocalTrack::dispose() {
    // The producer is stopped and destroyed first, then the track is dropped, and its source last,
    // so nothing captures into a closed source. Later calls find everything empty and do nothing.
    if (_feed) _feed->stop();
    _feed.reset();
    _handle.reset();
    if (_audioSource) _audioSource->close();
    if (_videoSource) _videoSource->close();
    co_return;
}

std::shared_ptr<LocalTrack> createMicrophoneTrack() {
    // Qt's input feeds a source of our own; the library's platform audio is not asked for (see
    // AudioSource::platformMicrophone).
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) throw Error(QStringLiteral("No microphone is available"));
    // The feed and the track share this source, and the feed takes its rate and channel count from
    // it, so the format is chosen only here.
    auto source = std::make_shared<AudioSource>(48000, 1);
    auto feed = std::make_unique<QtMicrophoneFeed>(source, device);
    return LocalTrack::audio(QStringLiteral("microphone"), source, std::move(feed));
}

std::shared_ptr<LocalTrack> createScreenShareTrack(const ScreenCaptureOptions &options, FrameProvider frames) {
    // The feed scales to the same width and height that the source is announced with, so both must
    // come from the same options.
    auto source = std::make_shared<VideoSource>(options.width, options.height, true);
    auto feed = std::make_unique<FrameFeed>(source, options, std::move(frames));
    return LocalTrack::video(QStringLiteral("screen"), source, std::move(feed));
}

VideoStream::VideoStream(const Track &track, QObject *parent) : QObject(parent) {
    proto::FfiRequest request;
    auto *create = request.mutable_new_video_stream();
    create->set_track_handle(track.handle());
    create->set_type(proto::VIDEO_STREAM_NATIVE);
    // onEvent refuses any other pixel format, so the two must be changed together.
    create->set_format(proto::RGBA);
    create->set_normalize_stride(true);
    const auto response = Ffi::instance().request(request);
    if (!response.has_new_video_stream() || !response.new_video_stream().stream().has_handle())
        throw Error(QStringLiteral("The video stream could not be opened"));
    _handle = Handle(response.new_video_stream().stream().handle());
    // The listener is set after the stream exists, yet misses no event: events are delivered by
    // the event loop, which does not run in between.
    Ffi::instance().listenVideo(_handle.id(), routedTo(this, &VideoStream::onEvent));
}

VideoStream::~VideoStream() {
    // Done before the _handle member drops the stream. An event still queued then finds no
    // listener, and deliver drops its handles.
    if (Ffi::available()) Ffi::instance().forgetVideo(_handle.id());
}

void VideoStream::onEvent(const proto::VideoStreamEvent &event) {
    if (!bringsFrame(event, [this] { Q_EMIT ended(); })) return;
    const auto &buffer = event.frame_received().buffer();
    Handle frame(buffer.handle()); // dropped once the picture is copied
    const auto &info = buffer.info();
    // The limit is applied while the value is still unsigned, so a huge width cannot turn
    // negative. A width of 10000 becomes 8192, no longer equals the reported one and is refused
    // below.
    const int width = int(std::min<quint32>(info.width(), kMaxSide));
    const int height = int(std::min<quint32>(info.height(), kMaxSide));
    // A missing or zero stride means packed rows of four bytes a pixel, so 5120 for a width of
    // 1280.
    const quint32 stride = info.has_stride() && info.stride() > 0 ? info.stride() : quint32(width) * 4;
    if (info.type() != proto::RGBA || width <= 0 || height <= 0 || info.data_ptr() == 0 ||
        width != int(info.width()) || height != int(info.height()) || stride < quint32(width) * 4)
        return;
    // The first QImage only borrows the library's memory, which is released when the frame handle
    // goes at the end of this method; the deep copy is what stays valid.
    _last = QImage(reinterpret_cast<const uchar *>(std::uintptr_t(info.data_ptr())), width, height,
                   qsizetype(stride), QImage::Format_RGBA8888)
                .copy();
    Q_EMIT frameReceived(_last);
}

AudioStream::AudioStream(const Track &track, int sampleRate, int channels, QObject *parent) : QObject(parent) {
    proto::FfiRequest request;
    auto *create = request.mutable_new_audio_stream();
    create->set_track_handle(track.handle());
    create->set_type(proto::AUDIO_STREAM_NATIVE);
    create->set_sample_rate(quint32(sampleRate));
    create->set_num_channels(quint32(channels));
    const auto response = Ffi::instance().request(request);
    if (!response.has_new_audio_stream() || !response.new_audio_stream().stream().has_handle())
        throw Error(QStringLiteral("The audio stream could not be opened"));
    _handle = Handle(response.new_audio_stream().stream().handle());
    Ffi::instance().listenAudio(_handle.id(), routedTo(this, &AudioStream::onEvent));
}

AudioStream::~AudioStream() {
    if (Ffi::available()) Ffi::instance().forgetAudio(_handle.id());
}

void AudioStream::onEvent(const proto::AudioStreamEvent &event) {
    if (!bringsFrame(event, [this] { Q_EMIT ended(); })) return;
    const auto &buffer = event.frame_received().frame();
    // Held until the method returns, so that refused frames are released as well as copied ones.
    Handle frame(buffer.handle());
    const auto &info = buffer.info();
    // Multiplied in 64 bits, because the product of two 32-bit counts could wrap and slip under
    // the limit below.
    const quint64 samples = quint64(info.samples_per_channel()) * info.num_channels();
    // A frame is at most a second of 8 channels at 192 kHz.
    if (info.data_ptr() == 0 || samples == 0 || samples > 192000ull * 8) return;
    // Two bytes for each sample; this constructor copies, so the receivers do not depend on the
    // library's buffer.
    const QByteArray bytes(reinterpret_cast<const char *>(std::uintptr_t(info.data_ptr())), qsizetype(samples * 2));
    Q_EMIT frameReceived(bytes, int(info.sample_rate()), int(info.num_channels()));
}

// The stream is asked for the same 48000 Hz stereo that the sink is opened with, so samples are
// written as they come. Without an output device the object still exists but stays silent.
AudioPlayback::AudioPlayback(const Track &track, QObject *parent)
    : QObject(parent), _stream(track, 48000, 2, this) {
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) return;
    _sink = new QAudioSink(output, voiceFormat(48000, 2), this);
    // Stereo at 16 bits is 192000 bytes a second, and a fifth of that is 38400.
    _sink->setBufferSize(48000 * 2 * 2 / 5); // 200 ms
    _device = _sink->start();
    if (!_device) return;
    QObject::connect(&_stream, &AudioStream::frameReceived, this, [this](const QByteArray &samples) {
        if (_device) _device->write(samples);
    });
}

AudioPlayback::~AudioPlayback() {
    // Stopped while the stream and the device pointer still exist; the sink itself is a child and
    // is deleted by QObject afterwards.
    if (_sink) _sink->stop();
}

} // namespace livekit
