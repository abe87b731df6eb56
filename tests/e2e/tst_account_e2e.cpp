// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address. Sara signs in, opens her account from the side dock,
// picks an avatar, turns the program to Arabic and back, opens the company code, her devices and
// "Privacy and safety", reports a person and signs out.
#include "support/program_session.h"
#include "support/service_fixture.h"

#include "devservice/policy.h"
#include "zentaro/core/appearance.h"
#include "zentaro/core/company_links.h"
#include "zentaro/core/session_store.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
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

// How many distinct colours a region holds: a plain background has one or two.
int colours(const QImage &image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

class AccountEndToEnd : public QObject {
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
    void click(int x, int y) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
        settle(200);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    void clickScreen(int x, int y) {
        xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
        settle(200);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    QImage shootScreen(const QString &name) {
        const QString path = QDir(output).filePath(name);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }
    static void settle(int ms = 700) { QTest::qWait(ms); }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QFAIL("no X display: run under scripts/with-test-session.sh");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QFAIL("xdotool is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) QFAIL("imagemagick's import is not installed");
        const QString korvane = QDir(qEnvironmentVariable("KORVANE_BIN_DIR")).filePath(QStringLiteral("korvane"));
        if (!QFileInfo(korvane).isExecutable()) QFAIL(qPrintable(QStringLiteral("no program at ") + korvane));
        output = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(output);
        if (service.start(kPort) == 0) QFAIL("127.0.0.1:8787 is busy");
        clearRememberedCompany();
        devservice::policy::setVersion(service, QStringLiteral("e2e-account"));
        await(zentaro::protectedStore().write(zentaro::kAppearanceKey, QStringLiteral("light")));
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

    void accountFromTheDock() {
        type(service.company.joinCode);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("POST"), QStringLiteral("company-link/resolve")).isEmpty(), 10000);
        settle();
        key(QStringLiteral("space"));
        settle(1500);
        type(QStringLiteral("sara"));
        key(QStringLiteral("Tab"));
        type(service.password);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("GET"), QStringLiteral("safety/policy")).isEmpty(), 10000);
        settle(1500);
        for (int i = 0; i < 3; ++i) key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        settle(300);
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/policy")).isEmpty(), 10000);
        settle(1500);
        QVERIFY(!shoot(QStringLiteral("account-e2e-signed-in.png")).isNull());

        // The side dock's "Account" entry: the page loads the user, then the company code.
        click(1150, 465);
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("GET"), QStringLiteral("company-code")).isEmpty(), 10000);
        settle(1000);
        const QImage english = shoot(QStringLiteral("account-e2e-en.png"));
        QVERIFY(!english.isNull());
        QVERIFY2(colours(english.copy(0, 80, 300, 50)) > 3, "no title at the page's left");

        // "Choose photo": the sheet of avatars rises; the first one is her new avatar.
        click(474, 252);
        settle(1200);
        QVERIFY(!shoot(QStringLiteral("account-e2e-sheet.png")).isNull());
        click(461, 465);
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me")).size() == 1, 10000);
        QCOMPARE(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me"))[0].body,
                 QByteArray(R"({"avatar_id":"friendly-01"})"));
        settle(1000);

        // "App language": Arabic. The page and the program turn right to left.
        click(708, 671);
        settle(500);
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me")).size() == 2, 10000);
        QCOMPARE(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me"))[1].body, QByteArray(R"({"language":"ar"})"));
        settle(1500);
        const QImage arabic = shoot(QStringLiteral("account-e2e-ar.png"));
        QVERIFY2(colours(arabic.copy(0, 80, 300, 50)) <= 3, "the page's left still holds the title");
        QVERIFY2(colours(arabic.copy(756, 80, 300, 50)) > 3, "no title at the page's right");

        // And back to English, from the mirrored selector (the page scrolled it into view).
        click(346, 700);
        settle(500);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me")).size() == 3, 10000);
        QCOMPARE(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me"))[2].body, QByteArray(R"({"language":"en"})"));
        settle(1500);
        QVERIFY2(colours(shoot(QStringLiteral("account-e2e-en-again.png")).copy(0, 80, 300, 50)) > 3,
                 "the page did not turn back");

        // The company code row (where the page's scroll left it) opens the invitation.
        click(398, 218);
        const QString pid = QString::number(program.processId());
        QTRY_VERIFY_WITH_TIMEOUT(!xdotool({QStringLiteral("search"), QStringLiteral("--pid"), pid, QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("^Company code$")})
                                      .isEmpty(),
                                 10000);
        settle(1500);
        // The dialog is a window of its own: the shot is of the whole screen.
        const QString shot = QDir(output).filePath(QStringLiteral("account-e2e-invitation.png"));
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
        const QImage invitation = QImage(shot).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!invitation.isNull());
        // The QR code's white square with black modules in the middle of the screen.
        QVERIFY2(colours(invitation.copy(invitation.width() / 2 - 150, 0, 300, invitation.height())) > 3, "no dialog");
        key(QStringLiteral("Escape"));
        settle(800);

        // "My devices": her devices page loads; back to the account.
        const qsizetype deviceLoads = service.receivedFor(QStringLiteral("GET"), QStringLiteral("me/devices")).size();
        click(381, 555);
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("GET"), QStringLiteral("me/devices")).size() > deviceLoads, 10000);
        settle(1500);
        QVERIFY(!shoot(QStringLiteral("account-e2e-devices.png")).isNull());
        click(27, 101);
        settle(1200);
        QVERIFY(!shoot(QStringLiteral("account-e2e-devices-back.png")).isNull());

        // "Privacy and safety": her reports and blocks load.
        click(411, 649);
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("GET"), QStringLiteral("safety/blocks")).isEmpty(), 10000);
        settle(1500);
        QVERIFY(!shoot(QStringLiteral("account-e2e-safety.png")).isNull());

        // "Report a person": the dialog loads the people she can report.
        click(536, 367);
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("GET"), QStringLiteral("safety/people")).isEmpty(), 10000);
        settle(1500);
        QVERIFY(!shootScreen(QStringLiteral("account-e2e-report.png")).isNull());
        // The dialog is a window of its own in the middle of the screen: screen coordinates.
        // The first person, the first reason, a description; then "Send report".
        clickScreen(640, 240);
        settle(500);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        settle(300);
        clickScreen(640, 311);
        settle(500);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        settle(300);
        clickScreen(640, 439);
        type(QStringLiteral("Keeps messaging me after hours."));
        settle(300);
        const QImage filled = shootScreen(QStringLiteral("account-e2e-report-filled.png"));
        QVERIFY(!filled.isNull());
        clickScreen(786, 597);
        QTRY_COMPARE_WITH_TIMEOUT(service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/reports")).size(), 1, 10000);
        const QByteArray sent = service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/reports")).first().body;
        qsizetype at = -1;
        for (const char *key : {"\"request_id\":", "\"kind\":", "\"target_id\":", "\"reason\":", "\"description\":"}) {
            const qsizetype next = sent.indexOf(key);
            QVERIFY2(next > at, key);
            at = next;
        }
        const QJsonObject report = QJsonDocument::fromJson(sent).object();
        QCOMPARE(report.keys().size(), 5);
        QCOMPARE(report.value(u"kind").toString(), QStringLiteral("person"));
        QVERIFY(!report.value(u"target_id").toString().isEmpty());
        QVERIFY(!report.value(u"reason").toString().isEmpty());
        QVERIFY(!report.value(u"request_id").toString().isEmpty());
        QCOMPARE(report.value(u"description").toString(), QStringLiteral("Keeps messaging me after hours."));
        settle(1000);
        // The dialog has gone: the page's "Report a person" button shows where it stood.
        const QRect underDialog(440, 365, 120, 24);
        const QImage answered = shootScreen(QStringLiteral("account-e2e-report-answered.png"));
        QVERIFY2(testing::difference(filled.copy(underDialog), answered.copy(underDialog)) > 0.5, "the report dialog stayed open");
        QVERIFY(!shoot(QStringLiteral("account-e2e-report-sent.png")).isNull());

        // Back to the account page.
        click(27, 101);
        settle(1200);

        // "Sign out": the session ends and the sign-in screen is back.
        click(522, 708);
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty(), 10000);
        settle(1000);
        QVERIFY(!shoot(QStringLiteral("account-e2e-signed-out.png")).isNull());
        QCOMPARE(program.state(), QProcess::Running);
    }

    void cleanupTestCase() {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000)) program.kill();
            program.waitForFinished(2000);
        }
        clearRememberedCompany();
        await(zentaro::protectedStore().remove(zentaro::kAppearanceKey));
    }
};

QTEST_GUILESS_MAIN(AccountEndToEnd)
#include "tst_account_e2e.moc"
