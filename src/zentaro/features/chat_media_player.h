#pragma once

// Plays an audio or video file whose bytes are already in memory: the bytes go to a file in a
// temporary folder of its own ("korvane-media-…"), which is deleted when the player goes.

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace zentaro {
class MediaPlayButton;
}

namespace platform {
class AudioPlayer;
class VideoPlayer;
} // namespace platform

namespace zentaro {

class ChatMediaPlayer : public QWidget {
    Q_OBJECT

public:
    // What the player takes from the platform; tests put failing or scripted parts in.
    struct Environment {
        std::function<std::unique_ptr<platform::AudioPlayer>()> audioPlayer;
        // None where no video player exists.
        std::function<std::unique_ptr<platform::VideoPlayer>(const QString &path)> videoPlayer;
        // A new folder whose name begins with the prefix; its path.
        std::function<QCoro::Task<QString>(QString prefix)> makeFolder;
        std::function<void(const QString &path, const QByteArray &bytes)> writeFile;
    };
    static Environment platformEnvironment();

    ChatMediaPlayer(QByteArray data, QString name, bool video, bool arabic, QWidget *parent = nullptr,
                    Environment environment = platformEnvironment());
    ~ChatMediaPlayer() override;

    // "mov" for a video whose name ends in ".mov" in any case, else "mp4"; audio is always "m4a".
    static QString extensionFor(const QString &name, bool video);
    // Whole minutes, not wrapped at 60, ":", two-digit seconds.
    static QString timeText(qint64 milliseconds);
    // 1 -> 1.5 -> 2 -> 1; any other value goes to 1.
    static double nextSpeed(double speed);
    static QString speedText(double speed);

    // The play/pause button, the slider and the speed button.
    QCoro::Task<void> toggle();
    void seek(qint64 milliseconds);
    QCoro::Task<void> changeSpeed();

    bool ready() const { return _ready; }
    bool failed() const { return _failed; }
    bool playing() const { return _playing; }
    qint64 position() const { return _position; }
    qint64 duration() const { return _duration; }
    double speed() const { return _speed; }
    // The temporary folder, empty until it exists.
    QString directory() const { return _directory; }

Q_SIGNALS:
    // The state shown changed (ready, failed, playing, position, speed).
    void stateChanged();

private:
    QCoro::Task<void> initialize();
    void listenToVideo();
    void fail();
    void pauseForBackground();
    void refresh();

    const QByteArray _data;
    const QString _name;
    const bool _video;
    const bool _arabic;
    Environment _environment;

    std::unique_ptr<platform::AudioPlayer> _audio;
    std::unique_ptr<platform::VideoPlayer> _videoPlayer;
    QString _directory;
    QList<QMetaObject::Connection> _subscriptions;
    bool _ready = false;
    bool _failed = false;
    bool _playing = false;
    qint64 _position = 0;
    qint64 _duration = 0;
    double _speed = 1.0;

    QStackedLayout *_pages = nullptr;
    QLabel *_failure = nullptr;
    QScrollArea *_readyPage = nullptr;
    QWidget *_picture = nullptr;
    QSlider *_slider = nullptr;
    MediaPlayButton *_toggleButton = nullptr;
    QLabel *_time = nullptr;
    QPushButton *_speedButton = nullptr;
};

} // namespace zentaro
