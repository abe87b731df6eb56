// The platform's audio recorder against the test session's sound server, whose microphone hears
// the null speaker.
#include "platform/media/audio_player.h"
#include "platform/media/audio_recorder.h"
#include "platform/media/media_error.h"
#include "support/service_fixture.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

using testing::await;

namespace {

// The object type of the first audio track's decoder configuration (the "esds" box).
int objectType(const QByteArray &file) {
    qsizetype at = file.indexOf("esds");
    if (at < 0) return -1;
    at = file.indexOf(char(0x04), at + 8);   // DecoderConfigDescriptor
    if (at < 0) return -1;
    ++at;
    while (at < file.size() && (uchar(file.at(at)) & 0x80)) ++at;   // its length, 1 to 4 bytes
    ++at;
    return at < file.size() ? uchar(file.at(at)) : -1;
}

} // namespace

class TestAudioRecorder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One second comes back as AAC in an M4A file whose length the audio player reads.
    void recordsOneSecondOfAac() {
        if (QMediaDevices::defaultAudioInput().isNull()) QSKIP("no sound server with a microphone");
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/voice.m4a");
        auto recorder = platform::makeAudioRecorder();
        QVERIFY(await(recorder->hasPermission()));
        await(recorder->start(path, {}));
        QTest::qWait(1000);
        const std::optional<QString> written = await(recorder->stop());
        QCOMPARE(written, std::optional<QString>(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(12);
        // An MPEG-4 file: its first box is "ftyp".
        QCOMPARE(head.mid(4, 4), QByteArray("ftyp"));
        file.seek(0);
        const QByteArray all = file.readAll();
        QCOMPARE(objectType(all), 0x40);   // AAC, not MP3 (0x6B) under the .m4a name
        await(recorder->dispose());

        auto player = platform::makeAudioPlayer();
        const std::optional<qint64> length = await(player->load(path));
        QVERIFY(length.has_value());
        QVERIFY2(*length > 700 && *length < 1600, qPrintable(QString::number(*length)));
        await(player->dispose());
    }

    // Cancelling deletes what was recorded; after dispose every call fails.
    void cancelDiscardsTheFile() {
        if (QMediaDevices::defaultAudioInput().isNull()) QSKIP("no sound server with a microphone");
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/voice.m4a");
        auto recorder = platform::makeAudioRecorder();
        await(recorder->start(path, {}));
        QTest::qWait(300);
        await(recorder->cancel());
        QVERIFY(!QFile::exists(path));
        await(recorder->dispose());
        try {
            await(recorder->start(path, {}));
            QFAIL("a disposed recorder started");
        } catch (const platform::MediaError &e) {
            QCOMPARE(e.code, QStringLiteral("disposed"));
        }
    }
};

QTEST_MAIN(TestAudioRecorder)
#include "tst_audio_recorder.moc"
