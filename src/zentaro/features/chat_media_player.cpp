/*
 * Plays an audio or video file held in memory: the bytes go into a temporary folder, a platform
 * player opens that file, and the widget shows progress, controls or a failure text. The
 * constructor builds the pages and starts initialize(), which creates the player and connects its
 * signals. Buttons and slider ask the player, its signals update _position and _playing, and
 * refresh() shows those fields. The widget's coroutines check a QPointer before touching members
 * after a wait, since the widget may be gone by then. The destructor hands players and folder to
 * cleanUp(), which can outlive the widget.
 */
#include "zentaro/features/chat_media_player.h"

#include "platform/detached.h"
#include "platform/media/audio_player.h"
#include "platform/media/media_error.h"
#include "platform/media/media_files.h"
#include "platform/media/video_player.h"
#include "platform/widgets/progress_ring.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zentaro {

// The filled round play/pause button: primary fill, the mark in on-primary.
class MediaPlayButton : public QAbstractButton {
public:
    explicit MediaPlayButton(QWidget *parent) : QAbstractButton(parent) {
        setFixedSize(52, 52);
        setCursor(Qt::PointingHandCursor);
        // A click leaves no focus ring; the keyboard still reaches it.
        setFocusPolicy(Qt::TabFocus);
    }

    void setPlaying(bool playing) {
        // refresh() calls this on each position change, so an unchanged state must not cause a
        // repaint.
        if (_playing == playing) return;
        _playing = playing;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &colors = AppTheme::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = colors.primary;
        // Pressed is tested first because a button held down with the mouse is normally under the
        // mouse as well.
        if (isDown()) fill = fill.darker(115);
        else if (underMouse()) fill = fill.lighter(108);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(colors.onSurface, 2));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colors.onPrimary);
        const QPointF c = QRectF(rect()).center();
        if (_playing) {
            // The bars cover -8 to -2.5 and 2.5 to 8 around the centre, so the pair is symmetrical
            // with a gap of 5.
            p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 9, 5.5, 18), 1.5, 1.5);
            p.drawRoundedRect(QRectF(c.x() + 2.5, c.y() - 9, 5.5, 18), 1.5, 1.5);
        } else {
            // The play mark points right in both languages, as media controls do.
            QPainterPath triangle;
            // The triangle runs from -6 to +10, not evenly around the centre: its centre of mass
            // then lies at (-6 - 6 + 10) / 3, about -0.7, and it looks centred in the circle.
            triangle.moveTo(c.x() - 6, c.y() - 10);
            triangle.lineTo(c.x() + 10, c.y());
            triangle.lineTo(c.x() - 6, c.y() + 10);
            triangle.closeSubpath();
            p.drawPath(triangle);
        }
    }

private:
    bool _playing = false;
};

namespace {

constexpr int kPictureSide = 360;

// The large sound-wave mark of an audio file.
class SoundWave : public QWidget {
public:
    explicit SoundWave(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("media-wave"));
        setFixedSize(120, 120);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::colors(this).primary);
        static constexpr double heights[] = {0.28, 0.52, 0.8, 0.46, 0.66, 0.36, 0.2};
        const int bars = int(std::size(heights));
        const double barWidth = 9, gap = 7;
        // Seven bars and six gaps make 63 + 42 = 105, so in the 120 wide widget the first bar
        // starts at 7.5. The tallest bar is 0.8 x 120 = 96 high and starts 12 from the top.
        const double total = bars * barWidth + (bars - 1) * gap;
        double x = (width() - total) / 2;
        for (double h : heights) {
            const double bh = h * height();
            p.drawRoundedRect(QRectF(x, (height() - bh) / 2, barWidth, bh), barWidth / 2, barWidth / 2);
            x += barWidth + gap;
        }
    }
};

// The picture of a video in a square box.
class SquareBox : public QWidget {
public:
    SquareBox(QWidget *picture, QWidget *parent) : QWidget(parent), _picture(picture) {
        setObjectName(QStringLiteral("media-picture"));
        // The view is created without a parent; from here on the box owns it and deletes it.
        picture->setParent(this);
        setFixedSize(kPictureSide, kPictureSide);
    }

protected:
    // No layout manages the picture, so this is where it gets its size.
    void resizeEvent(QResizeEvent *) override { _picture->setGeometry(rect()); }

private:
    QWidget *_picture;
};

// Makes the folder at once and returns a finished task, which gives the plain function the
// awaitable form that Environment::makeFolder has.
QCoro::Task<QString> folderNow(QString prefix) { co_return platform::makeTemporaryFolder(prefix); }

// Lets go of the players and deletes the folder, in that order, after the player has gone.
QCoro::Task<void> cleanUp(std::unique_ptr<platform::AudioPlayer> audio, std::unique_ptr<platform::VideoPlayer> video,
                          QString directory) {
    // The players are parameters, so they live in this coroutine's frame and stay valid while
    // dispose() is awaited, even with the widget already destroyed. A failing dispose() is
    // swallowed so that the steps after it still run.
    if (audio) {
        try {
            co_await audio->dispose();
        } catch (...) {
        }
    }
    if (video) {
        try {
            co_await video->dispose();
        } catch (...) {
        }
    }
    platform::removeFolder(directory);
    // A player may still be inside one of its own signals.
    if (audio) audio.release()->deleteLater();
    if (video) video.release()->deleteLater();
}

} // namespace

// The real implementations behind the hooks through which initialize() makes its folder, file and
// player. Deleting the folder does not go through here: that calls platform::removeFolder()
// directly.
ChatMediaPlayer::Environment ChatMediaPlayer::platformEnvironment() {
    Environment e;
    e.audioPlayer = [] { return platform::makeAudioPlayer(); };
    e.videoPlayer = [](const QString &path) { return platform::makeVideoPlayer(path); };
    e.makeFolder = folderNow;
    e.writeFile = platform::writeFileToDisk;
    return e;
}

QString ChatMediaPlayer::extensionFor(const QString &name, bool video) {
    // Audio gets "m4a" whatever its name says. For video the name decides: "Clip.MOV" gives "mov",
    // and a name with another ending or none gives "mp4".
    if (!video) return QStringLiteral("m4a");
    return name.toLower().endsWith(QStringLiteral(".mov")) ? QStringLiteral("mov") : QStringLiteral("mp4");
}

QString ChatMediaPlayer::timeText(qint64 milliseconds) {
    // Rounds down to whole seconds and shows a negative time as 0:00. Minutes are not split into
    // hours: 83,900 ms reads "1:23" and 3,725,000 ms reads "62:05".
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    return QString::number(seconds / 60) + u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double ChatMediaPlayer::nextSpeed(double speed) {
    // Comparing doubles with == works here because 1.0, 1.5 and 2.0 are exact in binary. A speed
    // outside the cycle falls back to 1.0.
    if (speed == 1.0) return 1.5;
    if (speed == 1.5) return 2.0;
    return 1.0;
}

QString ChatMediaPlayer::speedText(double speed) { return QString::number(speed, 'f', 1) + QStringLiteral("×"); }

ChatMediaPlayer::ChatMediaPlayer(QByteArray data, QString name, bool video, bool arabic, QWidget *parent,
                                 Environment environment)
    : QWidget(parent), _data(std::move(data)), _name(std::move(name)), _video(video), _arabic(arabic),
      _environment(std::move(environment)) {
    setObjectName(QStringLiteral("media-player"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    _pages = new QStackedLayout(this);

    _failure = new QLabel(t(arabic, QStringLiteral("Unable to play this file. You can save a copy."),
                            QStringLiteral("تعذر تشغيل الملف. تقدر تحفظ نسخة منه.")),
                          this);
    _failure->setObjectName(QStringLiteral("media-failure"));
    _failure->setTextFormat(Qt::PlainText);
    _failure->setWordWrap(true);
    _failure->setAlignment(Qt::AlignCenter);
    _failure->setProperty("role", QByteArray("bodyLarge"));
    _failure->setContentsMargins(24, 24, 24, 24);
    _pages->addWidget(_failure);

    // This must stay the second page added: refresh() selects it by index 1, since no member
    // points to it.
    auto *progressPage = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(progressPage);
    auto *ring = new platform::ProgressRing(40, progressPage);
    ring->setObjectName(QStringLiteral("media-progress"));
    ring->setColor(AppTheme::colors(this).primary);
    progressLayout->addWidget(ring, 0, Qt::AlignCenter);
    _pages->addWidget(progressPage);

    _readyPage = new QScrollArea(this);
    _readyPage->setObjectName(QStringLiteral("media-ready"));
    _readyPage->setFrameShape(QFrame::NoFrame);
    _readyPage->setWidgetResizable(true);
    _readyPage->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget(_readyPage);
    holder->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    // The wave can be placed now, but a video's view exists only once its player is initialized,
    // so initialize() inserts that picture later.
    if (!video) {
        _picture = new SoundWave(holder);
        column->addWidget(_picture, 0, Qt::AlignHCenter);
    }
    // The slider and the controls: as wide as the page allows up to a limit, and centred.
    auto *controlsBox = new QWidget(holder);
    controlsBox->setMaximumWidth(kPictureSide + 120);
    auto *controlsColumn = new QVBoxLayout(controlsBox);
    controlsColumn->setContentsMargins(0, 0, 0, 0);
    controlsColumn->setSpacing(16);
    _slider = new QSlider(Qt::Horizontal, controlsBox);
    _slider->setObjectName(QStringLiteral("media-slider"));
    _slider->setMinimumWidth(240);
    // valueChanged also fires for changes made in code. refresh() blocks the slider's signals
    // while it updates it; otherwise each position report would come back here as a seek.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) { seek(value); });
    controlsColumn->addWidget(_slider);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    auto *toggleButton = new MediaPlayButton(controlsBox);
    toggleButton->setObjectName(QStringLiteral("media-toggle"));
    connect(toggleButton, &QAbstractButton::clicked, this, [this] { platform::detached(toggle()); });
    controls->addWidget(toggleButton);
    _time = new QLabel(controlsBox);
    _time->setObjectName(QStringLiteral("media-time"));
    _time->setTextFormat(Qt::PlainText);
    // Times run left to right also on an Arabic page.
    _time->setLayoutDirection(Qt::LeftToRight);
    // Beside the button on either page.
    _time->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | (arabic ? Qt::AlignRight : Qt::AlignLeft));
    _time->setProperty("role", QByteArray("bodyMedium"));
    controls->addWidget(_time, 1);
    _speedButton = new QPushButton(controlsBox);
    _speedButton->setObjectName(QStringLiteral("media-speed"));
    _speedButton->setLayoutDirection(Qt::LeftToRight);
    AppTheme::setButtonKind(_speedButton, ButtonKind::Text);
    connect(_speedButton, &QPushButton::clicked, this, [this] { platform::detached(changeSpeed()); });
    controls->addWidget(_speedButton);
    controlsColumn->addLayout(controls);
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // The stretch of 100 against 1 on each side gives the box nearly the whole width until it
    // reaches its maximum of 480; beyond that the two side stretches share the rest and keep it
    // centred.
    centred->addWidget(controlsBox, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    column->addStretch(1);
    _readyPage->setWidget(holder);
    _pages->addWidget(_readyPage);
    _toggleButton = toggleButton;

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Any state but active pauses, including inactive, where the window may still be visible.
        // Coming back does not resume playback.
        if (state != Qt::ApplicationActive) pauseForBackground();
    });

    refresh();
    // Comes last because a QCoro task starts running at once: if the folder task is already
    // finished, initialize() goes on inside this constructor and may use the pages, slider and
    // buttons.
    platform::detached(initialize());
}

ChatMediaPlayer::~ChatMediaPlayer() {
    // The players outlive this object inside cleanUp(), and dispose() may make them emit. The
    // handlers use members of this widget, so they must be disconnected before the players are
    // handed over.
    for (const QMetaObject::Connection &c : _subscriptions) disconnect(c);
    _subscriptions.clear();
    if (_videoPlayer) disconnect(_videoPlayer.get(), nullptr, this, nullptr);
    platform::detached(cleanUp(std::move(_audio), std::move(_videoPlayer), _directory));
}

QCoro::Task<void> ChatMediaPlayer::initialize() {
    QPointer<ChatMediaPlayer> self(this);
    // The copy sits in the coroutine's frame, so the callable behind makeFolder stays alive during
    // the wait even if the widget and its _environment are destroyed.
    const Environment environment = _environment;
    try {
        const QString folder = co_await environment.makeFolder(QStringLiteral("korvane-media-"));
        if (!self) {
            // The destructor ran before _directory was set, so its cleanUp() did not know this
            // folder; it has to be removed here.
            platform::removeFolder(folder);
            co_return;
        }
        // Stored before the file is written, so that the destructor removes the folder even when
        // writing or loading fails.
        _directory = folder;
        const QString path = folder + QStringLiteral("/media.") + extensionFor(_name, _video);
        environment.writeFile(path, _data);

        if (_video) {
            _videoPlayer = environment.videoPlayer ? environment.videoPlayer(path) : nullptr;
            // Without a video player the throw leads to the catch below and so to the failure page
            // with its offer to save a copy.
            if (!_videoPlayer) throw platform::MediaError(QStringLiteral("no_video_player"));
            co_await _videoPlayer->initialize();
            if (!self) co_return;
            _duration = _videoPlayer->duration();
            listenToVideo();
            auto *box = new SquareBox(_videoPlayer->createView(nullptr), _readyPage->widget());
            // Index 0 of the column is the leading stretch, so 1 puts the picture above the
            // controls, the place the sound wave has for audio.
            static_cast<QVBoxLayout *>(_readyPage->widget()->layout())->insertWidget(1, box, 0, Qt::AlignHCenter);
            _picture = box;
        } else {
            _audio = environment.audioPlayer();
            const std::optional<qint64> length = co_await _audio->load(path);
            if (!self) co_return;
            // An unknown length becomes 0. The time then shows "0:00" as its second half, and
            // toggle() rewinds before it plays.
            _duration = std::max<qint64>(0, length.value_or(0));
            platform::AudioPlayer *audio = _audio.get();
            _subscriptions.append(connect(audio, &platform::AudioPlayer::positionChanged, this, [this](qint64 ms) {
                _position = ms;
                refresh();
            }));
            _subscriptions.append(connect(audio, &platform::AudioPlayer::playingChanged, this, [this](bool playing) {
                _playing = playing;
                refresh();
            }));
            _subscriptions.append(connect(audio, &platform::AudioPlayer::playbackFailed, this, [this] { fail(); }));
        }
        // Set after the player has loaded and its signals are connected; until then toggle()
        // returns at once and the progress page stays.
        _ready = true;
        refresh();
    } catch (...) {
        if (self) self->fail();
    }
}

void ChatMediaPlayer::listenToVideo() {
    platform::VideoPlayer *video = _videoPlayer.get();
    // One signal covers all of the video's state, so everything is read again each time. The raw
    // pointer stays valid because the destructor disconnects this handler before it gives the
    // player away.
    connect(video, &platform::VideoPlayer::changed, this, [this, video] {
        _playing = video->isPlaying();
        _position = video->position();
        // A report of zero or less keeps the length already known.
        if (video->duration() > 0) _duration = video->duration();
        if (video->hasError()) _failed = true;
        refresh();
    });
}

QCoro::Task<void> ChatMediaPlayer::toggle() {
    QPointer<ChatMediaPlayer> self(this);
    if (!_ready || _failed) co_return;
    try {
        // _playing is not changed in this method; it follows from the player's own signal, so the
        // button shows what the player really does.
        if (_playing) {
            if (_audio) co_await _audio->pause();
            if (!self) co_return;
            if (_videoPlayer) co_await _videoPlayer->pause();
            co_return;
        }
        // A file at its end, or one whose length is unknown, starts again from the beginning.
        if (_position >= _duration) {
            if (_audio) co_await _audio->seek(0);
            if (!self) co_return;
            if (_videoPlayer) co_await _videoPlayer->seek(0);
            if (!self) co_return;
        }
        if (_audio) {
            // The lambda captures nothing and takes what it needs as parameters. Captures would
            // live in the lambda object, which is gone once toggle() ends, while parameters are
            // copied into the coroutine's frame.
            auto start = [](QPointer<ChatMediaPlayer> self, platform::AudioPlayer *audio) -> QCoro::Task<void> {
                try {
                    co_await audio->play();
                } catch (...) {
                    if (self) self->fail();
                }
            };
            // Started without waiting, so toggle() ends however long play() takes. The outer catch
            // cannot see a later failure, which is why the lambda has its own.
            platform::detached(start(self, _audio.get()));
        }
        if (_videoPlayer) co_await _videoPlayer->play();
    } catch (...) {
        if (self) self->fail();
    }
}

void ChatMediaPlayer::seek(qint64 milliseconds) {
    // At most one of the two players exists, chosen by _video; before initialize() has created it
    // a seek does nothing. The slider's new position is confirmed by the player's next report.
    if (_audio) platform::detached(_audio->seek(milliseconds));
    if (_videoPlayer) platform::detached(_videoPlayer->seek(milliseconds));
}

QCoro::Task<void> ChatMediaPlayer::changeSpeed() {
    QPointer<ChatMediaPlayer> self(this);
    const double next = nextSpeed(_speed);
    try {
        if (_audio) co_await _audio->setSpeed(next);
        if (!self) co_return;
        if (_videoPlayer) co_await _videoPlayer->setSpeed(next);
        if (!self) co_return;
        // Stored only after the player has accepted the speed, so a failure leaves both the label
        // and the next step of the cycle as they were.
        _speed = next;
        refresh();
    } catch (...) {
        // The label keeps the speed that is in effect.
    }
}

void ChatMediaPlayer::fail() {
    // Several paths can report the same failure; the first one switches the page and the later
    // ones change nothing.
    if (_failed) return;
    _failed = true;
    refresh();
}

void ChatMediaPlayer::pauseForBackground() {
    if (_audio) platform::detached(_audio->pause());
    if (_videoPlayer) platform::detached(_videoPlayer->pause());
}

void ChatMediaPlayer::refresh() {
    // Failure is tested before readiness, so an error in the middle of playback also replaces the
    // controls. Nothing here clears _failed, so the failure page stays.
    if (_failed)
        _pages->setCurrentWidget(_failure);
    else if (!_ready)
        _pages->setCurrentIndex(1);
    else
        _pages->setCurrentWidget(_readyPage);

    {
        const QSignalBlocker quiet(_slider);
        // The range is set before the value, because QSlider clamps a value to the range it has:
        // after loading 83,000 ms the maximum must first rise from 1. The lower limit of 1 keeps a
        // usable range when the length is 0.
        _slider->setRange(0, int(std::clamp<qint64>(std::max<qint64>(_duration, 1), 1, INT_MAX)));
        _slider->setValue(int(std::clamp<qint64>(_position, 0, std::min<qint64>(_duration, INT_MAX))));
    }
    _toggleButton->setPlaying(_playing);
    _toggleButton->setToolTip(_playing ? t(_arabic, QStringLiteral("Pause"), QStringLiteral("إيقاف مؤقت"))
                                       : t(_arabic, QStringLiteral("Play"), QStringLiteral("تشغيل")));
    _toggleButton->setAccessibleName(_toggleButton->toolTip());
    // The embedding characters keep the position before the length, as in "0:05 / 1:23", on an
    // Arabic page too.
    _time->setText(QChar(0x202A) + timeText(_position) + QStringLiteral(" / ") + timeText(_duration) + QChar(0x202C));
    // An embedding keeps "1.5×" in that order on an Arabic page.
    _speedButton->setText(QChar(0x202A) + speedText(_speed) + QChar(0x202C));
    Q_EMIT stateChanged();
}

} // namespace zentaro
