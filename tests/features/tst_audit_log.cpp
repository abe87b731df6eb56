// The audit log: the labels of action and field keys in both languages, the rows' texts, paging
// by offset, a refresh that replaces, failures that keep the entries, against the stand-in
// service on loopback; screenshots in both languages.
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/audit_log.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/audit_log.h"
#include "zentaro/features/paged_records.h"
#include "zentaro/features/search_audit_records.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

Q_DECLARE_METATYPE(devservice::Answer)

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a row's JSON shows up
// later as a text mismatch.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// A signed-in client on its own service. It hands out its api by reference and its exit callback
// captures this, so it must be declared before the Page that uses it and must stay where it was
// built.
struct Session {
    explicit Session(const QString &user = QStringLiteral("admin")) : api(fx.base()) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
        fx.service->clearReceived();
    }
    // The audit-log request bodies in the order they came in. Index 0 is the page's own first
    // request, index 1 the next one, and the tests rely on these positions to check offsets.
    QList<QByteArray> bodies() const {
        QList<QByteArray> out;
        for (const devservice::Request &r : fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("audit-log")))
            out << r.body;
        return out;
    }
    // Must stay above api: members are built in this order, and api needs the base address of a
    // running service.
    testing::ServiceFixture fx;
    Api api;
    int exits = 0;
    std::function<void()> exit = [this] { ++exits; };
};

// Builds the page in the way an app would, pushed on top of a root widget inside a navigator. The
// page calls the session's api, so the Session has to outlive it.
struct Page {
    explicit Page(Session &s, bool arabic = false) : root(new QWidget), navigator(root) {
        navigator.resize(720, 900);
        page = new AuditLog(s.api, arabic, s.exit);
        waiter = std::make_unique<testing::PageWaiter>(navigator.push(page));
        // The window has to be shown, since isVisible() is false for a child of a hidden window
        // and many checks here ask for it.
        navigator.show();
    }
    // Finds a child by object name and type, and gives null when there is none. Callers use the
    // result straight away, so the names in the tests must match the page's.
    template <typename T = QWidget> T *find(const char *name) const { return page->findChild<T *>(QString::fromUtf8(name)); }
    // Runs the event loop until the page is idle, for ten seconds at most, and returns false on a
    // timeout. Answers arrive only while the loop runs.
    bool settled() { return QTest::qWaitFor([&] { return !page->busy(); }, 10000); }
    // Clicks a button and waits for the request it starts. A failed QVERIFY in here leaves only
    // this helper: the failure is recorded, but the calling test goes on. A test that looks at the
    // busy state has to click by itself.
    void press(const char *name) {
        auto *button = find<QAbstractButton>(name);
        QVERIFY(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(settled());
    }
    QWidget *root;
    platform::Navigator navigator;
    // A QPointer, as the page is not deleted by this struct: it turns null if the page goes away
    // first.
    QPointer<AuditLog> page;
    std::unique_ptr<testing::PageWaiter> waiter;
};

// Entries that differ only in target_name, "Person 0" up to "Person n-1"; for n = 3 the last one
// is "Person 2".
QList<QJsonObject> generated(int n, const QString &actor) {
    QList<QJsonObject> out;
    for (int i = 0; i < n; ++i)
        out << QJsonObject{{"actor_name", actor}, {"action", "employee_added"}, {"created", 1.8e9},
                           {"target_name", QStringLiteral("Person %1").arg(i)}, {"target_id", "u"}, {"fields", QJsonArray{}}};
    return out;
}

// The temporary directory is used only when the variable is unset. The directory is created with
// its parents, because saving an image does not create them.
QString screenshotDir() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// The label and row tests call plain functions and need no service. The others build a Session and
// then a Page, let the first request settle, and compare the page's entries and buttons with the
// bodies the service received. A scripted answer takes the place of the service's own for the next
// request, so an answer meant for the first page must be scripted before the Page is built.
class TestAuditLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A closed page hands back its result from the event loop: let it, so no waiter is left over.
    void cleanup() { QTest::qWait(100); }
    void initTestCase() { AppTheme::install(false); }

    void labels_data();
    void labels();
    void rowTexts_data();
    void rowTexts();

    void pagesByOffsetAndRefreshReplaces();
    void firstRequestShowsTheProgressNotTheEmptyText();
    void failuresKeepTheEntries_data();
    void failuresKeepTheEntries();
    void hasMoreOnlyWhenTrue_data();
    void hasMoreOnlyWhenTrue();
    void unauthorizedSignsOut();

    void screenshots();
};

// In English the underscores become spaces, whether the key is known or not. In Arabic the key is
// looked up, and an unknown key comes back unchanged, underscores included.
void TestAuditLog::labels_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("text");
    QTest::newRow("action, English") << "employee_password_reset" << false << "employee password reset";
    QTest::newRow("field, English") << "department_id" << false << "department id";
    QTest::newRow("key outside the table, English") << "employee_archived" << false << "employee archived";
    QTest::newRow("action, Arabic") << "employee_password_reset" << true << QStringLiteral("إعادة تعيين كلمة مرور موظف");
    QTest::newRow("field, Arabic") << "department_id" << true << QStringLiteral("القسم");
    QTest::newRow("key outside the table stays, Arabic") << "employee_archived" << true << "employee_archived";
    QTest::newRow("field without underscore, Arabic") << "username" << true << QStringLiteral("اسم المستخدم");
    QTest::newRow("empty key") << "" << true << "";
}

void TestAuditLog::labels() {
    QFETCH(QString, key);
    QFETCH(bool, arabic);
    QFETCH(QString, text);
    QCOMPARE(label(key, arabic), text);
}

// A subtitle has three lines: the time, the target and the fields. A line without a value stays
// empty and is not dropped, so a null time, target id "t1" and no fields give "\nt1\n".
void TestAuditLog::rowTexts_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    // The expected time comes from stamp() itself, so the rows check where the time stands and do
    // not depend on the time zone of the machine.
    const QString at = stamp(1.8e9);
    QTest::newRow("fields joined by the Arabic comma in English")
        << obj(R"({"actor_name":"Admin","action":"employee_updated","created":1.8e9,"target_name":"Sara",
                   "target_id":"u-sara","fields":["name","department_id"]})")
        << false << "Admin · employee updated" << at + "\nSara\nname، department id";
    QTest::newRow("Arabic labels")
        << obj(R"({"actor_name":"Admin","action":"employee_updated","created":1.8e9,"target_name":"Sara",
                   "target_id":"u-sara","fields":["name","department_id"]})")
        << true << QStringLiteral("Admin · تعديل موظف أو صلاحياته") << at + QStringLiteral("\nSara\nالاسم، القسم");
    // The target falls back to target_id when target_name is missing; the next row asks the same
    // of a null name.
    QTest::newRow("no target name shows the id, empty fields an empty line")
        << obj(R"({"actor_name":"Admin","action":"department_removed","created":1.8e9,"target_id":"d-old","fields":[]})")
        << false << "Admin · department removed" << at + "\nd-old\n";
    QTest::newRow("null target name and time")
        << obj(R"({"actor_name":"Admin","action":"x","created":null,"target_name":null,"target_id":"t1","fields":[]})")
        << false << "Admin · x" << "\nt1\n";
    // A plain string is not taken for a list of one: the fields line stays empty.
    QTest::newRow("fields not a list")
        << obj(R"({"actor_name":"A","action":"x","created":1.8e9,"target_name":"T","target_id":"t","fields":"name"})")
        << false << "A · x" << at + "\nT\n";
    // The tags must come through neither stripped nor escaped.
    QTest::newRow("markup stays text")
        << obj(R"({"actor_name":"<b>A</b>","action":"x","created":1.8e9,"target_name":"<i>T</i>","target_id":"t","fields":[]})")
        << false << "<b>A</b> · x" << at + "\n<i>T</i>\n";
}

void TestAuditLog::rowTexts() {
    QFETCH(QJsonObject, entry);
    QFETCH(bool, arabic);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QCOMPARE(auditTitle(entry, arabic), title);
    QCOMPARE(auditSubtitle(entry, arabic), subtitle);
}

// The service starts with 60 entries and hands out 50 at a time, so the first page holds 50 and
// the second the last 10.
void TestAuditLog::pagesByOffsetAndRefreshReplaces() {
    Session s;
    Page p(s);
    // Checks the model's rules at each change and reports a breach as a failure of this test.
    QAbstractItemModelTester tester(p.page->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(p.settled());
    QCOMPARE(s.bodies(), QList<QByteArray>{R"({"offset":0})"});
    QCOMPARE(p.page->entries().size(), 50);
    const QJsonObject first = p.page->entries().first();
    // Created after the first page has settled, so it counts only the resets caused by "more".
    QSignalSpy resets(p.page->model(), &QAbstractItemModel::modelReset);
    p.press("audit-more");
    QCOMPARE(s.bodies().value(1), QByteArray(R"({"offset":50})"));
    QCOMPARE(p.page->entries().size(), 60);
    QCOMPARE(p.page->entries().first(), first);
    // The second page must be added as new rows. A model reset would make a view drop its
    // selection and current row.
    QCOMPARE(resets.size(), 0);
    QVERIFY(!p.find("audit-more")->isVisible());

    // A refresh asks for the first page and replaces the entries only when it arrives.
    devservice::audit::setEntries(*s.fx.service, generated(3, QStringLiteral("Fresh")));
    // Two entries, while the service itself now holds three: a count of 2 below proves that the
    // scripted answer arrived and that it replaced the 60 instead of adding to them.
    Answer slow = Answer::ok(QJsonObject{{"items", QJsonArray{generated(3, "Fresh")[0], generated(3, "Fresh")[1]}},
                                         {"has_more", true}});
    // The delay leaves room to look at the page while it waits: after 100 ms the old 60 entries
    // must still be there.
    slow.delayMs = 300;
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("audit-log"), slow);
    // Clicked directly, since press() would return only after the answer and the busy state would
    // be missed.
    QTest::mouseClick(p.find<QToolButton>("audit-refresh"), Qt::LeftButton);
    QVERIFY(p.page->busy());
    QVERIFY(!p.find("audit-refresh")->isEnabled());
    QTest::qWait(100);
    QCOMPARE(p.page->entries().size(), 60);
    QVERIFY(p.settled());
    QCOMPARE(s.bodies().value(2), QByteArray(R"({"offset":0})"));
    QCOMPARE(p.page->entries().size(), 2);
    QVERIFY(p.find("audit-more")->isVisible());
    QVERIFY(p.find("audit-refresh")->isEnabled());
}

// An empty list means "no entries" only once an answer has said so; until then the progress has to
// show.
void TestAuditLog::firstRequestShowsTheProgressNotTheEmptyText() {
    Session s;
    Answer slow = Answer::ok(QJsonObject{{"items", QJsonArray{}}, {"has_more", false}});
    slow.delayMs = 300;
    // Scripted before the page exists, because the page sends its first request without a click.
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("audit-log"), slow);
    Page p(s);
    QTest::qWait(100);
    QVERIFY(p.page->busy());
    QVERIFY(p.find("audit-note")->isVisible());
    QVERIFY(p.find("audit-progress")->isVisible());
    QVERIFY(!p.find("audit-empty")->isVisible());
    QVERIFY(p.settled());
    QVERIFY(p.find("audit-empty")->isVisible());
    QVERIFY(!p.find("audit-progress")->isVisible());
}

// The last two rows are successful answers of the wrong shape. They must count as failures too,
// even where has_more is true.
void TestAuditLog::failuresKeepTheEntries_data() {
    QTest::addColumn<Answer>("answer");
    QTest::newRow("server error") << Answer::fail(500, QStringLiteral("Down"));
    QTest::newRow("forbidden") << Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("not_admin"));
    QTest::newRow("dropped connection") << Answer{.drop = true};
    QTest::newRow("a list in place of the map") << Answer::ok(QJsonArray{});
    QTest::newRow("items not a list") << Answer::ok(QJsonObject{{"items", "x"}, {"has_more", true}});
}

void TestAuditLog::failuresKeepTheEntries() {
    QFETCH(Answer, answer);
    Session s;
    Page p(s);
    QVERIFY(p.settled());
    // The first page has already loaded, so this answer meets the second request, the one for
    // offset 50.
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("audit-log"), answer);
    p.press("audit-more");
    QCOMPARE(p.page->error(), QStringLiteral("Could not load audit log."));
    QVERIFY(p.find("audit-error")->isVisible());
    QCOMPARE(p.page->entries().size(), 50);
    QVERIFY(p.page->hasMore());
    // "More" asks again for the same page.
    p.press("audit-more");
    // Request 0 was the first page, 1 the failed one and 2 the retry. The offset is still 50
    // because the failure added nothing.
    QCOMPARE(s.bodies().value(2), QByteArray(R"({"offset":50})"));
    QCOMPARE(p.page->entries().size(), 60);
    QVERIFY(!p.page->error());
    // None of these failures signs the user out, not even the 403.
    QCOMPARE(s.exits, 0);
}

// Only a JSON true shows the button. A text "true" is not converted, and a missing key counts as
// false.
void TestAuditLog::hasMoreOnlyWhenTrue_data() {
    QTest::addColumn<QJsonValue>("hasMore");
    QTest::addColumn<bool>("shown");
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("the text true") << QJsonValue(QStringLiteral("true")) << false;
    QTest::newRow("true") << QJsonValue(true) << true;
}

void TestAuditLog::hasMoreOnlyWhenTrue() {
    QFETCH(QJsonValue, hasMore);
    QFETCH(bool, shown);
    Session s;
    QJsonObject answer{{"items", QJsonArray{generated(1, "A")[0]}}};
    // Undefined stands for the missing key, so the key is left out of the answer altogether.
    if (!hasMore.isUndefined()) answer.insert("has_more", hasMore);
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("audit-log"), Answer::ok(answer));
    Page p(s);
    QVERIFY(p.settled());
    QCOMPARE(p.page->entries().size(), 1);
    QCOMPARE(p.find("audit-more")->isVisible(), shown);
}

// A 401 calls the exit callback once and shows no error text. The callback runs when the answer
// arrives, hence the retrying compare.
void TestAuditLog::unauthorizedSignsOut() {
    Session s;
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("audit-log"), Answer::fail(401, QStringLiteral("Session expired")));
    Page p(s);
    QTRY_COMPARE(s.exits, 1);
    QVERIFY(!p.page->error());
}

// Checks only that the images can be written; they are not compared with anything.
void TestAuditLog::screenshots() {
    const QString dir = screenshotDir();
    for (const bool arabic : {false, true}) {
        Session s;
        Page p(s, arabic);
        // Set on the navigator, from which its child widgets inherit the direction.
        p.navigator.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        QVERIFY(p.settled());
        QTest::qWait(300);   // the list lays out again once the scroll bar shows
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        QVERIFY(p.navigator.grab().save(dir + QStringLiteral("/audit_log_%1.png").arg(lang)));
    }
}

QTEST_MAIN(TestAuditLog)
#include "tst_audit_log.moc"
