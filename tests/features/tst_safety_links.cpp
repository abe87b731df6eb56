/*
 * Checks how the privacy addresses are built and what the user sees when opening one succeeds,
 * fails or outlives its page. The opening tests install a fake launcher through
 * UrlLauncherOverride, start a coroutine that awaits openSafetyLink and then sets a flag, and let
 * the QTRY macros turn the event loop that the launcher's timer depends on. The launcher records
 * an address before it answers, so a launch that failed can be told from one that was not tried.
 * The fallback is read from the snack bar host of the window, not of the page.
 */
#include "zentaro/features/safety_links.h"

#include "platform/url_launcher.h"
#include "platform/widgets/snack_bar.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

#include <stdexcept>

using namespace zentaro;

namespace {

// A launcher that answers as told, after a turn of the event loop (or when released).
struct FakeLauncher : platform::UrlLauncher {
    enum class Answer { Opened, NotOpened, Throws };
    Answer answer = Answer::NotOpened;
    bool hold = false;
    bool released = false;
    QList<QUrl> asked;

    QCoro::Task<bool> openExternal(QUrl url) override {
        asked.append(url);
        // The loop body runs before the condition is tested, so even an unheld launcher suspends
        // once and its caller has to cope with a late answer. While held, it polls released about
        // every millisecond.
        QTimer timer;
        do {
            timer.start(1);
            co_await timer;
        } while (hold && !released);
        if (answer == Answer::Throws) throw std::runtime_error("no browser");
        co_return answer == Answer::Opened;
    }
};

// The page is a child of the window and the snack bar is looked up on the window, so a test can
// delete the page and still ask what is showing.
struct Screen {
    QWidget window;
    QWidget *page = new QWidget(&window);
    Screen() {
        window.resize(640, 480);
        window.show();
    }
    platform::SnackBar *snack() { return platform::SnackBarHost::of(&window)->current(); }
};

} // namespace

// QTest stores data columns as metatypes, so the enum has to be declared before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(FakeLauncher::Answer)

class TestSafetyLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addresses() {
        const QUrl page(privacyPageUrl());
        QVERIFY(page.isValid());
        QVERIFY(!page.isRelative());
        QVERIFY(!page.hasFragment());
        QCOMPARE(privacyDeletionUrl(), privacyPageUrl() + QStringLiteral("#deletion"));
        QCOMPARE(page.path(), QStringLiteral("/privacy/"));
    }

    // The default privacy page: "/privacy/" on the base address's scheme, host and port, never
    // under the base's own path.
    void privacyPageOfABase_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("page");
        QTest::newRow("host alone") << "https://chat.example.com" << "https://chat.example.com/privacy/";
        QTest::newRow("with a path") << "https://chat.example.com/api" << "https://chat.example.com/privacy/";
        QTest::newRow("with a deeper path and a slash") << "https://chat.example.com/api/v1/"
                                                        << "https://chat.example.com/privacy/";
        QTest::newRow("with a port") << "http://127.0.0.1:8787" << "http://127.0.0.1:8787/privacy/";
        QTest::newRow("with a port and a path") << "https://host.example:8443/service"
                                                << "https://host.example:8443/privacy/";
        QTest::newRow("IPv6 with a port") << "http://[::1]:8787/api" << "http://[::1]:8787/privacy/";
        QTest::newRow("user, query and fragment dropped") << "https://u:p@host.example/api?x=1#f"
                                                          << "https://host.example/privacy/";
        // Without a scheme there is no absolute address to build on, so the result is empty
        // instead of a guess at https.
        QTest::newRow("no scheme") << "host.example/api" << "";
        QTest::newRow("empty") << "" << "";
    }
    void privacyPageOfABase() {
        QFETCH(QString, base);
        QFETCH(QString, page);
        QCOMPARE(privacyPageFor(base), page);
    }

    void fallbackSnackBar_data() {
        QTest::addColumn<FakeLauncher::Answer>("answer");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("snack");
        QTest::addColumn<bool>("launched");
        const QString page = privacyPageUrl();
        QTest::newRow("opened in the browser: nothing more") << FakeLauncher::Answer::Opened << page << false << true;
        QTest::newRow("launch answers false: the address") << FakeLauncher::Answer::NotOpened << page << true << true;
        QTest::newRow("launch fails: the address") << FakeLauncher::Answer::Throws << privacyDeletionUrl() << true << true;
        // The launcher is set to answer Opened, yet a snack bar is expected: the address has to be
        // rejected before the launcher is asked, which the false in the last column checks.
        QTest::newRow("address that does not parse: the address")
            << FakeLauncher::Answer::Opened << QStringLiteral("http://[broken") << true << false;
    }

    void fallbackSnackBar() {
        QFETCH(FakeLauncher::Answer, answer);
        QFETCH(QString, url);
        QFETCH(bool, snack);
        QFETCH(bool, launched);
        FakeLauncher launcher;
        launcher.answer = answer;
        platform::UrlLauncherOverride use(&launcher);
        Screen screen;
        bool done = false;
        // Everything is passed as a parameter because parameters are copied into the coroutine
        // frame, while captures would stay in the lambda object. The done flag is a local of the
        // test, so it is passed by pointer.
        auto run = [](QWidget *page, QString url, bool *done) -> QCoro::Task<void> {
            co_await openSafetyLink(page, url);
            *done = true;
        };
        auto running = run(screen.page, url, &done);
        QTRY_VERIFY(done);
        QCOMPARE(launcher.asked.size(), launched ? 1 : 0);
        if (launched) QCOMPARE(launcher.asked.first(), QUrl(url));
        QCOMPARE(screen.snack() != nullptr, snack);
        if (snack) {
            QCOMPARE(screen.snack()->text(), url);
            // The address has to be shown literally and be selectable with the mouse, so that the
            // user can copy it when no browser opened.
            QCOMPARE(screen.snack()->label()->textFormat(), Qt::PlainText);
            QVERIFY(screen.snack()->label()->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }

    void screenGoneBeforeTheAnswer() {
        FakeLauncher launcher;
        launcher.hold = true;
        // A throwing launch would bring up the snack bar if the page were alive, so finding none
        // at the end shows that the missing page made the difference.
        launcher.answer = FakeLauncher::Answer::Throws;
        platform::UrlLauncherOverride use(&launcher);
        Screen screen;
        bool done = false;
        auto run = [](QWidget *page, QString url, bool *done) -> QCoro::Task<void> {
            co_await openSafetyLink(page, url);
            *done = true;
        };
        auto running = run(screen.page, privacyPageUrl(), &done);
        // The launcher has been asked but is still held, so the page is deleted while
        // openSafetyLink is suspended. Deleting it also takes it out of the window's children, so
        // the window does not delete it again.
        QTRY_COMPARE(launcher.asked.size(), 1);
        delete screen.page;
        launcher.released = true;
        QTRY_VERIFY(done);
        QCOMPARE(platform::SnackBarHost::of(&screen.window)->current(), nullptr);
    }
};

QTEST_MAIN(TestSafetyLinks)
#include "tst_safety_links.moc"
