// The platform players over Qt Multimedia, on real files: the committed fixtures and files the
// test writes. Sound goes to the test session's null sink.

#include "platform/media/audio_player.h"
#include "platform/media/media_error.h"
#include "platform/media/media_files.h"
#include "platform/media/video_player.h"
#include "support/service_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using testing::await;

namespace {

// The macro must expand to a string literal, as it is joined to "/" at compile time.
QString fixture(const char *name) { return QStringLiteral(KORVANE_TEST_DATA "/") + QLatin1String(name); }

// Turns the outcome of a task into text for QCOMPARE: the code of a MediaError, an empty string on
// success, and a fixed text for any other exception, so that a wrong kind of failure shows up as a
// plain mismatch.
QString mediaError(QCoro::Task<void> task) {
    try {
        await(std::move(task));
    } catch (const platform::MediaError &e) {
        return e.code;
    } catch (...) {
        return QStringLiteral("other failure");
    }
    return {};
}

// Drops the length that load() returns, so the task fits mediaError(). The path is taken by value
// and lives in the coroutine while it waits. The player is only a reference and is not touched
// once the wait is over, which lets a test destroy it meanwhile.
QCoro::Task<void> loadOnly(platform::AudioPlayer &player, QString path) { co_await player.load(path); }

} // namespace

class TestAudioPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Plays the fixture to its end at one speed; the wall time from play to the end.
    qint64 playToTheEnd(double speed) {
        // Qt Test does not run a slot that takes an argument, so this serves only as a helper. It
        // returns a value, which rules out QVERIFY in here; each failed check has its own negative
        // number instead.
        auto player = platform::makeAudioPlayer();
        const std::optional<qint64> length = await(player->load(fixture("tone-1s.m4a")));
        // The spies are attached after the load, so they record playback alone.
        QSignalSpy playing(player.get(), &platform::AudioPlayer::playingChanged);
        QSignalSpy positions(player.get(), &platform::AudioPlayer::positionChanged);
        QSignalSpy failures(player.get(), &platform::AudioPlayer::playbackFailed);
        await(player->setSpeed(speed));
        QElapsedTimer clock;
        // Started before play(), so the measured time includes the start-up.
        clock.start();
        await(player->play());
        // The end of the file is "not playing" although nobody paused.
        if (!QTest::qWaitFor([&] { return playing.size() >= 2; }, 10000)) return -1;
        const qint64 elapsed = clock.elapsed();
        // Playback must begin with "playing" and end with "not playing".
        if (playing.first().first().toBool() != true || playing.last().first().toBool() != false) return -2;
        if (!failures.isEmpty() || positions.isEmpty()) return -3;
        // The last reported position may fall up to 150 ms short: for a length of 1000 ms it must
        // be at least 850. Less means that playback stopped early.
        if (positions.last().first().toLongLong() < *length - 150) return -4;
        return elapsed;
    }

    void fixtureLengthAndPlaybackAtDoubleSpeed() {
        const QString path = fixture("tone-1s.m4a");
        QVERIFY(QFileInfo::exists(path));
        auto player = platform::makeAudioPlayer();
        const std::optional<qint64> length = await(player->load(path));
        QVERIFY(length.has_value());
        // Leaves room around one second, since the stored length need not be exactly 1000 ms.
        QVERIFY2(*length > 900 && *length < 1200, qPrintable(QString::number(*length)));

        // Start-up costs the same at both speeds; the sound itself takes half as long. Start-up
        // time varies with the machine's load, so one pair of runs out of three must show it.
        QString seen;
        bool faster = false;
        for (int attempt = 0; attempt < 3 && !faster; ++attempt) {
            const qint64 normal = playToTheEnd(1.0);
            const qint64 twice = playToTheEnd(2.0);
            // A negative number from either run is a real playback failure, not a slow machine, so
            // it ends the test without another attempt.
            QVERIFY2(normal > 0 && twice > 0, qPrintable(QStringLiteral("%1 %2").arg(normal).arg(twice)));
            // A 1000 ms tone should save about 500 ms at double speed, and half of that is asked
            // for. With 1200 ms against 700 ms the check is 700 < 1200 - 250, which holds.
            faster = twice < normal - *length / 4;
            // Collects the times of every attempt, so a failure shows them all.
            seen += QStringLiteral(" 1.0×: %1 ms, 2.0×: %2 ms;").arg(normal).arg(twice);
        }
        QVERIFY2(faster, qPrintable(seen));
    }

    void restartsAfterTheEnd() {
        auto player = platform::makeAudioPlayer();
        await(player->load(fixture("tone-1s.m4a")));
        QSignalSpy playing(player.get(), &platform::AudioPlayer::playingChanged);
        await(player->setSpeed(2.0));
        await(player->play());
        // Two signals, start and end, bring the file to its end; the indexes below count on from
        // there.
        QVERIFY(QTest::qWaitFor([&] { return playing.size() >= 2; }, 10000));
        // A new spy, so that its first entry comes from the second playback and not from the
        // first.
        QSignalSpy positions(player.get(), &platform::AudioPlayer::positionChanged);
        await(player->seek(0));
        await(player->play());
        QVERIFY(QTest::qWaitFor([&] { return playing.size() >= 3; }, 5000));
        QCOMPARE(playing.at(2).first().toBool(), true);
        QVERIFY(!positions.isEmpty());
        // A position under 500 ms shows that the sound began again near the start; without the
        // seek it would be near 1000.
        QVERIFY(positions.first().first().toLongLong() < 500);
        await(player->pause());
        QVERIFY(QTest::qWaitFor([&] { return playing.size() >= 4; }, 5000));
        QCOMPARE(playing.last().first().toBool(), false);
    }

    // The missing file has empty bytes as well, so only the second column tells it from the empty
    // one.
    void filesThatDoNotPlay_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("text that is no sound") << QByteArray("this is not a sound file\n") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("missing file") << QByteArray() << false;
    }
    void filesThatDoNotPlay() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("media.m4a"));
        // For the missing file nothing is written, and the path points into an empty folder.
        if (exists) platform::writeFileToDisk(path, bytes);
        auto player = platform::makeAudioPlayer();
        QCOMPARE(mediaError(loadOnly(*player, path)), QStringLiteral("load"));
        // Nothing plays after a failed load.
        QCOMPARE(mediaError(player->play()), QStringLiteral("not_loaded"));
    }

    void disposeEndsAWaitingLoadAndEveryLaterCall() {
        auto player = platform::makeAudioPlayer();
        // A QCoro task starts running when it is called, so the load is already under way when
        // dispose() comes.
        auto loading = loadOnly(*player, fixture("tone-1s.m4a"));
        await(player->dispose());
        // The waiting load must end with an error. If dispose() left it pending, this await would
        // not return.
        QCOMPARE(mediaError(std::move(loading)), QStringLiteral("disposed"));
        QCOMPARE(mediaError(player->play()), QStringLiteral("disposed"));
        QCOMPARE(mediaError(player->setSpeed(1.5)), QStringLiteral("disposed"));
    }

    void destroyingThePlayerEndsAWaitingLoad() {
        auto player = platform::makeAudioPlayer();
        auto loading = loadOnly(*player, fixture("tone-1s.m4a"));
        // Destroys the player while the load still waits on it; the task is awaited only
        // afterwards and must still finish.
        player.reset();
        QCOMPARE(mediaError(std::move(loading)), QStringLiteral("disposed"));
    }

    void videoFixtureLengthAndPicture() {
        auto video = platform::makeVideoPlayer(fixture("clip-1s.mov"));
        QVERIFY(video);
        await(video->initialize());
        QVERIFY2(video->duration() > 800 && video->duration() < 1300, qPrintable(QString::number(video->duration())));
        QWidget window;
        window.resize(200, 200);
        // The view is a child of the window, so showing the window shows it too.
        QWidget *view = video->createView(&window);
        view->resize(200, 200);
        window.show();
        QSignalSpy changed(video.get(), &platform::VideoPlayer::changed);
        await(video->play());
        // The start is waited for first. Without this, the next wait could pass at once on a video
        // that had not begun.
        QVERIFY(QTest::qWaitFor([&] { return video->isPlaying(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !video->isPlaying(); }, 10000));
        QVERIFY(!video->hasError());
        // The last frame is drawn: the view holds more than its black background.
        const QImage shot = view->grab().toImage();
        bool coloured = false;
        // Looks at every fourth pixel in both directions and stops at the first that is not black,
        // at most 50 by 50 samples for a 200 by 200 image.
        for (int y = 0; y < shot.height() && !coloured; y += 4)
            for (int x = 0; x < shot.width() && !coloured; x += 4) coloured = shot.pixelColor(x, y) != Qt::black;
        QVERIFY(coloured);
        await(video->dispose());
    }

    void videoThatDoesNotPlay() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("media.mp4"));
        platform::writeFileToDisk(path, QByteArray("no video here"));
        auto video = platform::makeVideoPlayer(path);
        // Making the player for a bad file raises nothing here; the error comes out of
        // initialize().
        QCOMPARE(mediaError(video->initialize()), QStringLiteral("load"));
    }

    void temporaryFolders() {
        const QString folder = platform::makeTemporaryFolder(QStringLiteral("korvane-media-"));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("korvane-media-")));
        // The temporary path goes through QFileInfo as well, so both sides are compared in the
        // same absolute form.
        QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        const QString second = platform::makeTemporaryFolder(QStringLiteral("korvane-media-"));
        // The same prefix must give a new folder each time, or two users of it would share files.
        QVERIFY(second != folder);
        platform::writeFileToDisk(folder + QStringLiteral("/media.m4a"), QByteArray("abc"));
        QFile written(folder + QStringLiteral("/media.m4a"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("abc"));
        written.close();
        // This folder still holds media.m4a, so the removal must take the contents along; the
        // second one is empty.
        platform::removeFolder(folder);
        platform::removeFolder(second);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(second));
        // A folder that cannot be written to.
        bool threw = false;
        try {
            // The folder was removed above, so the file cannot be created and the write must
            // throw.
            platform::writeFileToDisk(folder + QStringLiteral("/media.m4a"), QByteArray("abc"));
        } catch (const platform::MediaError &e) {
            threw = e.code == QStringLiteral("write");
        }
        QVERIFY(threw);
    }
};

QTEST_MAIN(TestAudioPlayer)
#include "tst_audio_player.moc"
