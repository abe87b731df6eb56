#pragma once

// The press-and-hold microphone button of the chat composer: hold to record, release to send,
// slide sideways to cancel. The composer draws the running time from onRecordingState.

#include "platform/settled.h"
#include "zentaro/core/attachments.h"

#include <QAbstractButton>
#include <QPoint>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {
class AudioRecorder;
}

namespace zentaro {

class NativeVoiceCapture;

class HoldVoiceButton : public QAbstractButton {
    Q_OBJECT

public:
    using Recorded = std::function<void(PickedAttachment)>;
    // (recording, whole seconds, cancelling)
    using RecordingState = std::function<void(bool, int, bool)>;
    // A new platform recorder for each press.
    using RecorderFactory = std::function<std::unique_ptr<platform::AudioRecorder>()>;

    static constexpr int kCancelDistance = 70;   // logical pixels either way
    static constexpr int kLimitTicks = 1'800;   // 180 s of 100 ms ticks
    static constexpr int kShortestTicks = 5;

    HoldVoiceButton(bool enabled, bool arabic, Recorded onRecorded, RecordingState onRecordingState,
                    QWidget *parent = nullptr, RecorderFactory recorders = {},
                    std::chrono::milliseconds tickInterval = std::chrono::milliseconds(100));
    ~HoldVoiceButton() override;

    bool holding() const { return _holding; }
    bool cancelling() const { return _cancelling; }
    bool started() const { return _started; }
    bool recording() const { return bool(_capture); }
    int ticks() const { return _ticks; }
    // The folder of the recording under way, empty when there is none.
    QString recordingFolder() const;

    QSize sizeHint() const override { return {48, 48}; }

public Q_SLOTS:
    // One step of the ticker; does nothing unless the recorder runs.
    void tick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void begin();
    QCoro::Task<void> start(std::shared_ptr<NativeVoiceCapture> capture, platform::Settled<bool> starting);
    void complete(bool send);
    QCoro::Task<void> finish(bool send);
    void abort();
    void slide(const QPoint &position);
    // Repaints and reports the state to the composer.
    void refresh();
    void hint(const QString &english, const QString &arabic);

    const bool _arabic;
    Recorded _onRecorded;
    RecordingState _onRecordingState;
    RecorderFactory _recorders;

    std::shared_ptr<NativeVoiceCapture> _capture;
    platform::Settled<bool> _starting;
    bool _completing = false;
    QTimer _ticker;
    bool _holding = false;
    bool _cancelling = false;
    bool _started = false;
    bool _disposed = false;
    bool _aborted = false;
    int _ticks = 0;

    // The press: a tap until it has been held for the platform's press-and-hold time.
    QTimer _pressTimer;
    QPoint _pressAt;
    bool _longPress = false;
};

} // namespace zentaro
