/*
 * Draws and drives the player row of one voice message. The controller holds the playback state;
 * clicks, slider moves and accessibility actions become calls on it, and its changed signal leads
 * back to refresh(), which rewrites the widgets from that state. The widgets therefore keep no
 * playback state of their own and must exist before the first refresh(). Playback is also paused
 * from outside the row: when the application loses the foreground, when the note changes parent,
 * and when the navigator shows a page that does not contain it.
 */
#include "zentaro/features/inline_voice_note.h"

#include "platform/detached.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/chat_media_player.h"
#include "zentaro/features/voice_glyphs.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace zentaro {

// The round play button: a progress ring while loading, else pause, retry or play.
class VoiceNoteButton : public QAbstractButton {
public:
    enum class Face { Play, Pause, Retry, Loading };

    explicit VoiceNoteButton(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("voice-note-button"));
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        _ring = new platform::ProgressRing(20, this);
        // Centring the ring once is enough because the button's size is fixed.
        _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
        _ring->hide();
    }

    // Sets face and colours together, so that one repaint shows a consistent state. Loading
    // disables the button, which keeps a second click from toggling while the first is still at
    // work. The name hides QWidget::show() for callers that hold a VoiceNoteButton.
    void show(Face face, const QColor &fill, const QColor &mark, const QColor &ringColor) {
        _face = face;
        _fill = fill;
        _mark = mark;
        _ringColor = ringColor;
        _ring->setColor(ringColor);
        _ring->setVisible(face == Face::Loading);
        setEnabled(face != Face::Loading);
        update();
    }

    Face face() const { return _face; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Disabled (while loading) the disc fades to a tint of the ring's colour, so that the
        // ring shows on it.
        QColor fill = isEnabled() ? _fill : _ringColor;
        if (!isEnabled()) fill.setAlphaF(0.14);
        else if (isDown()) fill = fill.darker(112);
        else if (underMouse() && isEnabled()) fill = fill.lighter(106);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // The inset of one pixel keeps the smoothed edge of the disc inside the widget, where it
        // is not clipped.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.drawEllipse(circle);
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            // The focus ring lies inside the disc and takes the mark's colour, which stands out
            // from the fill in both colour schemes of refresh().
            p.setPen(QPen(_mark, 2));
            p.drawEllipse(circle.adjusted(2, 2, -2, -2));
        }
        const QRectF box = QRectF(rect()).adjusted(9, 9, -9, -9);
        switch (_face) {
        case Face::Play: paintVoiceGlyph(p, VoiceGlyph::Play, box, _mark); break;
        case Face::Pause: paintVoiceGlyph(p, VoiceGlyph::Pause, box, _mark); break;
        case Face::Retry: paintVoiceGlyph(p, VoiceGlyph::Retry, box, _mark); break;
        case Face::Loading: break;
        }
    }

private:
    platform::ProgressRing *_ring;
    Face _face = Face::Play;
    QColor _fill, _mark, _ringColor;
};

// The progress slider, drawn in the note's colour. It always runs left to right.
class VoiceNoteSlider : public QSlider {
    Q_OBJECT

public:
    explicit VoiceNoteSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
        setObjectName(QStringLiteral("voice-note-slider"));
        setLayoutDirection(Qt::LeftToRight);
        setFixedHeight(24);
        setMinimumWidth(60);
        setCursor(Qt::PointingHandCursor);
    }

    void setColor(const QColor &color) {
        _color = color;
        update();
    }

    // The time text of the value, which assistive technology speaks.
    QString spokenValue() const { return ChatMediaPlayer::timeText(value()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double knob = 12;
        // The track stops half a knob short of each edge, so the knob is drawn whole at both ends.
        // The mouse handlers use the same 12 pixels; the numbers must change together, or the knob
        // no longer lands under the pointer.
        const QRectF track(knob / 2, height() / 2.0 - 2, width() - knob, 4);
        // An empty range would divide by zero; it draws the knob at the start instead.
        const double share = maximum() > minimum()
                                 ? double(value() - minimum()) / double(maximum() - minimum())
                                 : 0.0;
        QColor rest = _color;
        rest.setAlphaF(isEnabled() ? 0.3 : 0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(rest);
        p.drawRoundedRect(track, 2, 2);
        // Disabled, which refresh() uses for an unknown duration, the slider is just a faint
        // track: there is no position to show.
        if (!isEnabled()) return;
        const double x = track.left() + share * track.width();
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), 2, 2);
        p.drawEllipse(QPointF(x, height() / 2.0), knob / 2, knob / 2);
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(_color, 1.5));
            p.drawEllipse(QPointF(x, height() / 2.0), knob / 2 + 3, knob / 2 + 3);
        }
    }

    // A press moves the knob to the pointer at once, rather than by a page.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && isEnabled()) {
            const double knob = 12;
            // Maps the pointer to a share of the knob's travel. With a width of 198 the travel is
            // 186, so x = 99 gives (99 - 6) / 186 = 0.5, and a range of 0 to 60000 yields 30000.
            // The clamp holds presses beside the track at the ends, and the lower bound of 1
            // avoids dividing by zero in a very narrow widget.
            const double share = std::clamp((event->position().x() - knob / 2) / std::max(1.0, width() - knob), 0.0, 1.0);
            // setValue() emits valueChanged, and that signal is what makes the note seek.
            setValue(minimum() + qRound64(share * (maximum() - minimum())));
            setSliderDown(true);
            event->accept();
            return;
        }
        QSlider::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        // The down state set by the press marks a drag under way. Each move that changes the value
        // seeks at once, not just the release.
        if (isSliderDown()) {
            const double knob = 12;
            const double share = std::clamp((event->position().x() - knob / 2) / std::max(1.0, width() - knob), 0.0, 1.0);
            setValue(minimum() + qRound64(share * (maximum() - minimum())));
            event->accept();
            return;
        }
        QSlider::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (isSliderDown()) {
            // Ends the drag without another seek, since the last press or move has already set the
            // value.
            setSliderDown(false);
            event->accept();
            return;
        }
        QSlider::mouseReleaseEvent(event);
    }

private:
    QColor _color;
};

namespace {

// Exposes the slider to assistive technology with its value as a time text instead of a bare
// number.
class VoiceSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VoiceSliderAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return slider()->spokenValue();
        return QAccessibleWidget::text(t);
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        // The base class does not know of the value interface added here, so it has to be handed
        // out explicitly. The cast adjusts the pointer to the second base, which a plain void
        // pointer to this would not do.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return slider()->value(); }
    // Goes through the slider's own setValue(), so a change made by assistive technology seeks
    // just as a drag does.
    void setCurrentValue(const QVariant &value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    // The cast relies on voiceSliderAccessible(), which creates this object for the
    // VoiceNoteSlider class alone.
    VoiceNoteSlider *slider() const { return static_cast<VoiceNoteSlider *>(widget()); }
};

// Qt offers each registered factory the class name of an object. Null means "not mine" and lets Qt
// go on to the others, so widgets of other classes keep their usual interface. The name comes from
// the meta-object and so includes the namespace.
QAccessibleInterface *voiceSliderAccessible(const QString &className, QObject *object) {
    if (className == QLatin1StringView(VoiceNoteSlider::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new VoiceSliderAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// The microphone mark in the note's colour at 70 % opacity.
class VoiceMark : public QWidget {
public:
    VoiceMark(const QColor &color, QWidget *parent) : QWidget(parent), _color(color) {
        setObjectName(QStringLiteral("voice-note-mark"));
        setFixedSize(20, 20);
        // Replaces the alpha of the given colour rather than scaling it.
        _color.setAlphaF(0.7);
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintVoiceGlyph(p, VoiceGlyph::Microphone, rect(), _color);
    }

private:
    QColor _color;
};

// The colour is written with its alpha, so a translucent colour stays translucent in the style
// sheet. Opaque white for "QLabel" gives "QLabel { color: #ffffffff; }".
QString colorRule(const char *selector, const QColor &color) {
    return QStringLiteral("%1 { color: %2; }").arg(QLatin1StringView(selector), color.name(QColor::HexArgb));
}

} // namespace

// The closure owns its request function and path and does not capture the api reference itself.
// The request function is taken here, once, while the request is sent when the controller calls
// the closure.
InlineVoiceNote::InlineVoiceNote(Api &api, QString path, bool arabic, QColor color, QWidget *parent)
    : InlineVoiceNote(std::make_unique<VoiceNoteController>(
                          [request = api.sessionRequests(), path = std::move(path)]() {
                              return request(QStringLiteral("GET"), path, {});
                          }),
                      arabic, color, parent) {}

InlineVoiceNote::InlineVoiceNote(std::unique_ptr<VoiceNoteController> controller, bool arabic, QColor color,
                                 QWidget *parent)
    : QWidget(parent), _controller(std::move(controller)), _arabic(arabic), _color(color) {
    // Accessibility factories are registered for the whole process; the static initialiser runs
    // once, however many notes are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&voiceSliderAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("inline-voice-note"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // The widgets must exist before the changed signal is connected and before refresh() runs,
    // since refresh() uses them unchecked.
    build();
    connect(_controller.get(), &VoiceNoteController::changed, this, &InlineVoiceNote::refresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) platform::detached(_controller->pause());
    });
    // Fills in what build() leaves open: the button's face and name, the time, the speed and
    // whether the failure line shows.
    refresh();
}

InlineVoiceNote::~InlineVoiceNote() {
    // Cut first, so that a change reported during dispose() does not call refresh() on a note that
    // is being destroyed.
    disconnect(_controller.get(), nullptr, this, nullptr);
    _controller->dispose();
}

QString InlineVoiceNote::speedText(double speed) {
    // 1.5 has an exact binary form, so comparing with == works. A speed of 2.0 becomes "2×".
    const QString number = speed == 1.5 ? QStringLiteral("1.5") : QString::number(qRound(speed));
    return number + QChar(0x00D7);
}

void InlineVoiceNote::build() {
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // It fits the bubble's voice-note box in every state, the failure line included; a taller
    // box centres it.
    column->setSpacing(0);
    column->addStretch(1);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    _button = new VoiceNoteButton(this);
    connect(_button, &QAbstractButton::clicked, this, [this] { platform::detached(_controller->toggle()); });
    _slider = new VoiceNoteSlider(this);
    _slider->setColor(_color);
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        // Only the user's moves seek; refresh() sets the value with the signals blocked.
        platform::detached(_controller->seek(value));
    });
    _mark = new VoiceMark(_color, this);
    top->addWidget(_button);
    // The slider takes what the fixed parts leave: 270 - 36 - 20 - 2 * 8 = 198 pixels.
    top->addWidget(_slider, 1);
    top->addWidget(_mark);
    column->addLayout(top);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(2, 0, 0, 0);
    bottom->setSpacing(4);
    _time = new QLabel(this);
    _time->setObjectName(QStringLiteral("voice-note-time"));
    _time->setTextFormat(Qt::PlainText);
    _time->setProperty("role", QByteArray("bodySmall"));
    _time->setStyleSheet(colorRule("QLabel", _color));
    _speed = new QPushButton(this);
    _speed->setObjectName(QStringLiteral("voice-note-speed"));
    AppTheme::setButtonKind(_speed, ButtonKind::Text);
    QColor hover = _color;
    hover.setAlphaF(0.12);
    _speed->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 0px 8px; min-height: 20px; }"
                                         " QPushButton:hover { background: %2; }")
                              .arg(_color.name(QColor::HexArgb), hover.name(QColor::HexArgb)));
    _speed->setCursor(Qt::PointingHandCursor);
    // "1.5×" reads the same in both languages.
    _speed->setLayoutDirection(Qt::LeftToRight);
    connect(_speed, &QPushButton::clicked, this, [this] { platform::detached(_controller->changeSpeed()); });
    bottom->addWidget(_time, 1);
    bottom->addWidget(_speed);
    column->addLayout(bottom);

    _failure = new QLabel(t(_arabic, QStringLiteral("Could not play. Tap to retry."),
                            QStringLiteral("تعذر التشغيل. اضغط للمحاولة مجددًا.")),
                          this);
    _failure->setObjectName(QStringLiteral("voice-note-failure"));
    _failure->setTextFormat(Qt::PlainText);
    _failure->setWordWrap(true);
    _failure->setProperty("role", QByteArray("bodySmall"));
    _failure->setStyleSheet(colorRule("QLabel", _color));
    column->addWidget(_failure);
    column->addStretch(1);
}

// Derives the whole display from the controller, so it can run after any change and in any number.
void InlineVoiceNote::refresh() {
    const VoiceNoteController &c = *_controller;
    const ColorScheme &scheme = AppTheme::colors(this);
    // In one's own bubble under the light scheme the note is drawn in on-primary: the button
    // turns to an on-primary disc with a primary mark so that it still stands out.
    const bool swapped = _color == scheme.onPrimary;
    const QColor fill = swapped ? scheme.onPrimary : scheme.primary;
    const QColor mark = swapped ? scheme.primary : scheme.onPrimary;
    // The order decides when several states hold: a retry that is loading shows the ring even if
    // the earlier failure is still set.
    const VoiceNoteButton::Face face = c.loading()   ? VoiceNoteButton::Face::Loading
                                       : c.playing() ? VoiceNoteButton::Face::Pause
                                       : c.failed()  ? VoiceNoteButton::Face::Retry
                                                     : VoiceNoteButton::Face::Play;
    // Disabling the focused button while it loads would hand the focus to the speed button;
    // it comes back once the button is usable again.
    if (face == VoiceNoteButton::Face::Loading && _button->hasFocus()) _refocus = true;
    // Focus is checked before this call because show() disables a loading button, and a disabled
    // widget loses its focus.
    _button->show(face, fill, mark, _color);
    if (_refocus && face != VoiceNoteButton::Face::Loading) {
        _refocus = false;
        QWidget *focused = QApplication::focusWidget();
        // Focus returns only if nobody has it or it slipped to the speed button. A user who has
        // moved elsewhere in the meantime is left there.
        if (!focused || focused == _speed) _button->setFocus(Qt::OtherFocusReason);
    }
    const QString tip = c.playing() ? t(_arabic, QStringLiteral("Pause voice message"),
                                        QStringLiteral("إيقاف الرسالة الصوتية مؤقتًا"))
                                    : t(_arabic, QStringLiteral("Play voice message"),
                                        QStringLiteral("تشغيل الرسالة الصوتية"));
    _button->setToolTip(tip);
    _button->setAccessibleName(tip);

    const qint64 duration = c.duration();
    {
        // Both setRange(), by clamping the old value, and setValue() can emit valueChanged.
        // Unblocked, a refresh would seek to the position it had just read. The braces end the
        // blocking before the rest of the method.
        const QSignalBlocker quiet(_slider);
        // Durations are 64-bit but the slider takes int, hence the limit. With a duration of
        // 90000, a position of 95000 shows as 90000. With 0 the range is 0 to 1 and the value 0,
        // which keeps the range from being empty.
        const int maximum = int(std::clamp<qint64>(duration, 1, std::numeric_limits<int>::max()));
        _slider->setRange(0, duration > 0 ? maximum : 1);
        _slider->setValue(int(std::clamp<qint64>(c.position(), 0, duration > 0 ? maximum : 0)));
    }
    _slider->setEnabled(duration > 0);
    _slider->setAccessibleName(t(_arabic, QStringLiteral("Voice message"), QStringLiteral("رسالة صوتية")));

    _time->setText(duration > 0 ? ChatMediaPlayer::timeText(c.position()) + QStringLiteral(" / ") +
                                      ChatMediaPlayer::timeText(duration)
                                : t(_arabic, QStringLiteral("Voice message"), QStringLiteral("رسالة صوتية")));
    _speed->setText(speedText(c.speed()));
    _failure->setVisible(c.failed());
    // Also checked here, not just when the navigator moves, so that playback that begins while
    // another page is on top is caught too.
    pauseWhenCovered();
}

bool InlineVoiceNote::event(QEvent *event) {
    // Leaving the tree (a bubble scrolled out of a lazily built list) pauses without a word.
    if (event->type() == QEvent::ParentAboutToChange) platform::detached(_controller->pause(false));
    return QWidget::event(event);
}

void InlineVoiceNote::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Looked up at each show because changing the parent hides a widget, and the note may come
    // back under another navigator.
    watchNavigator();
}

void InlineVoiceNote::watchNavigator() {
    platform::Navigator *navigator = platform::Navigator::of(this);
    // With the same navigator the existing connection stays, so repeated shows do not stack up
    // calls.
    if (navigator == _navigator) return;
    disconnect(_navigatorConnection);
    _navigator = navigator;
    if (navigator)
        _navigatorConnection =
            connect(navigator, &platform::Navigator::currentChanged, this, &InlineVoiceNote::pauseWhenCovered);
}

void InlineVoiceNote::pauseWhenCovered() {
    // Without a navigator the note cannot tell that it is covered and plays on. The flag folds
    // repeated calls into a single pending pause.
    if (!_navigator || _pauseQueued) return;
    const VoiceNoteController &c = *_controller;
    if (!c.playing() && !c.loading()) return;
    QWidget *top = _navigator->current();
    // The note counts as covered when the current page is neither the note nor one of its
    // ancestors.
    if (!top || top == this || top->isAncestorOf(this)) return;
    // This can run inside the controller's own changed signal by way of refresh(); the timer moves
    // the pause out of that call. With the note as context, the timer does not fire once the note
    // is destroyed.
    _pauseQueued = true;
    // After the current frame, and only while the note is still in the tree.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pause and even when no pause follows; otherwise later covers would be
        // ignored.
        _pauseQueued = false;
        if (parentWidget()) platform::detached(_controller->pause());
    });
}

} // namespace zentaro

#include "inline_voice_note.moc"
