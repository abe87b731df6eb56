/*
 * Records one voice clip through a platform recorder into a fresh temporary folder and returns the
 * finished file's bytes in memory. The folder path is set on start and taken back on dispose, so
 * stopping or cancelling leaves it in place and dispose has to end each use. Problems found here
 * are thrown as a MediaError with a short code, while the recorder's own exceptions pass through
 * to the awaiting caller.
 */
#include "zentaro/features/native_voice_capture.h"

#include "platform/media/audio_recorder.h"
#include "platform/media/media_error.h"
#include "platform/media/media_files.h"

#include <QDateTime>
#include <QFile>

#include <exception>

namespace zentaro {

NativeVoiceCapture::NativeVoiceCapture() : NativeVoiceCapture(platform::makeAudioRecorder()) {}

NativeVoiceCapture::NativeVoiceCapture(std::unique_ptr<platform::AudioRecorder> recorder)
    : _recorder(std::move(recorder)) {}

// Defined here because the header only forward-declares AudioRecorder, and unique_ptr needs the
// complete type to delete it.
NativeVoiceCapture::~NativeVoiceCapture() = default;

QCoro::Task<void> NativeVoiceCapture::start() {
    const bool allowed = co_await _recorder->hasPermission();
    if (!allowed) throw platform::MediaError(QStringLiteral("permission"));
    // Permission comes first, so a refusal creates no folder. The path is stored before the
    // recorder starts, so dispose can still find the folder when starting fails.
    _directory = platform::makeTemporaryFolder(kFolderPrefix);
    const QString file = _directory + QStringLiteral("/voice.m4a");
    co_await _recorder->start(file, platform::RecordingSettings{});
}

QCoro::Task<PickedAttachment> NativeVoiceCapture::stop() {
    const std::optional<QString> path = co_await _recorder->stop();
    if (!path) throw platform::MediaError(QStringLiteral("empty"));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) throw platform::MediaError(QStringLiteral("empty"));
    if (file.size() > kAttachmentMaxBytes) throw platform::MediaError(QStringLiteral("size"));
    // Read at most one byte past the limit, in case the file grew after its size was told.
    const QByteArray bytes = file.read(kAttachmentMaxBytes + 1);
    if (bytes.size() > kAttachmentMaxBytes) throw platform::MediaError(QStringLiteral("size"));
    if (bytes.isEmpty()) throw platform::MediaError(QStringLiteral("empty"));
    co_return PickedAttachment{
        QStringLiteral("voice-") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".m4a"), bytes};
}

QCoro::Task<void> NativeVoiceCapture::cancel() { co_await _recorder->cancel(); }

QCoro::Task<void> NativeVoiceCapture::dispose() {
    std::exception_ptr failure;
    try {
        co_await _recorder->dispose();
    } catch (...) {
        // The failure is kept rather than thrown at once, so the folder is removed before the
        // caller hears of it.
        failure = std::current_exception();
    }
    platform::removeFolder(std::exchange(_directory, {}));
    if (failure) std::rethrow_exception(failure);
}

} // namespace zentaro
