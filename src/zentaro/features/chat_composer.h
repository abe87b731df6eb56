#pragma once

// The input area at the bottom of both chat screens: the strip of the message being replied to,
// the strip of the file waiting to be sent, the text field, the attach button and one action
// button, the send button or the hold-to-record voice button. It owns none of the message's
// data: the screen keeps the attachment, the reply and its sending flag, hands them over with
// the setters whenever they change, and is called back.

#include "zentaro/core/attachments.h"
#include "zentaro/features/hold_voice_button.h"

#include <QFrame>
#include <QJsonObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QStackedLayout;
class QToolButton;

namespace platform {
class ClampedLabel;
class LimitedTextEdit;
class ProgressRing;
}

namespace zentaro {

class ChatComposer : public QFrame {
    Q_OBJECT

public:
    using AttachCallback = std::function<void(std::optional<PickedAttachment>)>;
    // Sees the field's key presses and releases first; true when it consumed the event.
    using KeyHandler = std::function<bool(QKeyEvent *)>;

    static constexpr int kTextLimit = 10'000;

    // `enabled`: the user may write here; false disables the field and the attach, send and
    // voice buttons. `sending`: the screen is sending.
    ChatComposer(bool enabled, bool sending, bool arabic, AttachmentFiles files,
                 std::optional<PickedAttachment> attachment, std::optional<QJsonObject> replyTo,
                 AttachCallback onAttach, std::function<void()> onSend, std::function<void()> onCancelReply,
                 KeyHandler onKey = {}, QWidget *parent = nullptr, HoldVoiceButton::RecorderFactory recorders = {},
                 std::chrono::milliseconds voiceTick = std::chrono::milliseconds(100));
    ~ChatComposer() override;

    // The message text and its focus, the screen's to read, clear and bind to its draft.
    platform::LimitedTextEdit *field() const { return _field; }

    void setInputEnabled(bool enabled);
    void setSending(bool sending);
    void setAttachment(std::optional<PickedAttachment> attachment);
    void setReplyTo(std::optional<QJsonObject> replyTo);

    bool inputEnabled() const { return _enabled; }
    bool sending() const { return _sending; }
    bool picking() const { return _picking; }
    bool recording() const { return _recording; }
    bool cancelling() const { return _cancelling; }
    int seconds() const { return _seconds; }
    const std::optional<PickedAttachment> &attachment() const { return _attachment; }
    // Enabled, and neither sending, picking nor recording.
    bool available() const { return _enabled && !_sending && !_picking && !_recording; }

    // The attach button.
    void choose();
    QCoro::Task<void> pick(QString kind);

    // "m:ss · Slide to cancel", or "Release to cancel".
    static QString recordingText(int seconds, bool cancelling, bool arabic);
    // The attachment strip's subtitle: megabytes with two decimals, " MB · " and "Preview".
    static QString attachmentSubtitle(qint64 bytes, bool arabic);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void rebuildReply();
    void rebuildAttachment();
    void fitField();
    void submit();
    void openPreview();
    void recordingState(bool recording, int seconds, bool cancelling);
    void recorded(PickedAttachment file);

    bool _enabled, _sending;
    const bool _arabic;
    AttachmentFiles _files;
    std::optional<PickedAttachment> _attachment;
    std::optional<QJsonObject> _replyTo;
    AttachCallback _onAttach;
    std::function<void()> _onSend, _onCancelReply;
    KeyHandler _onKey;

    bool _picking = false;
    bool _recording = false;
    bool _cancelling = false;
    int _seconds = 0;
    bool _disposed = false;

    QWidget *_replyStrip = nullptr;
    QLabel *_replyTitle = nullptr;
    platform::ClampedLabel *_replyBody = nullptr;
    QToolButton *_cancelReply = nullptr;
    QWidget *_attachmentStrip = nullptr;
    QWidget *_attachmentLeading = nullptr;
    platform::ClampedLabel *_attachmentName = nullptr;
    QLabel *_attachmentSize = nullptr;
    QToolButton *_removeAttachment = nullptr;
    QStackedLayout *_input = nullptr;
    platform::LimitedTextEdit *_field = nullptr;
    QLabel *_recordingLine = nullptr;
    QToolButton *_attach = nullptr;
    QAbstractButton *_send = nullptr;
    HoldVoiceButton *_voice = nullptr;
};

} // namespace zentaro
