// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address. A new user signs in, accepts the terms of use and
// finds the desktop frame with her name and company; a narrow window puts it aside. Once in
// English and once in Arabic (a user whose language is Arabic), each in light and dark.
#include "support/program_session.h"
#include "support/service_fixture.h"

#include "devservice/policy.h"
#include "zentaro/core/appearance.h"
#include "zentaro/core/session_store.h"

#include <QImage>
#include <QtTest>

#include <memory>

using namespace testing;

class FrameEndToEnd : public QObject {
    Q_OBJECT

    devservice::DevService service;
    std::unique_ptr<ProgramSession> session;

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
        if (service.start(kProgramPort) == 0)
            QFAIL("127.0.0.1:8787 is busy: the built program talks to that address; stop whatever listens there");
        ProgramSession::clearRememberedCompany();
    }

    void init() {
        QFETCH(bool, dark);
        // Every run a new user: no remembered company, terms of a version not yet accepted.
        ProgramSession::clearRememberedCompany();
        devservice::policy::setVersion(service, QStringLiteral("e2e-") + QString::fromLatin1(QTest::currentDataTag()));
        await(zentaro::protectedStore().write(zentaro::kAppearanceKey, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        session = std::make_unique<ProgramSession>(testOutput());
        const bool opened = session->startAsOpened();
        QVERIFY2(opened, qPrintable(session->failure()));
    }

    void signsInAndFindsTheFrame_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en-light") << QStringLiteral("sara") << false;
        QTest::newRow("en-dark") << QStringLiteral("sara") << true;
        // Omar's language is Arabic: the signed-in program turns right to left.
        QTest::newRow("ar-light") << QStringLiteral("omar") << false;
        QTest::newRow("ar-dark") << QStringLiteral("omar") << true;
    }

    void signsInAndFindsTheFrame() {
        QFETCH(QString, username);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const qsizetype policyPosts = service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/policy")).size();
        // The company by its join code, confirmed on its card; then user name and password.
        QString why;
        QVERIFY2(session->signInToTerms(service, username, &why), qPrintable(why));
        session->shoot(QStringLiteral("frame-e2e-terms-%1.png").arg(tag));
        QCOMPARE(service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/policy")).size(), policyPosts);

        // The terms page in the frame: the agreement box ticked, then "Agree and continue".
        QVERIFY2(session->acceptTerms(service, &why), qPrintable(why));

        // Wide: the header with the wordmark and the side dock with her name and company.
        const QImage wide = session->shoot(QStringLiteral("frame-e2e-wide-%1.png").arg(tag));
        QVERIFY(!wide.isNull());
        const int w = wide.width();
        QVERIFY2(w >= 1050, "the window opened narrower than the wide dock needs");
        QVERIFY2(colours(wide.copy(w - 300, 0, 300, 74)) > 8, "no wordmark at the header's right");
        QVERIFY2(colours(wide.copy(w - 224, 90, 224, 140)) > 8, "no avatar and name in the side dock");
        QVERIFY2(colours(wide.copy(0, 0, w - 320, 74)) <= 3, "the header holds more than the wordmark");

        // Narrow: the frame steps aside; the page's own header and the bottom dock take over.
        session->resize(700, 600);
        const QImage narrow = session->shoot(QStringLiteral("frame-e2e-narrow-%1.png").arg(tag));
        QCOMPARE(narrow.width(), 700);
        QVERIFY2(difference(narrow.copy(476, 90, 224, 140), wide.copy(w - 224, 90, 224, 140)) > 0.05,
                 "the side dock stayed on a narrow window");
        QVERIFY2(colours(narrow.copy(0, 520, 700, 80)) > 8, "no bottom dock on a narrow window");

        // Wide again: the frame is back, the session untouched.
        session->resize(1280, 720);
        // A slow (checking) build may still be laying out: look again for a few seconds.
        double off = difference(wide, session->shoot(QStringLiteral("frame-e2e-wide-again-%1.png").arg(tag)));
        for (int i = 0; i < 16 && off >= 0.01; ++i) {
            session->settle(500);
            off = difference(wide, session->shoot(QStringLiteral("frame-e2e-wide-again-%1.png").arg(tag)));
        }
        QVERIFY2(off < 0.01, "the frame did not come back");
        QVERIFY(service.receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QVERIFY(session->running());
    }

    void cleanup() {
        const QByteArray printed = session ? session->stop() : QByteArray();
        session.reset();
        QVERIFY2(!printed.contains(service.password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
    }

    void cleanupTestCase() {
        ProgramSession::clearRememberedCompany();
        await(zentaro::protectedStore().remove(zentaro::kAppearanceKey));
    }
};

QTEST_GUILESS_MAIN(FrameEndToEnd)
#include "tst_frame_e2e.moc"
