#pragma once

// One recording of the hold-to-record button: the platform's recorder and the temporary folder
// ("korvane-hold-…") that holds its file.

#include "zentaro/core/attachments.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace platform {
class AudioRecorder;
}

namespace zentaro {

class NativeVoiceCapture {
public:
    static inline const QString kFolderPrefix = QStringLiteral("korvane-hold-");

    // Over a new platform audio recorder.
    NativeVoiceCapture();
    explicit NativeVoiceCapture(std::unique_ptr<platform::AudioRecorder> recorder);
    ~NativeVoiceCapture();

    // Fails with MediaError "permission" when the microphone may not be used; a failure to make
    // the folder or to start the recorder passes on.
    QCoro::Task<void> start();
    // The recording as "voice-<epoch milliseconds>.m4a". Fails with MediaError "empty" (no file,
    // or no bytes) or "size" (over 26,214,400 bytes, told before reading).
    QCoro::Task<PickedAttachment> stop();
    // Discards the recording.
    QCoro::Task<void> cancel();
    // Lets go of the recorder, then deletes the folder, also when letting go failed.
    QCoro::Task<void> dispose();

    // The folder of the recording, empty until it exists.
    QString directory() const { return _directory; }

private:
    std::unique_ptr<platform::AudioRecorder> _recorder;
    QString _directory;
};

} // namespace zentaro
