#include "platform/media/audio_recorder.h"

#include "platform/media/media_error.h"
#include "platform/settled.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>

#include <gst/gst.h>

namespace platform {

void enableAacEncoder() {
    static const bool done = [] {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        // Marginal is the least rank that Qt and the encoding bin take; a higher one made playback
        // at 2.0x run at about normal speed here.
        if (GstPluginFeature *encoder = gst_registry_lookup_feature(gst_registry_get(), "avenc_aac")) {
            if (gst_plugin_feature_get_rank(encoder) < GST_RANK_MARGINAL)
                gst_plugin_feature_set_rank(encoder, GST_RANK_MARGINAL);
            gst_object_unref(encoder);
        }
        return true;
    }();
    Q_UNUSED(done);
}

// Qt reads the encoders once, when its multimedia back end starts (the first player or device
// query), so the rank is raised with the application object, before any of that.
Q_COREAPP_STARTUP_FUNCTION(enableAacEncoder)

namespace {

class QtAudioRecorder : public AudioRecorder {
public:
    explicit QtAudioRecorder(std::chrono::milliseconds limit) : _limit(limit) {
        _session.setAudioInput(&_input);
        _session.setRecorder(&_recorder);
        connect(&_recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState) {
                _started.resolve(false);
                _stopped.resolve(true);
            }
        });
        // "Recording" is reported before the sound flows; the first length is the real start.
        connect(&_recorder, &QMediaRecorder::durationChanged, this, [this](qint64 duration) {
            if (duration > 0) _started.resolve(true);
        });
        connect(&_recorder, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error error, const QString &) {
            if (error == QMediaRecorder::NoError) return;
            _started.resolve(false);
            _stopped.resolve(false);
        });
    }

    ~QtAudioRecorder() override {
        _disposed = true;
        _started.resolve(false);
        _stopped.resolve(false);
    }

    QCoro::Task<bool> hasPermission() override {
        check();
        co_return !QMediaDevices::defaultAudioInput().isNull();
    }

    QCoro::Task<void> start(QString path, RecordingSettings settings) override {
        check();
        if (_running) throw MediaError(QStringLiteral("start"));
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) throw MediaError(QStringLiteral("start"));
        enableAacEncoder();
        _running = true;
        _path = path;
        _input.setDevice(device);
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        _recorder.setMediaFormat(format);
        _recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        _recorder.setAudioBitRate(settings.bitRate);
        _recorder.setAudioSampleRate(settings.sampleRate);
        _recorder.setAudioChannelCount(settings.channels);
        _recorder.setOutputLocation(QUrl::fromLocalFile(path));
        Settled<bool> started = _started;
        QTimer::singleShot(_limit, this, [started]() mutable { started.resolve(false); });
        _recorder.record();
        // The back end settles the format when it starts: refuse anything but AAC rather than
        // write another codec under the .m4a name.
        if (_recorder.mediaFormat().audioCodec() != QMediaFormat::AudioCodec::AAC) {
            _recorder.stop();
            throw MediaError(QStringLiteral("codec"));
        }
        const bool running = co_await started;
        if (!running) throw MediaError(QStringLiteral("start"));
    }

    QCoro::Task<std::optional<QString>> stop() override {
        check();
        co_await finish();
        const QString path = _recorder.actualLocation().isLocalFile() ? _recorder.actualLocation().toLocalFile() : _path;
        if (path.isEmpty() || !QFileInfo(path).isFile()) co_return std::nullopt;
        co_return path;
    }

    QCoro::Task<void> cancel() override {
        check();
        co_await finish();
        if (!_path.isEmpty()) QFile::remove(_path);
        const QUrl actual = _recorder.actualLocation();
        if (actual.isLocalFile()) QFile::remove(actual.toLocalFile());
    }

    QCoro::Task<void> dispose() override {
        if (_disposed) co_return;
        _disposed = true;
        if (_recorder.recorderState() != QMediaRecorder::StoppedState) _recorder.stop();
        _session.setRecorder(nullptr);
        _session.setAudioInput(nullptr);
        co_return;
    }

private:
    void check() const {
        if (_disposed) throw MediaError(QStringLiteral("disposed"));
    }

    // Stops the recorder and waits until the file is written: stop() returns before that.
    QCoro::Task<void> finish() {
        if (!_running || _stopped.isSettled()) co_return;
        Settled<bool> stopped = _stopped;
        if (_recorder.recorderState() == QMediaRecorder::StoppedState) co_return;
        QTimer::singleShot(_limit, this, [stopped]() mutable { stopped.resolve(false); });
        _recorder.stop();
        co_await stopped;
    }

    QMediaCaptureSession _session;
    QAudioInput _input;
    QMediaRecorder _recorder;
    std::chrono::milliseconds _limit;
    Settled<bool> _started;
    Settled<bool> _stopped;
    QString _path;
    bool _running = false;
    bool _disposed = false;
};

} // namespace

std::unique_ptr<AudioRecorder> makeAudioRecorder(std::chrono::milliseconds limit) {
    return std::make_unique<QtAudioRecorder>(limit);
}

} // namespace platform
