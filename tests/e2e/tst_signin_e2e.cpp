// End to end: the real korvane program with data/app.so under the test session's X display,
// against the stand-in service on the program's built-in address (127.0.0.1:8787). The test
// types into the window with xdotool, as a person would, and saves screenshots of the sign-in
// screen in English and Arabic.
#include "support/service_fixture.h"

#include "zentaro/core/api.h"
#include "zentaro/core/company_links.h"
#include "zentaro/core/session_store.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using testing::await;

namespace {

constexpr quint16 kPort = 8787;

QString run(const QString &program, const QStringList &args, int *exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(15000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &args) { return run(QStringLiteral("xdotool"), args); }

// Share of pixels that differ between two images of the same size.
double difference(const QImage &a, const QImage &b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
    return double(differing) / (double(a.width()) * a.height());
}

} // namespace

class SignInEndToEnd : public QObject {
    Q_OBJECT

    devservice::DevService service;
    QProcess program;
    QString window;
    QString output;

    void clearRememberedCompany() {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(kPort);
        zentaro::CompanySelection selection(zentaro::SecureDraftStore{}, base);
        await(zentaro::SecureSessionStore().remove(selection.scope()));
    }

    QImage shoot(const QString &name) {
        const QString path = QDir(output).filePath(name);
        int code = 0;
        run(QStringLiteral("import"), {QStringLiteral("-window"), window, path}, &code);
        if (code != 0) return {};
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    void key(const QString &keys) { xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); }
    void type(const QString &text) { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}); }

    // Lets the program draw: the test's own loop keeps the service answering meanwhile.
    static void settle(int ms = 700) { QTest::qWait(ms); }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QFAIL("no X display: run under scripts/with-test-session.sh");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QFAIL("xdotool is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) QFAIL("imagemagick's import is not installed");
        const QString bin = qEnvironmentVariable("KORVANE_BIN_DIR");
        const QString korvane = QDir(bin).filePath(QStringLiteral("korvane"));
        if (!QFileInfo(korvane).isExecutable()) QFAIL(qPrintable(QStringLiteral("no program at ") + korvane));
        if (!QFileInfo::exists(QDir(bin).filePath(QStringLiteral("data/app.so")))) QFAIL("no data/app.so beside the program");
        output = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(output);

        if (service.start(kPort) == 0)
            QFAIL("127.0.0.1:8787 is busy: the built program talks to that address; stop whatever listens there");
        clearRememberedCompany();

        program.setProgram(korvane);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start();
        QVERIFY2(program.waitForStarted(10000), "korvane did not start");
        const QString pid = QString::number(program.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window = xdotool({QStringLiteral("search"), QStringLiteral("--pid"), pid, QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"), QStringLiteral("^Korvane$")})
                           .section(u'\n', 0, 0))
                 .isEmpty(),
            20000);
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        settle(1500);
    }

    void signsInThroughTheWindow() {
        // The sign-in screen in English, with the focus in the company field.
        const QImage english = shoot(QStringLiteral("signin-en.png"));
        QVERIFY2(!english.isNull(), "no screenshot of the window");

        // To the language toggle and back: the screen turns Arabic, right to left.
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        settle();
        const QImage arabic = shoot(QStringLiteral("signin-ar.png"));
        QVERIFY(!arabic.isNull());
        QVERIFY2(difference(english, arabic) > 0.01, "the language toggle changed little on screen");
        key(QStringLiteral("space"));
        settle();
        // Back in English; only the focus ring moved.
        QVERIFY2(difference(english, shoot(QStringLiteral("signin-en-again.png"))) < 0.01,
                 "toggling back did not restore the English screen");

        // The company by its join code, confirmed on its card.
        key(QStringLiteral("Tab"));
        type(service.company.joinCode);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("POST"), QStringLiteral("company-link/resolve")).isEmpty(), 10000);
        settle();
        shoot(QStringLiteral("signin-candidate.png"));
        key(QStringLiteral("space"));
        settle(1500);

        // User name and password.
        type(QStringLiteral("sara"));
        key(QStringLiteral("Tab"));
        type(service.password);
        shoot(QStringLiteral("signin-filled.png"));
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("POST"), QStringLiteral("login")).isEmpty(), 10000);
        const QJsonObject sent = service.receivedFor(QStringLiteral("POST"), QStringLiteral("login")).last().json();
        QCOMPARE(sent.value(QStringLiteral("company_id")).toString(), service.company.id);
        QCOMPARE(sent.value(QStringLiteral("username")).toString(), QStringLiteral("sara"));
        QCOMPARE(sent.value(QStringLiteral("password")).toString(), service.password);

        // The root took the session: it keeps it (no sign-out) and the sign-in screen is gone.
        settle(2000);
        QVERIFY(service.receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QCOMPARE(program.state(), QProcess::Running);
        const QImage signedIn = shoot(QStringLiteral("signed-in.png"));
        QVERIFY(!signedIn.isNull());
        QVERIFY2(difference(english, signedIn) > 0.01, "the window still shows the sign-in screen");
        QVERIFY2(difference(arabic, signedIn) > 0.01, "the window still shows the sign-in screen");
    }

    void cleanupTestCase() {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000)) program.kill();
            program.waitForFinished(2000);
        }
        // The program prints nothing, and certainly no secret.
        const QByteArray printed = program.readAllStandardOutput() + program.readAllStandardError();
        QVERIFY2(!printed.contains(service.password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
        clearRememberedCompany();
    }
};

QTEST_GUILESS_MAIN(SignInEndToEnd)
#include "tst_signin_e2e.moc"
