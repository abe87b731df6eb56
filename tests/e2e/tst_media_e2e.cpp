// End to end under the test session's X display and sound server: attachments downloaded from
// the stand-in service open in the preview in a real window; the voice note plays to its end.
// Screenshots of the window in English and Arabic are taken from the display itself.
#include "support/service_fixture.h"
#include "support/test_output.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/chat_media_player.h"
#include "zentaro/features/message_records.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using namespace zentaro;
using testing::await;

// Signs in once in initTestCase and reuses that session for the downloads in the later tests,
// first playing a voice note through, then checking which view each file type gets, then the
// downloads that must fail or come back empty. Only the 401 check uses a client of its own.
class MediaEndToEnd : public QObject {
    Q_OBJECT

    testing::ServiceFixture fx;
    // Initialised from fx, so it must stay declared after it: members are built in declaration
    // order and destroyed in reverse.
    Api api{fx.base()};

private Q_SLOTS:
    void initTestCase() {
        // The screenshots below are read from a screen, which the offscreen platform lacks. A
        // failure here makes Qt Test skip the test functions.
        QVERIFY(QGuiApplication::platformName() != u"offscreen");
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        AppTheme::install(false);
    }

    void voiceNotePlaysInARealWindow_data() {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    // Each row runs the whole life of a preview: download, push, load, play to the end, close,
    // folder removed.
    void voiceNotePlaysInARealWindow() {
        QFETCH(bool, arabic);
        const QByteArray bytes = await(downloadAttachment(api, QStringLiteral("files/msg-demo-voice")));
        QVERIFY(bytes.size() > 1000);
        QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *root = new QWidget;
        platform::Navigator window(root);
        window.setWindowTitle(QStringLiteral("Korvane"));
        window.resize(720, 520);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *preview = new AttachmentPreview(QStringLiteral("voice-note.m4a"), attachmentMime(QStringLiteral("voice-note.m4a")),
                                              bytes, AttachmentFiles(), arabic);
        auto closed = window.push(preview);
        auto *player = preview->findChild<ChatMediaPlayer *>();
        QVERIFY(player);
        // Waiting for either outcome lets a failed load end the wait at once; the next check then
        // tells the two apart.
        QTRY_VERIFY_WITH_TIMEOUT(player->ready() || player->failed(), 10000);
        QVERIFY(player->ready());
        QVERIFY(player->duration() > 900);
        // Copied out now because the player is gone by the time the folder's removal is checked.
        const QString folder = player->directory();
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/media.m4a")));

        auto *toggle = player->findChild<QAbstractButton *>(QStringLiteral("media-toggle"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The position must also pass 100, so a player that reports playing without advancing does
        // not pass.
        QTRY_VERIFY_WITH_TIMEOUT(player->playing() && player->position() > 100, 5000);
        QTest::qWait(50);
        const QString name = QStringLiteral("/media_e2e_playing_%1.png").arg(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
        QVERIFY(window.screen()->grabWindow(window.winId()).save(testing::testOutput() + name));
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 10000);
        QVERIFY(!player->failed());
        // Playback that stopped early would also end the wait above, so the position is checked
        // too. The 150 is slack: with a duration of 1000, 850 or more passes.
        QVERIFY(player->position() >= player->duration() - 150);

        // Back closes the preview, and its temporary folder goes with the player.
        QTest::mouseClick(preview->findChild<QAbstractButton *>(QStringLiteral("preview-back")), Qt::LeftButton);
        // The root page counts towards the depth, so 1 means that only the preview was removed.
        QTRY_COMPARE(window.depth(), 1);
        QTRY_VERIFY(!QFileInfo::exists(folder));
        // The direction belongs to the whole application and would otherwise carry over from the
        // Arabic row into later tests.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    void demoFilesOpenInTheirViews_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("view");
        QTest::newRow("pdf") << "msg-demo-plan" << "Quarterly plan.pdf" << "pdf";
        QTest::newRow("photo") << "msg-demo-photo" << "Team photo.png" << "image";
        QTest::newRow("notes") << "msg-demo-notes" << "notes.txt" << "text";
    }
    // The view column serves twice, as the expected view and in the screenshot's name, so the pdf
    // row saves media_e2e_pdf.png.
    void demoFilesOpenInTheirViews() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, view);
        // The group path answers the same files.
        const QByteArray bytes = await(downloadAttachment(api, QStringLiteral("groups/g-demo/files/") + pathSegment(id)));
        auto *root = new QWidget;
        platform::Navigator window(root);
        window.resize(720, 520);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *preview = new AttachmentPreview(name, attachmentMime(name), bytes, AttachmentFiles(), false);
        auto closed = window.push(preview);
        QTest::qWait(300);
        QCOMPARE(preview->view(), view);
        QVERIFY(window.screen()->grabWindow(window.winId()).save(testing::testOutput() + QStringLiteral("/media_e2e_%1.png").arg(view)));
    }

    void refusedDownloads_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fault");
        QTest::newRow("over the limit") << "msg-demo-oversized" << "file_size";
        QTest::newRow("not base64") << "msg-demo-broken" << "base64";
    }
    // These failures are told apart by a fault name, unlike those in the next test, which carry an
    // HTTP status.
    void refusedDownloads() {
        QFETCH(QString, id);
        QFETCH(QString, fault);
        QCOMPARE(testing::formatFailure(downloadAttachment(api, QStringLiteral("files/") + id)), fault);
    }

    // An empty file counts as a successful download of zero bytes, while an unknown id fails with
    // 404.
    void emptyAndMissingFiles() {
        QCOMPARE(await(downloadAttachment(api, QStringLiteral("files/msg-demo-empty"))).size(), 0);
        const auto missing = testing::failureOf<ApiFailure>(downloadAttachment(api, QStringLiteral("files/nothing")));
        QVERIFY(missing);
        QCOMPARE(missing->status, 404);
        // This client never logs in. The voice note it asks for does download with the signed-in
        // client, so the 401 comes from the absent session and not from the file.
        Api signedOut(fx.base());
        const auto refused = testing::failureOf<ApiFailure>(downloadAttachment(signedOut, QStringLiteral("files/msg-demo-voice")));
        QVERIFY(refused);
        QCOMPARE(refused->status, 401);
    }
};

// The previews are widgets and need a full application object, which the guiless main would not
// create.
QTEST_MAIN(MediaEndToEnd)
#include "tst_media_e2e.moc"
