/*
 * Turns a long press into a voice recording. The press timer recognises the hold, begin creates a
 * capture and launches start, and the ticker counts while it runs. Release, the time limit and
 * interruptions all go through complete, which lets one finish run per recording; finish sends or
 * discards, then disposes the capture. A set _capture means that a recording is under way or still
 * being wound up, and it blocks the next begin. The coroutines can outlive the button, so they
 * share ownership of the capture and check a QPointer before touching the button again.
 */
#include "zentaro/features/hold_voice_button.h"

#include "platform/detached.h"
#include "platform/media/audio_recorder.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand_colors.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/native_voice_capture.h"
#include "zentaro/features/voice_glyphs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>

#include <optional>

namespace zentaro {

HoldVoiceButton::HoldVoiceButton(bool enabled, bool arabic, Recorded onRecorded, RecordingState onRecordingState,
                                 QWidget *parent, RecorderFactory recorders, std::chrono::milliseconds tickInterval)
    : QAbstractButton(parent), _arabic(arabic), _onRecorded(std::move(onRecorded)),
      _onRecordingState(std::move(onRecordingState)), _recorders(std::move(recorders)) {
    // An empty factory falls back on the platform's recorder. The factory is called in begin, so
    // each recording gets its own recorder.
    if (!_recorders) _recorders = [] { return platform::makeAudioRecorder(); };
    setObjectName(QStringLiteral("hold-voice-button"));
    setAccessibleName(t(arabic, QStringLiteral("Hold to record. Release to send. Slide sideways to cancel."),
                        QStringLiteral("اضغط مطوّلًا للتسجيل. ارفع للإرسال. اسحب جانبًا للإلغاء.")));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setEnabled(enabled);

    _ticker.setInterval(tickInterval);
    connect(&_ticker, &QTimer::timeout, this, &HoldVoiceButton::tick);
    _pressTimer.setSingleShot(true);
    connect(&_pressTimer, &QTimer::timeout, this, [this] {
        _longPress = true;
        begin();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A recording under way is discarded when the application goes to the background.
        if (state != Qt::ApplicationActive) abort();
    });
}

HoldVoiceButton::~HoldVoiceButton() {
    // The flags come before complete: finish may run to its end while the button still exists, and
    // _disposed then keeps refresh and the recorded callback from calling out.
    _disposed = true;
    _aborted = true;
    _holding = false;
    _ticker.stop();
    disconnect(qGuiApp, nullptr, this, nullptr);
    // The finish still cancels and disposes the recorder and deletes its folder; it calls nobody.
    complete(false);
}

QString HoldVoiceButton::recordingFolder() const { return _capture ? _capture->directory() : QString(); }

void HoldVoiceButton::abort() {
    _pressTimer.stop();
    _longPress = false;
    // This also reaches a finish that is already sending: it checks _aborted after its last wait
    // and then drops the attachment instead of handing it over.
    _aborted = true;
    _holding = false;
    complete(false);
}

void HoldVoiceButton::begin() {
    // _capture stays set until finish has disposed it, so a new hold during that time starts
    // nothing, and its release finds complete already taken.
    if (!isEnabled() || _capture || _disposed) return;
    if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
    _holding = true;
    _aborted = false;
    _cancelling = false;
    _started = false;
    _ticks = 0;
    _capture = std::make_shared<NativeVoiceCapture>(_recorders());
    // Cleared here rather than in finish: between recordings _capture is null, which already makes
    // complete return.
    _completing = false;
    // Each recording has its own outcome to wait for; start resolves it and finish awaits it.
    _starting = platform::Settled<bool>();
    refresh();
    platform::detached(start(_capture, _starting));
}

QCoro::Task<void> HoldVoiceButton::start(std::shared_ptr<NativeVoiceCapture> capture, platform::Settled<bool> starting) {
    const QPointer<HoldVoiceButton> self(this);
    bool ok = true;
    try {
        co_await capture->start();
    } catch (...) {
        ok = false;
    }
    // Resolved on success and failure alike, and before the button is checked. finish waits for
    // it, so leaving early without it would keep the capture from being cancelled and disposed.
    starting.resolve(ok);
    // A press that ended meanwhile is taken over by the finish that ended it.
    if (!self || !_holding || _disposed || _capture != capture) co_return;
    if (ok) {
        _started = true;
        // The ticker starts only once the recorder runs, so the wait for the microphone does not
        // count towards the length.
        _ticker.start();
        refresh();
        co_return;
    }
    _holding = false;
    // The release that is still to come then finds no long press and does nothing.
    _longPress = false;
    hint(QStringLiteral("Microphone unavailable. Allow access in Settings and hold to try again."),
         QStringLiteral("تعذر تشغيل الميكروفون. اسمح بالوصول من الإعدادات ثم اضغط مطوّلًا للمحاولة."));
    // Not awaited: the finish waits for this start to settle.
    complete(false);
}

void HoldVoiceButton::tick() {
    if (!_ticker.isActive()) return;
    ++_ticks;
    // The listener is given _ticks / 10, which changes on every tenth tick: ticks 20 to 29 all
    // report 2.
    if (_ticks % 10 == 0) refresh();
    // At 180 s the recording is sent as if released, while the user still holds.
    if (_ticks >= kLimitTicks) complete(true);
}

void HoldVoiceButton::complete(bool send) {
    // The first call decides between sending and discarding; later ones for the same recording are
    // ignored, such as the release after the limit was reached.
    if (!_capture || _completing) return;
    _completing = true;
    platform::detached(finish(send));
}

QCoro::Task<void> HoldVoiceButton::finish(bool send) {
    const QPointer<HoldVoiceButton> self(this);
    const std::shared_ptr<NativeVoiceCapture> capture = _capture;
    platform::Settled<bool> starting = _starting;
    // Read before _holding is cleared below and before the first wait. An interruption clears
    // _holding beforehand, so it can't send; neither can a hold that ended before the recorder
    // started, was slid away or was too short.
    const bool toSend = send && _holding && _started && !_cancelling && _ticks >= kShortestTicks;
    _holding = false;
    _ticker.stop();

    // The capture is neither stopped nor cancelled while its start is still in progress.
    co_await starting;
    std::optional<PickedAttachment> attachment;
    // Checked again because the button may have been deleted or disabled during the wait; the
    // capture is then discarded.
    if (toSend && self && !_disposed && isEnabled()) {
        bool saved = true;
        try {
            attachment = co_await capture->stop();
        } catch (...) {
            saved = false;
        }
        if (!saved) {
            if (self)
                hint(QStringLiteral("Recording could not be saved. Hold to try again."),
                     QStringLiteral("تعذر حفظ التسجيل. اضغط مطوّلًا للمحاولة مجددًا."));
            try {
                co_await capture->cancel();
            } catch (...) {
            }
        }
    } else {
        // Discarding says nothing, also when the recorder never ran.
        try {
            co_await capture->cancel();
        } catch (...) {
        }
    }
    // Disposed whether sent or discarded. Its errors are swallowed so that the reset below is
    // still reached; otherwise _capture would stay set and block every later hold.
    try {
        co_await capture->dispose();
    } catch (...) {
    }
    if (!self) co_return;
    _capture.reset();
    _started = false;
    _cancelling = false;
    _starting = platform::Settled<bool>();
    // Comes after the reset and before the callback, so the listener hears that recording has
    // ended before it receives the attachment.
    refresh();
    if (attachment && !_disposed && !_aborted && isEnabled()) _onRecorded(std::move(*attachment));
}

void HoldVoiceButton::slide(const QPoint &position) {
    if (!_holding) return;
    // Only the horizontal distance counts, in either direction. Sliding back within the limit
    // withdraws the cancellation, since nothing is discarded until the press ends.
    const bool cancelling = std::abs(position.x() - _pressAt.x()) >= kCancelDistance;
    if (cancelling == _cancelling) return;
    _cancelling = cancelling;
    refresh();
}

void HoldVoiceButton::refresh() {
    if (_disposed) return;
    QWidget::update();
    // The first value stays true while finish is winding up, until _capture is reset.
    if (_onRecordingState) _onRecordingState(bool(_capture), _ticks / 10, _cancelling);
}

void HoldVoiceButton::hint(const QString &english, const QString &arabic) {
    if (_disposed || !window()) return;
    if (platform::SnackBarHost *host = platform::SnackBarHost::of(this))
        host->show(platform::SnackBarRequest{t(_arabic, english, arabic)});
}

void HoldVoiceButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    // The reference for both measurements in mouseMoveEvent: the small drift allowed before the
    // hold and the sideways slide after it.
    _pressAt = event->position().toPoint();
    _longPress = false;
    _pressTimer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    event->accept();
}

void HoldVoiceButton::mouseMoveEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    // Moving away before the hold is recognised makes it neither a tap nor a press.
    if (_pressTimer.isActive() && (at - _pressAt).manhattanLength() > QApplication::startDragDistance())
        _pressTimer.stop();
    if (_longPress) slide(at);
    event->accept();
}

void HoldVoiceButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A timer still running means a short tap. If the pointer drifted away earlier, the timer is
    // stopped and _longPress is false, so neither branch applies.
    if (_pressTimer.isActive()) {
        _pressTimer.stop();
        if (isEnabled())
            hint(QStringLiteral("Hold the microphone to record"), QStringLiteral("اضغط مطوّلًا على المايك للتسجيل"));
    } else if (_longPress) {
        _longPress = false;
        complete(true);
    }
    event->accept();
}

// The keyboard cannot hold the button: Space and Enter show how to use it.
void HoldVoiceButton::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A key kept down repeats its press event; the hint is shown for the first one only.
        if (!event->isAutoRepeat())
            hint(QStringLiteral("Hold the microphone to record"), QStringLiteral("اضغط مطوّلًا على المايك للتسجيل"));
        event->accept();
        return;
    }
    // Goes past QAbstractButton, whose own key handling could press or click the button.
    QWidget::keyPressEvent(event);
}

void HoldVoiceButton::keyReleaseEvent(QKeyEvent *event) { QWidget::keyReleaseEvent(event); }

void HoldVoiceButton::changeEvent(QEvent *event) {
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || _disposed || isEnabled()) return;
    // Disabled by the composer: the press ends at once, the recording after the current frame.
    _pressTimer.stop();
    _longPress = false;
    _aborted = true;
    _holding = false;
    // With this as context the call is dropped if the button is deleted first; the destructor then
    // completes the recording itself.
    QTimer::singleShot(0, this, [this] { complete(false); });
}

bool HoldVoiceButton::event(QEvent *event) {
    // The press is lost to the platform (a cancelled touch, the button hidden mid-press).
    if ((event->type() == QEvent::TouchCancel || event->type() == QEvent::Hide) && (_longPress || _holding)) {
        _longPress = false;
        _aborted = true;
        _holding = false;
        complete(false);
    }
    return QAbstractButton::event(event);
}

void HoldVoiceButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = AppTheme::colors(this);
    QColor fill, ink;
    if (!isEnabled()) {
        fill = scheme.onSurface;
        fill.setAlphaF(0.12);
        ink = scheme.onSurface;
        ink.setAlphaF(0.38);
    } else if (_cancelling) {
        fill = scheme.error;
        ink = scheme.onError;
    } else {
        const BrandColors &brand = BrandColors::of(this);
        fill = brand.highlight;
        ink = brand.onHighlight;
    }
    // The inset of 2 leaves room for the focus ring, whose 2 pixel line centred at inset 1 covers
    // the outermost 2 pixels.
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    // _started is set only after the recorder's start succeeded, so a hold still waiting for the
    // microphone shows no ring.
    if (_started && !_cancelling) {
        // A ring inside the edge while the recorder runs.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.5));
        p.drawEllipse(circle.adjusted(3, 3, -3, -3));
    }
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(scheme.onSurface, 2));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const QRectF box = QRectF(rect()).adjusted(13, 13, -13, -13);
    // The bin tells the user that letting go now discards the recording.
    paintVoiceGlyph(p, _cancelling ? VoiceGlyph::Bin : VoiceGlyph::Microphone, box, ink);
}

} // namespace zentaro
