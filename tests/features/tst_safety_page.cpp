// The safety page in both views against the stand-in service on loopback: what each loads, the
// rows and cards it shows, the review, unblocking, a failed load, and the snapshot lines.
#include "support/service_fixture.h"

#include "devservice/safety.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/page_rows.h"
#include "zentaro/features/safety.h"
#include "zentaro/features/safety_page.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

Q_DECLARE_METATYPE(QJsonValue)

namespace {

const QString kGet = QStringLiteral("GET");

// Returns the first visible top-level widget with this object name, or null. The visibility check
// matters because a closed dialog can stay in the list until it is deleted; it must not count as
// open.
QWidget *dialogNamed(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// One logged-in safety page with a service of its own. Members are destroyed in reverse order, so
// the model tester goes before the navigator and its page, and the API client and the service go
// last. Keep that order when adding members: the page uses the client, and the client uses the
// service's address.
struct Page {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    std::unique_ptr<platform::Navigator> navigator;
    QPointer<SafetyPage> page;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The login is awaited first because the page needs a signed-in client for its requests. Only
    // the user name "admin" selects the administrator view; any other name gets the employee view.
    explicit Page(const QString &user = QStringLiteral("sara"), bool arabic = false, bool wait = true) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
        page = new SafetyPage(api, arabic, user == u"admin");
        navigator = std::make_unique<platform::Navigator>(page.data());
        navigator->resize(800, 900);
        navigator->show();
        // Watches the row model for the whole test and reports a broken model rule, such as wrong
        // insert or remove signals, as a test failure, even where the test itself only looks at
        // keys and lines.
        tester = std::make_unique<QAbstractItemModelTester>(page->list()->rowModel(),
                                                             QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (wait) settle();
    }
    // Winds the page down while the client and the service still exist: Escape closes a dialog
    // that was left open, which may itself start a reload, then the load is waited for, and a last
    // short wait lets queued events run. The page is tested for null because it is held by a
    // QPointer.
    ~Page() {
        for (const char *name : {"review-dialog", "block-dialog", "report"})
            if (QWidget *d = dialogNamed(QLatin1StringView(name))) QTest::keyClick(d, Qt::Key_Escape);
        if (page) (void)QTest::qWaitFor([this] { return !page->loading(); }, 5000);
        QTest::qWait(20);
    }
    // A QVERIFY in a helper returns from the helper, not from the test that called it. The failure
    // is still recorded, but by default the caller carries on, as it does after pressAction and
    // pressRow.
    void settle() { QVERIFY(QTest::qWaitFor([this] { return !page->loading(); }, 5000)); }
    const PageRow *row(const QString &key) const { return page->list()->rowModel()->row(key); }
    QStringList keys() const {
        QStringList out;
        for (const PageRow &r : page->list()->rowModel()->rows()) out.append(r.key);
        return out;
    }
    // Gives an empty list for an unknown key as well as for a row without lines, so it can be
    // polled while rows are being replaced. Tests that index into the result need the row to be
    // there.
    QStringList lines(const QString &key) const {
        QStringList out;
        if (const PageRow *r = row(key))
            for (const PageRow::Line &l : r->lines) out.append(l.text);
        return out;
    }
    // Paths come in the order the service received them, with everything since the fixture
    // started. Tests therefore take a count beforehand and compare against that, or cut the list
    // at a known path.
    QStringList paths(const QString &method) const {
        QStringList out;
        for (const devservice::Request &r : fx.service->received())
            if (r.method == method) out.append(r.path);
        return out;
    }
    // Scrolls the row into view first, because the click goes to a point in the viewport and a row
    // further down would not be under it.
    void pressAction(const QString &key) {
        page->list()->scrollTo(page->list()->rowModel()->index(page->list()->rowModel()->indexOf(key)));
        const QRect rect = page->list()->actionRect(key);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Unlike pressAction this does not scroll, so the row must already be in view. It clicks the
    // middle of the whole row.
    void pressRow(const QString &key) {
        const QRect rect = page->list()->rowRect(key);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QLabel *errorLabel() const { return page->findChild<QLabel *>(QStringLiteral("safety-error")); }
};

} // namespace

// Each test builds its own service, so scripted answers, recorded requests and changed records do
// not carry over from one test or data row to the next.
class TestSafetyPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snapshot_data();
    void snapshot();
    void employeeView();
    void administratorView();
    void reviewNeedsAnOutcome();
    void reviewThatFails();
    void unblock_data();
    void unblock();
    void reportAPersonReloadsAfter();
    void failedLoadKeepsTheLists();
    void refreshWaitsForTheLoad();
    void oddRecordsDegrade();
    void pageGoneDuringLoad();
    void screenshots();
};

// A snapshot reaches the page as a string that holds JSON, which is why the rows wrap text in a
// QJsonValue. Whatever is not a string with a JSON object inside has to give no lines, without an
// error.
void TestSafetyPage::snapshot_data() {
    QTest::addColumn<QJsonValue>("snapshot");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty object") << QJsonValue(QStringLiteral("{}")) << QStringList{};
    // The created entry gives no line, and the two file names are joined into one with the Arabic
    // comma, so three entries become two lines.
    QTest::newRow("created, a text and two file names")
        << QJsonValue(QStringLiteral(R"({"created":1766740000,"text":"Hello","files":["a.pdf","b.png"]})"))
        << QStringList{QStringLiteral("Hello"), QStringLiteral("a.pdf، b.png")};
    // QJsonObject keeps its keys sorted, so reading the snapshot through it would put "second"
    // before "first". The expected order is that of the text itself.
    QTest::newRow("written order, not sorted")
        << QJsonValue(QStringLiteral(R"({"zeta":"first","alpha":"second"})"))
        << QStringList{QStringLiteral("first"), QStringLiteral("second")};
    QTest::newRow("numbers and booleans as their text")
        << QJsonValue(QStringLiteral(R"({"n":3,"x":1.5,"b":true,"l":[1,"two"]})"))
        << QStringList{QStringLiteral("3"), QStringLiteral("1.5"), QStringLiteral("true"), QStringLiteral("1، two")};
    QTest::newRow("only created") << QJsonValue(QStringLiteral(R"({"created":"2026-12-01"})")) << QStringList{};
    QTest::newRow("not JSON") << QJsonValue(QStringLiteral("{text: hello")) << QStringList{};
    QTest::newRow("a list, not an object") << QJsonValue(QStringLiteral(R"(["a","b"])")) << QStringList{};
    QTest::newRow("a text, not an object") << QJsonValue(QStringLiteral(R"("hello")")) << QStringList{};
    // The same content as a string would give the line "x"; as an object that is already parsed it
    // gives none.
    QTest::newRow("not a string") << QJsonValue(QJsonObject{{"text", "x"}}) << QStringList{};
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringList{};
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QStringList{};
}

void TestSafetyPage::snapshot() {
    QFETCH(QJsonValue, snapshot);
    QFETCH(QStringList, lines);
    QCOMPARE(snapshotLines(snapshot), lines);
}

void TestSafetyPage::employeeView() {
    Page p;
    // The reports first, then the blocked people, one after the other.
    QCOMPARE(p.paths(kGet).mid(p.paths(kGet).indexOf(QStringLiteral("safety/reports"))),
             (QStringList{QStringLiteral("safety/reports"), QStringLiteral("safety/blocks")}));
    // The keys are compared as a whole list, so this fixes the order on screen as well: links and
    // actions first, then the blocked people, then the reports, each of the last two under a
    // heading.
    QCOMPARE(p.keys(), (QStringList{"safety-privacy", "safety-deletion", "safety-terms", "safety-report-person",
                                    "safety-blocked-heading", "blocked-u-omar", "safety-reports-heading", "report-r-1",
                                    "report-r-2"}));
    QCOMPARE(p.page->findChild<QLabel *>(QStringLiteral("safety-title"))->text(), QStringLiteral("Privacy and safety"));
    QCOMPARE(p.lines(QStringLiteral("safety-deletion")).last(), supportEmail());
    QCOMPARE(p.lines(QStringLiteral("blocked-u-omar")), QStringList{QStringLiteral("Omar Nasser")});
    QCOMPARE(p.row(QStringLiteral("blocked-u-omar"))->actions.value(0), QStringLiteral("Unblock"));
    QCOMPARE(p.lines(QStringLiteral("report-r-1")),
             (QStringList{QStringLiteral("Lina Farouk"), QStringLiteral("Under review"),
                          QStringLiteral("Repeated late-night messages after I asked to stop.")}));
    // The lines are the subject, the status, the description, the two snapshot lines and the
    // outcome. The size is checked first because the indexes below rely on it.
    const QStringList reviewed = p.lines(QStringLiteral("report-r-2"));
    QCOMPARE(reviewed.size(), 6);
    QCOMPARE(reviewed[1], QStringLiteral("Reviewed"));
    QCOMPARE(reviewed[3], QStringLiteral("Here is the signed contract for Al Noor."));
    QCOMPARE(reviewed[4], QStringLiteral("contract-al-noor.pdf، prices.xlsx"));
    QCOMPARE(reviewed[5], QStringLiteral("Review outcome: Spoke with the employee; the file was removed."));
    // No reporter and no review button for an employee.
    QVERIFY(p.row(QStringLiteral("report-r-1"))->actions.isEmpty());

    // Without blocks or reports the empty texts show.
    Page omar(QStringLiteral("omar"), true);
    QVERIFY(omar.keys().contains(QStringLiteral("safety-blocked-empty")));
    QCOMPARE(omar.lines(QStringLiteral("safety-reports-empty")), QStringList{QStringLiteral("لا توجد بلاغات حاليًا.")});
    QCOMPARE(omar.lines(QStringLiteral("safety-blocked-empty")), QStringList{QStringLiteral("لا توجد محادثات محظورة.")});
}

void TestSafetyPage::administratorView() {
    Page p(QStringLiteral("admin"));
    // The administrator's page makes one request for the company's reports and leaves out both
    // employee lists, so blocks() stays empty.
    QVERIFY(!p.paths(kGet).contains(QStringLiteral("safety/blocks")));
    QVERIFY(p.paths(kGet).contains(QStringLiteral("safety/review")));
    QVERIFY(!p.paths(kGet).contains(QStringLiteral("safety/reports")));
    QCOMPARE(p.keys(), (QStringList{"safety-note", "report-r-1", "report-r-2"}));
    QCOMPARE(p.page->findChild<QLabel *>(QStringLiteral("safety-title"))->text(), QStringLiteral("Company reports"));
    // The reporter takes the third line here, between status and description. In the employee view
    // the third line of the same report is the description.
    QCOMPARE(p.lines(QStringLiteral("report-r-1"))[2], QStringLiteral("Reported by: Sara Haddad"));
    QCOMPARE(p.row(QStringLiteral("report-r-1"))->actions.value(0), QStringLiteral("Record review outcome"));
    QVERIFY(p.row(QStringLiteral("report-r-2"))->actions.isEmpty());
    QCOMPARE(p.page->blocks().size(), 0);
}

void TestSafetyPage::reviewNeedsAnOutcome() {
    Page p(QStringLiteral("admin"));
    p.pressAction(QStringLiteral("report-r-1"));
    QVERIFY(QTest::qWaitFor([] { return dialogNamed(QStringLiteral("review-dialog")) != nullptr; }, 5000));
    QWidget *dialog = dialogNamed(QStringLiteral("review-dialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Review outcome"));
    auto *field = dialog->findChild<QTextEdit *>(QStringLiteral("review-outcome"));
    auto *resolve = dialog->findChild<QPushButton *>(QStringLiteral("review-resolve"));
    // Both an empty outcome and one of spaces and a line break must leave the dialog open. The
    // short wait gives a wrongly accepted outcome time to close the dialog or send its request
    // before the checks.
    for (const QString &blank : {QString(), QStringLiteral("  \n ")}) {
        field->setPlainText(blank);
        QTest::mouseClick(resolve, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(dialogNamed(QStringLiteral("review-dialog")));
    }
    QVERIFY(p.paths(QStringLiteral("PATCH")).isEmpty());
    field->setPlainText(QStringLiteral("  Warned the employee.  "));
    const int gets = int(p.paths(kGet).size());
    QTest::mouseClick(resolve, Qt::LeftButton);
    // The row turns to "Reviewed" after the save and the reload that follows, so the counts below
    // are taken once both are done.
    QVERIFY(QTest::qWaitFor([&] { return p.lines(QStringLiteral("report-r-1")).contains(QStringLiteral("Reviewed")); }, 5000));
    const auto patches = p.fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("safety/review/r-1"));
    QCOMPARE(patches.size(), 1);
    // Compares the body byte for byte: the spaces around the outcome are trimmed, and status comes
    // before resolution.
    QCOMPARE(QString::fromUtf8(patches.first().body), QStringLiteral(R"({"status":"resolved","resolution":"Warned the employee."})"));
    QCOMPARE(p.paths(kGet).size(), gets + 1);
    QCOMPARE(p.lines(QStringLiteral("report-r-1")).last(), QStringLiteral("Review outcome: Warned the employee."));
    QVERIFY(p.row(QStringLiteral("report-r-1"))->actions.isEmpty());
}

void TestSafetyPage::reviewThatFails() {
    Page p(QStringLiteral("admin"));
    // The script is set by route pattern, with {id} in place of the report's id, while recorded
    // requests carry the real path, such as safety/review/r-1.
    p.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("safety/review/{id}"), Answer::fail(401, QStringLiteral("Gone")));
    const int gets = int(p.paths(kGet).size());
    p.pressAction(QStringLiteral("report-r-1"));
    QVERIFY(QTest::qWaitFor([] { return dialogNamed(QStringLiteral("review-dialog")) != nullptr; }, 5000));
    QWidget *dialog = dialogNamed(QStringLiteral("review-dialog"));
    dialog->findChild<QTextEdit *>(QStringLiteral("review-outcome"))->setPlainText(QStringLiteral("Done"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("review-resolve")), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return p.errorLabel()->isVisible(); }, 5000));
    QCOMPARE(p.errorLabel()->text(), QStringLiteral("Could not save the review."));
    // A failed save must not reload: the count of GET requests is the one taken before the dialog
    // was opened.
    QCOMPARE(p.paths(kGet).size(), gets);

    // Cancel sends nothing.
    p.pressAction(QStringLiteral("report-r-1"));
    QVERIFY(QTest::qWaitFor([] { return dialogNamed(QStringLiteral("review-dialog")) != nullptr; }, 5000));
    QTest::mouseClick(dialogNamed(QStringLiteral("review-dialog"))->findChild<QPushButton *>(QStringLiteral("review-cancel")),
                      Qt::LeftButton);
    QTest::qWait(50);
    // The one PATCH is that of the failed attempt above; cancelling has added none.
    QCOMPARE(p.paths(QStringLiteral("PATCH")).size(), 1);
}

// Whether the person is unblocked and whether the page reloads are separate columns, because
// closing the dialog without confirming changes nothing and still reloads, while a failed request
// does not.
void TestSafetyPage::unblock_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("unblocked");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("confirmed") << "confirm" << false << true << true;
    QTest::newRow("cancelled still reloads") << "cancel" << false << false << true;
    QTest::newRow("dismissed still reloads") << "escape" << false << false << true;
    QTest::newRow("failed: a text and no reload") << "confirm" << true << false << false;
}

void TestSafetyPage::unblock() {
    QFETCH(QString, press);
    QFETCH(bool, fails);
    QFETCH(bool, unblocked);
    QFETCH(bool, reloads);
    Page p;
    if (fails) p.fx.service->script(QStringLiteral("PUT"), QStringLiteral("safety/blocks/{id}"), Answer::fail(500, QStringLiteral("Down")));
    const int gets = int(p.paths(kGet).size());
    p.pressAction(QStringLiteral("blocked-u-omar"));
    QVERIFY(QTest::qWaitFor([] { return dialogNamed(QStringLiteral("block-dialog")) != nullptr; }, 5000));
    QWidget *dialog = dialogNamed(QStringLiteral("block-dialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Unblock direct messages?"));
    if (press == u"confirm") QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("block-confirm")), Qt::LeftButton);
    else if (press == u"cancel") QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("block-cancel")), Qt::LeftButton);
    else QTest::keyClick(dialog, Qt::Key_Escape);
    if (reloads) {
        // A full reload of the employee view is two requests, reports and blocks. The second is
        // counted when the service receives it, before the page has its answer, so the end of
        // loading is waited for as well.
        QVERIFY(QTest::qWaitFor([&] { return p.paths(kGet).size() == gets + 2 && !p.page->loading(); }, 5000));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return p.errorLabel()->isVisible(); }, 5000));
        QCOMPARE(p.errorLabel()->text(), QStringLiteral("Could not unblock. Try again."));
        // Gives an unwanted reload time to reach the service before the count is compared.
        QTest::qWait(50);
        QCOMPARE(p.paths(kGet).size(), gets);
    }
    // Omar is the only blocked person in the fixture, so the row with the empty text appears
    // exactly when his row goes.
    QCOMPARE(p.keys().contains(QStringLiteral("blocked-u-omar")), !unblocked);
    QCOMPARE(p.keys().contains(QStringLiteral("safety-blocked-empty")), unblocked);
}

void TestSafetyPage::reportAPersonReloadsAfter() {
    Page p;
    const int gets = int(p.paths(kGet).size());
    p.pressRow(QStringLiteral("safety-report-person"));
    QVERIFY(QTest::qWaitFor([] { return dialogNamed(QStringLiteral("report")) != nullptr; }, 5000));
    QTest::keyClick(dialogNamed(QStringLiteral("report")), Qt::Key_Escape);
    // The people of the dialog, then the page's two lists.
    QVERIFY(QTest::qWaitFor([&] { return p.paths(kGet).size() == gets + 3 && !p.page->loading(); }, 5000));
    QCOMPARE(p.paths(kGet).mid(gets), (QStringList{"safety/people", "safety/reports", "safety/blocks"}));

    // The terms open on a page of their own.
    p.pressRow(QStringLiteral("safety-terms"));
    // The terms page is pushed on top of the safety page, so the navigator's depth goes from one
    // to two.
    QVERIFY(QTest::qWaitFor([&] { return p.navigator->depth() == 2; }, 5000));
    QCOMPARE(p.navigator->current()->objectName(), QStringLiteral("safety-terms-page"));
}

void TestSafetyPage::failedLoadKeepsTheLists() {
    Page p;
    // A successful answer of the wrong shape, an object where a list is expected, has to count as
    // a failed load. The reports were answered properly just before it, and both lists still keep
    // their earlier records.
    p.fx.service->script(kGet, QStringLiteral("safety/blocks"), Answer::ok(QJsonObject{}));
    await(p.page->load());
    QCOMPARE(p.errorLabel()->text(), QStringLiteral("Unable to load. Try again."));
    QCOMPARE(p.page->reports().size(), 2);
    QCOMPARE(p.page->blocks().size(), 1);
    QVERIFY(p.keys().contains(QStringLiteral("blocked-u-omar")));
    // Now the first of the two requests fails, and the reports already shown must stay.
    p.fx.service->script(kGet, QStringLiteral("safety/reports"), Answer::fail(500, QStringLiteral("Down")));
    await(p.page->load());
    QVERIFY(p.errorLabel()->isVisible());
    QCOMPARE(p.page->reports().size(), 2);
    // Nothing resets the scripts before this load, so the test counts on each scripted answer
    // serving a single request. A load that succeeds hides the error text and clears error().
    await(p.page->load());
    QVERIFY(!p.errorLabel()->isVisible());
    QVERIFY(!p.page->error());
}

// Builds the page by hand because the slow answer must be scripted before the page starts loading,
// and the Page helper creates its service and its page in one step.
void TestSafetyPage::refreshWaitsForTheLoad() {
    testing::ServiceFixture fx;
    Answer slow = Answer::ok(QJsonArray{});
    // Long enough for the checks below to run while the first load is still waiting for its
    // answer.
    slow.delayMs = 400;
    fx.service->script(kGet, QStringLiteral("safety/review"), slow);
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
    SafetyPage page(api, false, true);
    page.show();
    auto *refresh = page.findChild<QToolButton *>(QStringLiteral("safety-refresh"));
    // No event loop turn lies between show() and this check, so the page has to be marked as
    // loading, with the button disabled, as soon as it is shown. The same holds right after the
    // click on refresh further down.
    QVERIFY(page.loading());
    QVERIFY(!refresh->isEnabled());
    // Nothing to say "No reports yet." about while loading.
    QCOMPARE(page.list()->rowModel()->indexOf(QStringLiteral("safety-reports-empty")), -1);
    QVERIFY(QTest::qWaitFor([&] { return !page.loading(); }, 5000));
    QVERIFY(refresh->isEnabled());
    QVERIFY(page.list()->rowModel()->indexOf(QStringLiteral("safety-reports-empty")) >= 0);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QVERIFY(page.loading());
    QVERIFY(QTest::qWaitFor([&] { return !page.loading(); }, 5000));
    // One request from showing the page and one from the click.
    QCOMPARE(fx.service->receivedFor(kGet, QStringLiteral("safety/review")).size(), 2);
}

// Feeds the administrator view records with wrong types, a bare string and a repeated id. A bad
// field has to cost only its own text, not the record, and a bad record must not cost the rest of
// the list.
void TestSafetyPage::oddRecordsDegrade() {
    testing::ServiceFixture fx;
    const QJsonArray reports{
        QJsonObject{{"id", "odd"}, {"subject_name", QJsonValue::Null}, {"status", 7}, {"description", 5},
                    {"snapshot", QJsonObject{{"text", "x"}}}, {"resolution", QJsonValue::Null}},
        QString("not a record"),
        QJsonObject{{"id", "odd"}, {"subject_name", "<b>Bold</b>"}, {"status", "open"}},
    };
    fx.service->script(kGet, QStringLiteral("safety/review"), Answer::ok(reports));
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
    SafetyPage page(api, false, true);
    page.resize(600, 800);
    page.show();
    QVERIFY(QTest::qWaitFor([&] { return !page.loading(); }, 5000));
    // Three entries went in; the bare string is dropped and the two objects stay.
    QCOMPARE(page.reports().size(), 2);
    const PageRow *odd = page.list()->rowModel()->row(QStringLiteral("report-odd"));
    QVERIFY(odd);
    // The snapshot is an object instead of a string and the resolution is null, so neither adds a
    // line. The status 7 is not "open" and shows as "Reviewed".
    QCOMPARE(odd->lines.size(), 4);   // empty subject, "Reviewed", reporter, empty description
    QCOMPARE(odd->lines[0].text, QString());
    QCOMPARE(odd->lines[1].text, QStringLiteral("Reviewed"));
    // A second record with the same id keeps a row of its own, markup shown as it is.
    const PageRow *twin = page.list()->rowModel()->row(QStringLiteral("report-odd+"));
    QVERIFY(twin);
    QCOMPARE(twin->lines[0].text, QStringLiteral("<b>Bold</b>"));
    // Painting the page into a pixmap draws the odd rows too, which the checks on the model alone
    // would not do.
    QVERIFY(!page.grab().isNull());
}

// Deletes the page while its load is unfinished. The wait of 400 ms is longer than the 200 ms
// delay of the first answer, so a load that went on regardless would have had time to ask for the
// blocks.
void TestSafetyPage::pageGoneDuringLoad() {
    testing::ServiceFixture fx;
    Answer slow = Answer::ok(QJsonArray{});
    slow.delayMs = 200;
    fx.service->script(kGet, QStringLiteral("safety/reports"), slow);
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    auto *page = new SafetyPage(api, false, false);
    page->show();
    delete page;
    QTest::qWait(400);
    // The second request never goes out for a page that is gone.
    QCOMPARE(fx.service->receivedFor(kGet, QStringLiteral("safety/blocks")).size(), 0);
}

// Saves eight pictures, one for each mix of light or dark, English or Arabic, and employee or
// administrator, for example safety_page_admin_ar_dark.png. They go to the folder named by the
// environment variable, or to the temporary folder when it is not set. Nothing is compared; the
// test checks that each picture can be saved.
void TestSafetyPage::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
        // Theme and layout direction belong to the whole application, so they are set before the
        // page is built, and put back to light and left-to-right after the loops.
        AppTheme::install(dark);
        for (bool arabic : {false, true}) {
            QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
            for (const QString &user : {QStringLiteral("sara"), QStringLiteral("admin")}) {
                Page p(user, arabic);
                // Lets pending layout and paint events run before the picture is taken.
                QTest::qWait(30);
                const QString name = QStringLiteral("/safety_page_%1_%2%3.png")
                                         .arg(user == u"admin" ? QStringLiteral("admin") : QStringLiteral("employee"),
                                              arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                              dark ? QStringLiteral("_dark") : QString());
                QVERIFY(p.navigator->grab().save(dir + name));
            }
        }
    }
    AppTheme::install(false);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

QTEST_MAIN(TestSafetyPage)
#include "tst_safety_page.moc"
