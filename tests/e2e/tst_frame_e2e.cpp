// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address. A new user signs in, accepts the terms of use and
// finds the desktop frame with her name and company; a narrow window puts it aside. Once in
// English and once in Arabic (a user whose language is Arabic), each in light and dark.
#include "support/service_fixture.h"

#include "devservice/policy.h"
#include "zentaro/core/appearance.h"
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

// Share of pixels that differ between two regions of the same size.
double difference(const QImage &a, const QImage &b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
    return double(differing) / (double(a.width()) * a.height());
}

// How many distinct colours a region holds: a plain background has one or two.
int colours(const QImage &image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

class FrameEndToEnd : public QObject {
    Q_OBJECT

    devservice::DevService service;
    QProcess program;
    QString window;
    QString output;
    QString korvane;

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
    void resize(int width, int height) {
        xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QString::number(width), QString::number(height)});
        settle();
    }

    static void settle(int ms = 700) { QTest::qWait(ms); }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QFAIL("no X display: run under scripts/with-test-session.sh");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QFAIL("xdotool is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) QFAIL("imagemagick's import is not installed");
        const QString bin = qEnvironmentVariable("KORVANE_BIN_DIR");
        korvane = QDir(bin).filePath(QStringLiteral("korvane"));
        if (!QFileInfo(korvane).isExecutable()) QFAIL(qPrintable(QStringLiteral("no program at ") + korvane));
        output = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(output);
        if (service.start(kPort) == 0)
            QFAIL("127.0.0.1:8787 is busy: the built program talks to that address; stop whatever listens there");
        clearRememberedCompany();
    }

    void init() {
        QFETCH(bool, dark);
        // Every run a new user: no remembered company, terms of a version not yet accepted.
        clearRememberedCompany();
        devservice::policy::setVersion(service, QStringLiteral("e2e-") + QString::fromLatin1(QTest::currentDataTag()));
        await(zentaro::protectedStore().write(zentaro::kAppearanceKey, dark ? QStringLiteral("dark") : QStringLiteral("light")));

        program.setProgram(korvane);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start();
        QVERIFY2(program.waitForStarted(10000), "korvane did not start");
        const QString pid = QString::number(program.processId());
        window.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window = xdotool({QStringLiteral("search"), QStringLiteral("--pid"), pid, QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"), QStringLiteral("^Korvane$")})
                           .section(u'\n', 0, 0))
                 .isEmpty(),
            20000);
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        settle(1500);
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
        const qsizetype policyGets = service.receivedFor(QStringLiteral("GET"), QStringLiteral("safety/policy")).size();
        const qsizetype resolves = service.receivedFor(QStringLiteral("POST"), QStringLiteral("company-link/resolve")).size();
        // The company by its join code, confirmed on its card; then user name and password.
        type(service.company.joinCode);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("POST"), QStringLiteral("company-link/resolve")).size() > resolves,
                                 10000);
        settle();
        key(QStringLiteral("space"));
        settle(1500);
        type(username);
        key(QStringLiteral("Tab"));
        type(service.password);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("GET"), QStringLiteral("safety/policy")).size() > policyGets,
                                 10000);
        settle(1500);
        shoot(QStringLiteral("frame-e2e-terms-%1.png").arg(tag));
        QCOMPARE(service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/policy")).size(), policyPosts);

        // The terms page in the frame: past the privacy link to the agreement box, tick it, then
        // on to "Agree and continue".
        for (int i = 0; i < 3; ++i) key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        settle(300);
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/policy")).size() > policyPosts,
                                 10000);
        settle(1500);

        // Wide: the header with the wordmark and the side dock with her name and company.
        const QImage wide = shoot(QStringLiteral("frame-e2e-wide-%1.png").arg(tag));
        QVERIFY(!wide.isNull());
        const int w = wide.width();
        QVERIFY2(w >= 1050, "the window opened narrower than the wide dock needs");
        QVERIFY2(colours(wide.copy(w - 300, 0, 300, 74)) > 8, "no wordmark at the header's right");
        QVERIFY2(colours(wide.copy(w - 224, 90, 224, 140)) > 8, "no avatar and name in the side dock");
        QVERIFY2(colours(wide.copy(0, 0, w - 320, 74)) <= 3, "the header holds more than the wordmark");

        // Narrow: the frame steps aside; the page's own header and the bottom dock take over.
        resize(700, 600);
        const QImage narrow = shoot(QStringLiteral("frame-e2e-narrow-%1.png").arg(tag));
        QCOMPARE(narrow.width(), 700);
        QVERIFY2(difference(narrow.copy(476, 90, 224, 140), wide.copy(w - 224, 90, 224, 140)) > 0.05,
                 "the side dock stayed on a narrow window");
        QVERIFY2(colours(narrow.copy(0, 520, 700, 80)) > 8, "no bottom dock on a narrow window");

        // Wide again: the frame is back, the session untouched.
        resize(1280, 720);
        // A slow (checking) build may still be laying out: look again for a few seconds.
        double off = difference(wide, shoot(QStringLiteral("frame-e2e-wide-again-%1.png").arg(tag)));
        for (int i = 0; i < 16 && off >= 0.01; ++i) {
            settle(500);
            off = difference(wide, shoot(QStringLiteral("frame-e2e-wide-again-%1.png").arg(tag)));
        }
        QVERIFY2(off < 0.01, "the frame did not come back");
        QVERIFY(service.receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QCOMPARE(program.state(), QProcess::Running);
    }

    void cleanup() {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000)) program.kill();
            program.waitForFinished(2000);
        }
        const QByteArray printed = program.readAllStandardOutput() + program.readAllStandardError();
        QVERIFY2(!printed.contains(service.password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
    }

    void cleanupTestCase() {
        clearRememberedCompany();
        await(zentaro::protectedStore().remove(zentaro::kAppearanceKey));
    }
};

QTEST_GUILESS_MAIN(FrameEndToEnd)
#include "tst_frame_e2e.moc"
