// End to end: the real korvane program with data/app.so under the test session's X display,
// against the stand-in service on the program's built-in address (127.0.0.1:8787). The test
// types into the window with xdotool, as a person would, and saves screenshots of the sign-in
// screen in English and Arabic.
#include "support/program_session.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtTest>

#include <memory>

using namespace testing;

class SignInEndToEnd : public QObject {
    Q_OBJECT

    devservice::DevService service;
    std::unique_ptr<ProgramSession> session;

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
        if (!QFileInfo::exists(QDir(qEnvironmentVariable("KORVANE_BIN_DIR")).filePath(QStringLiteral("data/app.so"))))
            QFAIL("no data/app.so beside the program");
        if (service.start(kProgramPort) == 0)
            QFAIL("127.0.0.1:8787 is busy: the built program talks to that address; stop whatever listens there");
        ProgramSession::clearRememberedCompany();
        session = std::make_unique<ProgramSession>(testOutput());
        const bool opened = session->startAsOpened();
        QVERIFY2(opened, qPrintable(session->failure()));
    }

    void signsInThroughTheWindow() {
        // The sign-in screen in English, with the focus in the company field.
        const QImage english = session->shoot(QStringLiteral("signin-en.png"));
        QVERIFY2(!english.isNull(), "no screenshot of the window");

        // To the language toggle and back: the screen turns Arabic, right to left.
        session->key(QStringLiteral("shift+Tab"));
        session->key(QStringLiteral("space"));
        session->settle();
        const QImage arabic = session->shoot(QStringLiteral("signin-ar.png"));
        QVERIFY(!arabic.isNull());
        QVERIFY2(difference(english, arabic) > 0.01, "the language toggle changed little on screen");
        session->key(QStringLiteral("space"));
        session->settle();
        // Back in English; only the focus ring moved.
        QVERIFY2(difference(english, session->shoot(QStringLiteral("signin-en-again.png"))) < 0.01,
                 "toggling back did not restore the English screen");

        // The company by its join code, confirmed on its card.
        session->key(QStringLiteral("Tab"));
        session->type(service.company.joinCode);
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("POST"), QStringLiteral("company-link/resolve")).isEmpty(), 10000);
        session->settle();
        session->shoot(QStringLiteral("signin-candidate.png"));
        session->key(QStringLiteral("space"));
        session->settle(1500);

        // User name and password.
        session->type(QStringLiteral("sara"));
        session->key(QStringLiteral("Tab"));
        session->type(service.password);
        session->shoot(QStringLiteral("signin-filled.png"));
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("POST"), QStringLiteral("login")).isEmpty(), 10000);
        const QJsonObject sent = service.receivedFor(QStringLiteral("POST"), QStringLiteral("login")).last().json();
        QCOMPARE(sent.value(QStringLiteral("company_id")).toString(), service.company.id);
        QCOMPARE(sent.value(QStringLiteral("username")).toString(), QStringLiteral("sara"));
        QCOMPARE(sent.value(QStringLiteral("password")).toString(), service.password);

        // The root took the session: it keeps it (no sign-out) and the sign-in screen is gone.
        session->settle(2000);
        QVERIFY(service.receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QVERIFY(session->running());
        const QImage signedIn = session->shoot(QStringLiteral("signed-in.png"));
        QVERIFY(!signedIn.isNull());
        QVERIFY2(difference(english, signedIn) > 0.01, "the window still shows the sign-in screen");
        QVERIFY2(difference(arabic, signedIn) > 0.01, "the window still shows the sign-in screen");
    }

    void cleanupTestCase() {
        // The program prints nothing, and certainly no secret.
        const QByteArray printed = session ? session->stop() : QByteArray();
        QVERIFY2(!printed.contains(service.password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
        ProgramSession::clearRememberedCompany();
    }
};

QTEST_GUILESS_MAIN(SignInEndToEnd)
#include "tst_signin_e2e.moc"
