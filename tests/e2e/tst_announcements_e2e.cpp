// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address. Sara signs in, goes to Notifications in the side
// dock and on to Announcements; she opens the unread one (it is marked read on the service) and
// comes back to the list, whose row no longer shows it unread; then she opens one she sent and
// sees its receipts. Once in English and once with her language set to Arabic.
#include "support/service_fixture.h"

#include "devservice/announcements.h"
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
namespace ann = devservice::announcements;

namespace {

constexpr quint16 kPort = 8787;
constexpr int kHeader = 74;     // the frame's header band
constexpr int kDock = 224;      // the side dock on a wide window, at the right in both languages
constexpr int kDockItem = 56;   // one dock item and the space after it
constexpr int kDockGap = 10;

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

// The top of the selected dock item: in a column just inside the items' edge (before icon and
// label in both languages), the first run of one colour other than the dock's own that is nearly
// an item tall.
int selectedDockItemTop(const QImage &shot, int x) {
    const QRgb background = shot.pixel(x, shot.height() - 4);
    int start = -1;
    QRgb colour = 0;
    for (int y = kHeader; y < shot.height(); ++y) {
        const QRgb here = shot.pixel(x, y);
        if (start >= 0 && here == colour) {
            if (y - start >= kDockItem - 12) return start - 5;
            continue;
        }
        start = here == background ? -1 : y;
        colour = here;
    }
    return -1;
}

} // namespace

class AnnouncementsEndToEnd : public QObject {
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
    void type(const QString &text) { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}); }
    void click(int x, int y) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
        settle(150);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    void wheelDown(int x, int y, int notches) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
        for (int i = 0; i < notches; ++i) xdotool({QStringLiteral("click"), QStringLiteral("5")});
    }
    // The back button at the start of a page's bar: the left in English, the right in Arabic.
    void back(int width) { click(arabic ? width - kDock - 28 : 28, kHeader + 28); }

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
        // Every run a fresh service (Sara's announcements unread again) and a new user.
        service = std::make_unique<devservice::DevService>();
        for (devservice::Person &person : service->people)
            if (person.username == u"sara") person.language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        if (service->start(kPort) == 0)
            QFAIL("127.0.0.1:8787 is busy: the built program talks to that address; stop whatever listens there");
        clearRememberedCompany();
        devservice::policy::setVersion(*service, QStringLiteral("announcements-e2e-") + tag);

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

    void readsAnAnnouncementAndSeesReceipts_data() {
        QTest::addColumn<bool>("inArabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void readsAnAnnouncementAndSeesReceipts() {
        // Sign in by the company's join code, then accept the terms (as a new user does).
        const qsizetype resolves = count("POST", QStringLiteral("company-link/resolve"));
        type(service->company.joinCode);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("company-link/resolve")) > resolves, 10000);
        settle();
        key(QStringLiteral("space"));
        settle(1500);
        type(QStringLiteral("sara"));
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
        settle(2000);

        // The side dock: Chats is selected; Notifications is two items below it.
        const QImage frame = shoot(QStringLiteral("announcements-e2e-frame-%1.png").arg(tag));
        QVERIFY(!frame.isNull());
        const int w = frame.width();
        const int h = frame.height();
        QVERIFY2(w >= 1050, "the window opened narrower than the wide dock needs");
        const int dockColumn = w - kDock + 16 + 5;
        const int chatsTop = selectedDockItemTop(frame, dockColumn);
        QVERIFY2(chatsTop > kHeader, "no selected item in the side dock");
        const int notificationsY = chatsTop + 2 * (kDockItem + kDockGap) + kDockItem / 2;
        click(dockColumn, notificationsY);
        settle(1200);
        const int selected = selectedDockItemTop(shoot(QStringLiteral("announcements-e2e-notifications-%1.png").arg(tag)), dockColumn);
        QVERIFY2(qAbs(selected - (notificationsY - kDockItem / 2)) <= 2, "Notifications was not selected");

        // Its first row is Announcements.
        const int pageWidth = w - kDock;
        const qsizetype listGets = count("GET", QStringLiteral("announcements"));
        click(pageWidth / 2, kHeader + 96);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("announcements")) > listGets, 10000);
        settle(1500);
        const QImage before = shoot(QStringLiteral("announcements_e2e_list_%1.png").arg(tag));
        QVERIFY(!before.isNull());
        QVERIFY(!ann::isRead(*service, ann::kWelcome, QStringLiteral("u-sara")));

        // The first row is the unread welcome: opening it marks it read once.
        const QString welcome = QStringLiteral("announcements/") + ann::kWelcome;
        click(pageWidth / 2, kHeader + 150);
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", welcome + QStringLiteral("/read")) == 1, 10000);
        QVERIFY(ann::isRead(*service, ann::kWelcome, QStringLiteral("u-sara")));
        settle(1500);
        // The mark's live event loads the page again; the read one is not marked twice.
        QVERIFY(count("GET", welcome) >= 1);
        QCOMPARE(count("POST", welcome + QStringLiteral("/read")), 1);
        QVERIFY(!shoot(QStringLiteral("announcements_e2e_details_recipient_%1.png").arg(tag)).isNull());

        // Back: the list is fetched again and its first row has lost the unread dot.
        const qsizetype again = count("GET", QStringLiteral("announcements"));
        back(w);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("announcements")) > again, 10000);
        settle(1500);
        const QImage after = shoot(QStringLiteral("announcements_e2e_list_read_%1.png").arg(tag));
        const QRect firstRow(0, kHeader + 110, pageWidth, 120);
        const double changed = difference(before.copy(firstRow), after.copy(firstRow));
        QVERIFY2(changed > 0 && changed < 0.05, "the first row should change only by its unread mark");
        QCOMPARE(count("POST", welcome + QStringLiteral("/read")), 1);

        // Her own announcement, the last row: its receipts, and no read mark sent.
        wheelDown(pageWidth / 2, h / 2, 40);
        settle(1000);
        const QString acks = QStringLiteral("announcements/") + ann::kAcks;
        click(pageWidth / 2, h - 40);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", acks) == 1, 10000);
        settle(1500);
        QVERIFY(!shoot(QStringLiteral("announcements_e2e_details_sender_%1.png").arg(tag)).isNull());
        QCOMPARE(count("POST", acks + QStringLiteral("/read")), 0);
        back(w);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("announcements")) > again + 1, 10000);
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

QTEST_GUILESS_MAIN(AnnouncementsEndToEnd)
#include "tst_announcements_e2e.moc"
