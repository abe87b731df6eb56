// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address. The administrator signs in to the panel, finds a
// colleague whose name has hamzas by typing it with bare alefs, deletes that colleague after
// the confirmation and looks at the other two sections. Once in English, once in Arabic.
#include "support/service_fixture.h"

#include "devservice/policy.h"
#include "zentaro/core/company_links.h"
#include "zentaro/core/session_store.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using testing::await;

namespace {

constexpr quint16 kPort = 8787;
// Where the panel's controls stand on a 1280 x 800 window, in each language (the Arabic chips
// are wider and taller).
struct Places {
    QPoint departments, requests, search, firstBin;   // the bin once the count line shows
};
constexpr Places kEnglish{{268, 198}, {446, 198}, {490, 325}, {189, 470}};
constexpr Places kArabic{{828, 234}, {692, 234}, {516, 331}, {864, 476}};

QString run(const QString &program, const QStringList &args, int *exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(15000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &args) { return run(QStringLiteral("xdotool"), args); }

} // namespace

class AdminEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<devservice::DevService> service;
    QProcess program;
    QString window;
    QString output;
    QString korvane;
    QString tag;
    bool arabic = false;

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

    qsizetype count(const char *method, const QString &path) const {
        return service->receivedFor(QString::fromLatin1(method), path).size();
    }

    void key(const QString &keys) { xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); }
    void type(const QString &text) { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text}); }
    void click(int x, int y) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
        settle(150);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    void tap(const QPoint &at) { click(at.x(), at.y()); }
    const Places &places() const { return arabic ? kArabic : kEnglish; }

    static void settle(int ms = 700) { QTest::qWait(ms); }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QFAIL("no X display: run under scripts/with-test-session.sh");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QFAIL("xdotool is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) QFAIL("imagemagick's import is not installed");
        korvane = QDir(qEnvironmentVariable("KORVANE_BIN_DIR")).filePath(QStringLiteral("korvane"));
        if (!QFileInfo(korvane).isExecutable()) QFAIL(qPrintable(QStringLiteral("no program at ") + korvane));
        output = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(output);
    }

    void init() {
        QFETCH(bool, inArabic);
        arabic = inArabic;
        tag = QString::fromLatin1(QTest::currentDataTag());
        service = std::make_unique<devservice::DevService>();
        for (devservice::Person &person : service->people)
            if (person.username == u"admin") person.language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        // A colleague whose name is written with hamzas; the search types it with bare alefs.
        devservice::Person ahmad;
        ahmad.id = QStringLiteral("u-ahmad");
        ahmad.username = QStringLiteral("ahmad");
        ahmad.name = QStringLiteral("أحمد إبراهيم");
        ahmad.departmentId = QStringLiteral("d-sales");
        service->people.append(ahmad);
        if (service->start(kPort) == 0)
            QFAIL("127.0.0.1:8787 is busy: the built program talks to that address; stop whatever listens there");
        clearRememberedCompany();
        devservice::policy::setVersion(*service, QStringLiteral("admin-e2e-") + tag);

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
        xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QStringLiteral("1280"), QStringLiteral("800")});
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        settle(1500);
    }

    void searchesDeletesAndSwitches_data() {
        QTest::addColumn<bool>("inArabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void searchesDeletesAndSwitches() {
        // Sign in by the company's join code, then accept the terms.
        type(service->company.joinCode);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("company-link/resolve")) > 0, 10000);
        settle();
        key(QStringLiteral("space"));
        settle(1500);
        type(QStringLiteral("admin"));
        key(QStringLiteral("Tab"));
        type(service->password);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("safety/policy")) > 0, 10000);
        settle(1500);
        for (int i = 0; i < 3; ++i) key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        settle(300);
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("safety/policy")) > 0, 10000);
        // The notice page's dashboard button opens the dashboard, whose body is the panel: its
        // three lists load.
        settle(1500);
        QCOMPARE(count("GET", QStringLiteral("device-requests")), 0);
        click(arabic ? 26 : 1030, 100);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("device-requests")) > 0, 10000);
        settle(1500);
        QVERIFY(!shoot(QStringLiteral("admin_e2e_employees_%1.png").arg(tag)).isNull());

        // The employee search: a name with hamzas typed with bare alefs.
        tap(places().search);
        settle(300);
        type(QStringLiteral("احمد ابراهيم"));
        settle(1000);
        const QImage found = shoot(QStringLiteral("admin_e2e_search_%1.png").arg(tag));
        QVERIFY(!found.isNull());

        // The first row's bin, then "Delete" in the confirmation (its default button).
        const qsizetype loads = count("GET", QStringLiteral("employees"));
        tap(places().firstBin);
        settle(1200);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("DELETE", QStringLiteral("employees/u-ahmad")) == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("employees")) > loads, 10000);
        settle(1000);
        QVERIFY(!shoot(QStringLiteral("admin_e2e_deleted_%1.png").arg(tag)).isNull());

        // The other two sections.
        tap(places().departments);
        settle(800);
        QVERIFY(!shoot(QStringLiteral("admin_e2e_departments_%1.png").arg(tag)).isNull());
        tap(places().requests);
        settle(800);
        QVERIFY(!shoot(QStringLiteral("admin_e2e_requests_%1.png").arg(tag)).isNull());
        QVERIFY(service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QCOMPARE(program.state(), QProcess::Running);
    }

    void cleanup() {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000)) program.kill();
            program.waitForFinished(2000);
        }
        const QByteArray printed = program.readAllStandardOutput() + program.readAllStandardError();
        QVERIFY2(!printed.contains(service->password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { clearRememberedCompany(); }
};

QTEST_GUILESS_MAIN(AdminEndToEnd)
#include "tst_admin_e2e.moc"
