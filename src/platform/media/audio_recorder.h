#pragma once

// The platform's audio recorder: the default input, recorded into one local file.

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace platform {

struct RecordingSettings {
    int bitRate = 64'000;
    int sampleRate = 44'100;
    int channels = 1;
};

// Every operation fails with MediaError; after dispose() every one fails with "disposed".
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the microphone may be used: a default audio input exists.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // AAC-LC in an M4A file at path; ends once the recorder runs. Fails with "start" (no input,
    // the recorder refused or did not start in time) or "codec" (no AAC encoder).
    virtual QCoro::Task<void> start(QString path, RecordingSettings settings) = 0;
    // Ends the recording once the file is complete; its path, or none when no file was written.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends the recording and deletes its file.
    virtual QCoro::Task<void> cancel() = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

// The recorder over Qt Multimedia. Waits at most `limit` for the recorder to start or stop.
std::unique_ptr<AudioRecorder> makeAudioRecorder(std::chrono::milliseconds limit = std::chrono::seconds(10));

// Makes the AAC encoder available to recorders; runs once, with the application object. Qt's
// GStreamer back end skips encoders without a rank, and the AAC encoder here has none, so
// recordings would otherwise silently come out as MP3.
void enableAacEncoder();

} // namespace platform
