// The administrator's directory order page over a navigator, against the stand-in service on
// loopback: moves by arrow and by drag handle, the levels of departments, the body that saves a
// level, and the answers (success closes with true, a failure keeps the order, a 401 signs out).
#include "support/service_fixture.h"

#include "zentaro/core/api.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_body.h"
#include "zentaro/features/directory_order.h"

#include "platform/widgets/navigator.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// A null parent becomes a JSON null under "parent_id", which marks a main department; the key
// itself is present either way.
QJsonObject department(const char *id, const char *name, const char *parent) {
    return QJsonObject{{"id", QString::fromUtf8(id)},
                       {"name", QString::fromUtf8(name)},
                       {"parent_id", parent ? QJsonValue(QString::fromUtf8(parent)) : QJsonValue()}};
}

// Keeps the order of the rows, so comparing two results compares sequences and not just sets.
QStringList idsOf(const QList<QJsonObject> &rows) {
    QStringList out;
    for (const QJsonObject &row : rows) out.append(json::text(row, "id"));
    return out;
}

// A signed-in administrator's window with a navigator, on which the page is pushed.
struct Bench {
    // The service comes first among the members and so is destroyed last, after the client and the
    // navigator that use it.
    testing::ServiceFixture fx;
    Api api{fx.base()};
    platform::Navigator navigator{new QWidget};   // takes the root
    SessionRequest request;
    // Turns null when the page is deleted; failures uses this to show that Escape did not close
    // it.
    QPointer<DirectoryOrderScreen> page;
    // Kept apart from the bench: the push resumes after the navigator goes.
    std::shared_ptr<std::optional<platform::PageResult>> result = std::make_shared<std::optional<platform::PageResult>>();
    std::optional<QCoro::Task<void>> waiting;
    int exits = 0;

    Bench() {
        // A second subdepartment of Engineering, so that level has two rows.
        fx.service->departments.append(department("d-eng-web", "Web", "d-eng"));
        await(api.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
        // Taken only after the login, so that the page's requests run in the administrator's
        // session.
        request = api.sessionRequests();
        navigator.resize(700, 700);
        navigator.show();
    }

    // Reads the list through the service, so tests start from its current order and can read it
    // again after a save.
    QList<QJsonObject> employees() {
        return json::objects(await(request(QStringLiteral("GET"), QStringLiteral("employees"), std::nullopt)).toArray());
    }
    QList<QJsonObject> departments() {
        return json::objects(await(request(QStringLiteral("GET"), QStringLiteral("departments"), std::nullopt)).toArray());
    }

    // The push cannot be awaited here, as it finishes only when the page closes. It is handed to
    // run, which stores the outcome, and the 50 ms give the page time to be laid out before tests
    // ask for row rectangles. The returned pointer may be dead once the page has closed; from then
    // on look at result.
    DirectoryOrderScreen *open(QList<QJsonObject> items, bool departments, bool arabic = false) {
        page = new DirectoryOrderScreen(request, std::move(items), departments, arabic, [this] { ++exits; });
        waiting = run(navigator.push(page), result);
        QTest::qWait(50);
        return page;
    }
    // Static and with both arguments by value, so the coroutine's frame holds no pointer to the
    // bench and can resume after it has gone.
    static QCoro::Task<void> run(QCoro::Task<platform::PageResult> push, std::shared_ptr<std::optional<platform::PageResult>> into) {
        *into = co_await std::move(push);
    }
    // The optional is filled when the push finishes, even if the page closed with no value. A
    // value here therefore means closed, not saved; the PageResult inside tells the two apart.
    bool closed() { return QTest::qWaitFor([this] { return result->has_value(); }, 5000); }

    QPushButton *saveButton() { return page->findChild<QPushButton *>(QStringLiteral("order-save")); }
    // Null if the page has no level choice, so a test that also covers employees must check it
    // first.
    QComboBox *levels() { return page->findChild<QComboBox *>(QStringLiteral("order-level")); }
    void choose(const QString &id) {
        QComboBox *box = levels();
        const int i = box->findData(id);
        QVERIFY(i >= 0);
        box->setCurrentIndex(i);
        // A combo box emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand to imitate one.
        Q_EMIT box->activated(i);
    }
    // The raw bytes, so that tests compare the exact text sent, including the order of the keys.
    QList<QByteArray> bodies(const QString &path) {
        QList<QByteArray> out;
        for (const auto &r : fx.service->receivedFor(QStringLiteral("PATCH"), path)) out.append(r.body);
        return out;
    }
    QPoint centre(const QRect &r) { return r.center(); }
    QWidget *viewport() { return page->list()->viewport(); }
};

} // namespace

// Each test opens a Bench of its own, so an order saved in one does not reach the next, and all
// start from the service's first data plus the department "Web".
class TestDirectoryOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The last row of a level moved up by its arrow: that level's ids go with the two last
    // swapped; rows of other levels keep their places; the page closes with true.
    void lastRowUpAndSave_data() {
        QTest::addColumn<bool>("departments");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        // With an empty body the expected one is built in the test from the rows found there. For
        // the main departments the level starts as d-eng, d-sales, d-hr, and moving the last one
        // up gives d-eng, d-hr, d-sales.
        QTest::newRow("employees") << false << QString() << QByteArray() << QStringLiteral("employees/order");
        QTest::newRow("main departments") << true << QString()
                                          << QByteArray(R"({"ids":["d-eng","d-hr","d-sales"],"parent_id":null})")
                                          << QStringLiteral("departments/order");
        QTest::newRow("subdepartments") << true << QStringLiteral("d-eng")
                                        << QByteArray(R"({"ids":["d-eng-web","d-eng-mobile"],"parent_id":"d-eng"})")
                                        << QStringLiteral("departments/order");
    }
    void lastRowUpAndSave() {
        QFETCH(bool, departments);
        QFETCH(QString, level);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        Bench b;
        const QList<QJsonObject> items = departments ? b.departments() : b.employees();
        DirectoryOrderScreen *page = b.open(items, departments);
        QAbstractItemModelTester tester(page->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (!level.isEmpty()) b.choose(level);
        // Read after the level is chosen, so it holds the ids of that level only.
        const QStringList before = idsOf(page->visible());
        QVERIFY(before.size() >= 2);
        // The check above guarantees two rows, so last is at least 1 and last - 1 is a valid place
        // to swap with.
        const int last = int(before.size()) - 1;
        QTest::mouseClick(b.viewport(), Qt::LeftButton, {}, page->list()->upRect(last).center());
        QStringList expected = before;
        expected.swapItemsAt(last - 1, last);
        QCOMPARE(idsOf(page->visible()), expected);
        QVERIFY(page->changed());
        // Rows of the other levels are where they were.
        for (int i = 0; i < items.size(); ++i)
            if (!before.contains(json::text(items[i], "id"))) QCOMPARE(json::text(page->rows()[i], "id"), json::text(items[i], "id"));
        // After a move the choice of level is locked and a note appears, so that the unsaved order
        // belongs to one level, the one that the save sends.
        if (b.levels()) {
            QVERIFY(!b.levels()->isEnabled());
            QVERIFY(page->findChild<QLabel *>(QStringLiteral("order-level-note"))->isVisibleTo(page));
        }

        b.saveButton()->click();
        QVERIFY(b.closed());
        // The first star goes through the shared pointer, the second through the optional. The
        // value true is what tells a successful save from a sign-out, which closes the page
        // without a value.
        QCOMPARE(**b.result, platform::PageResult(QVariant(true)));
        const QList<QByteArray> sent = b.bodies(path);
        QCOMPARE(sent.size(), 1);
        if (!body.isEmpty()) {
            QCOMPARE(sent[0], body);
        } else {
            // Employees have no levels, so their body is the ids alone, without "parent_id".
            QCOMPARE(sent[0], QJsonDocument(QJsonObject{{"ids", QJsonArray::fromStringList(expected)}}).toJson(QJsonDocument::Compact));
            // The service lists them so from now on.
            QCOMPARE(idsOf(b.employees()).mid(0, expected.size()), expected);
        }
        QCOMPARE(b.exits, 0);
    }

    // Levels: direct subdepartments only; a department under an unknown parent is at no level;
    // the choices are the main level, then every department with subdepartments, in tree order.
    void levels() {
        Bench b;
        // Two levels deep, with one stray: iOS lies under Mobile, Mobile and Web under
        // Engineering, and the parent of Lost, "d-gone", is not in the list. Sales has no
        // subdepartments and so must not become a choice.
        const QList<QJsonObject> items{department("d-eng", "Engineering", nullptr), department("d-mob", "Mobile", "d-eng"),
                                       department("d-ios", "iOS", "d-mob"), department("d-lost", "Lost", "d-gone"),
                                       department("d-sales", "Sales", nullptr), department("d-web", "Web", "d-eng")};
        DirectoryOrderScreen *page = b.open(items, true);
        QComboBox *box = b.levels();
        QStringList choices;
        for (int i = 0; i < box->count(); ++i) choices.append(box->itemText(i));
        // A nested department is shown with its path, so "Engineering / Mobile" cannot be mixed up
        // with a Mobile elsewhere.
        QCOMPARE(choices, (QStringList{"Main departments", "Engineering", "Engineering / Mobile"}));
        QCOMPARE(idsOf(page->visible()), (QStringList{"d-eng", "d-sales"}));
        b.choose(QStringLiteral("d-eng"));
        QCOMPARE(idsOf(page->visible()), (QStringList{"d-mob", "d-web"}));
        b.choose(QStringLiteral("d-mob"));
        QCOMPARE(idsOf(page->visible()), QStringList{"d-ios"});
        // Row keys are "order-" followed by the department's id.
        QCOMPARE(page->model()->rowOfKey(QStringLiteral("order-d-ios")), 0);
        // Goes through all the choices, since being missing from one level would not prove that
        // the stray is in none.
        for (int i = 0; i < box->count(); ++i) {
            b.choose(box->itemData(i).toString());
            QVERIFY(!idsOf(page->visible()).contains(QStringLiteral("d-lost")));
        }
    }

    // The arrows and the save button at the edges: one row, no row.
    void edges_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("saveEnabled");
        QTest::newRow("one row") << 1 << true;
        QTest::newRow("no row") << 0 << false;
    }
    void edges() {
        QFETCH(int, rows);
        QFETCH(bool, saveEnabled);
        Bench b;
        QList<QJsonObject> items;
        if (rows) items.append(department("d-only", "Only", nullptr));
        // The subdepartment gives the page a second level while the main level still has a single
        // row. With no rows it is dropped again below, where an empty list is passed.
        items.append(department("d-sub", "Sub", "d-only"));
        DirectoryOrderScreen *page = b.open(rows ? items : QList<QJsonObject>{}, true);
        QCOMPARE(b.saveButton()->isEnabled(), saveEnabled);
        if (rows) {
            // The single row is both first and last, so neither arrow has anywhere to go. The
            // clicks must not count as a change, which would lock the choice of level.
            QTest::mouseClick(b.viewport(), Qt::LeftButton, {}, page->list()->upRect(0).center());
            QTest::mouseClick(b.viewport(), Qt::LeftButton, {}, page->list()->downRect(0).center());
            QVERIFY(!page->changed());
            QVERIFY(b.levels()->isEnabled());
        }
        if (saveEnabled) {
            // Nothing moved still saves (these records are the test's own, not the service's).
            b.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("departments/order"), Answer::ok());
            b.saveButton()->click();
            QVERIFY(b.closed());
            // The body holds the shown level only, so "d-sub" is not in it. value(0) gives an
            // empty array if nothing was sent, and the comparison then fails cleanly.
            QCOMPARE(b.bodies(QStringLiteral("departments/order")).value(0), QByteArray(R"({"ids":["d-only"],"parent_id":null})"));
        }
    }

    // The drag handle: a drop elsewhere moves the row there; a drop on its own place changes
    // nothing and leaves the level choice open. A press on the name starts no drag.
    void dragByHandle() {
        Bench b;
        const QList<QJsonObject> items = b.departments();
        // Opened in Arabic, where the layout may be mirrored. All the points below come from the
        // list's own rectangles, so the test assumes no side for the handle.
        DirectoryOrderScreen *page = b.open(items, true, true);
        DirectoryOrderList *list = page->list();
        const QStringList before = idsOf(page->visible());
        QCOMPARE(before, (QStringList{"d-eng", "d-sales", "d-hr"}));

        // Pressed and released on the same handle, the row lands where it was.
        const QPoint own = list->handleRect(1).center();
        QTest::mousePress(b.viewport(), Qt::LeftButton, {}, own);
        QTest::mouseRelease(b.viewport(), Qt::LeftButton, {}, own);
        QCOMPARE(idsOf(page->visible()), before);
        QVERIFY(!page->changed());
        QVERIFY(b.levels()->isEnabled());

        const QPoint name = list->visualRect(page->model()->index(2, 0)).center();
        QTest::mousePress(b.viewport(), Qt::LeftButton, {}, name);
        // The move is built by hand so that it carries the left button held down, as in a real
        // drag. Had the press on the name started one, d-hr would now go to the top.
        QMouseEvent moved(QEvent::MouseMove, list->visualRect(page->model()->index(0, 0)).center(), Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(b.viewport(), &moved);
        QTest::mouseRelease(b.viewport(), Qt::LeftButton, {}, list->visualRect(page->model()->index(0, 0)).center());
        QCOMPARE(idsOf(page->visible()), before);

        QTest::mousePress(b.viewport(), Qt::LeftButton, {}, list->handleRect(2).center());
        // The press on the handle alone starts the drag, before the mouse has moved.
        QCOMPARE(list->dragRow(), 2);
        const QPoint top = list->visualRect(page->model()->index(0, 0)).center();
        QMouseEvent over(QEvent::MouseMove, top, Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(b.viewport(), &over);
        // Over the middle of the first row the drop goes to place 0, so d-hr moves there from
        // place 2 and the other two each slip down by one.
        QCOMPARE(list->dropIndex(), 0);
        QTest::mouseRelease(b.viewport(), Qt::LeftButton, {}, top);
        QCOMPARE(idsOf(page->visible()), (QStringList{"d-hr", "d-eng", "d-sales"}));
        QVERIFY(!b.levels()->isEnabled());
    }

    // A failed save keeps the order and shows the text; back is refused while saving; a 401
    // closes the page with no value (the panel does not reload) and signs out.
    void failures() {
        Bench b;
        DirectoryOrderScreen *page = b.open(b.employees(), false);
        page->move(0, 1);
        const QStringList moved = idsOf(page->visible());
        Answer slow = Answer::fail(500, QStringLiteral("The order could not be saved."));
        // The answer is held back for 600 ms, which leaves time to press Escape and look at the
        // page while the save is still under way.
        slow.delayMs = 600;
        b.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("employees/order"), slow);
        b.saveButton()->click();
        QVERIFY(page->saving());
        QCOMPARE(b.saveButton()->text(), QStringLiteral("Saving…"));
        QTest::keyClick(page, Qt::Key_Escape);
        QTest::qWait(100);
        // A living page and an empty result together show that Escape was refused.
        QVERIFY(b.page);
        QVERIFY(!b.result->has_value());
        QVERIFY(QTest::qWaitFor([&] { return !page->saving(); }, 5000));
        QCOMPARE(page->error(), std::optional<QString>(QStringLiteral("The order could not be saved.")));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("order-error"))->isVisibleTo(page));
        QCOMPARE(idsOf(page->visible()), moved);
        // The old label returns, so the same order can be saved again, which the next step does.
        QCOMPARE(b.saveButton()->text(), QStringLiteral("Save order"));

        b.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("employees/order"),
                             Answer::fail(401, QStringLiteral("Session expired")));
        b.saveButton()->click();
        QVERIFY(b.closed());
        // An empty PageResult, unlike the true of a successful save. The page has closed all the
        // same, and the exit callback ran once.
        QCOMPARE(**b.result, platform::PageResult());
        QCOMPARE(b.exits, 1);
    }

    void screenshots_data() {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("departments");
        QTest::newRow("employees-en") << false << false;
        QTest::newRow("departments-ar") << true << true;
    }
    void screenshots() {
        QFETCH(bool, arabic);
        QFETCH(bool, departments);
        const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
        // Without an output folder there is nothing to write, so the test is skipped and not
        // failed.
        if (folder.isEmpty()) QSKIP("no output folder");
        Bench b;
        DirectoryOrderScreen *page = b.open(departments ? b.departments() : b.employees(), departments, arabic);
        // A move first, so the picture shows the page with a change that is not yet saved.
        page->move(0, 1);
        QTest::qWait(100);
        // The name of the data row becomes part of the file name, as in
        // directory-order-employees-en.png, so row names must be unique and fit for file names.
        QVERIFY(b.navigator.grab().save(folder + QStringLiteral("/directory-order-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()))));
    }

    // The service takes only the level's ids.
    void serviceRefusesOtherIds_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("unknown employee") << QStringLiteral("employees/order") << QByteArray(R"({"ids":["u-nobody"]})");
        // The level's own ids are complete here; only the added one, which lies under d-eng, makes
        // the list wrong. The next row is the reverse: nothing foreign, but two ids missing.
        QTest::newRow("a subdepartment at the main level")
            << QStringLiteral("departments/order") << QByteArray(R"({"ids":["d-eng","d-sales","d-hr","d-eng-mobile"],"parent_id":null})");
        QTest::newRow("a level left short") << QStringLiteral("departments/order") << QByteArray(R"({"ids":["d-eng"],"parent_id":null})");
    }
    void serviceRefusesOtherIds() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        Bench b;
        // A copy taken before the request, to show at the end that a refusal leaves the
        // departments and their order untouched.
        const QJsonArray before = b.fx.service->departments;
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        JsonBody sent;
        for (auto it = object.begin(); it != object.end(); ++it) sent.insert(it.key(), JsonValue::fromJson(it.value()));
        try {
            // Sent directly and not through the page, which offers no way to build such a list. A
            // refusal arrives as an ApiFailure, so coming back from await at all means that the
            // order was accepted.
            await(b.request(QStringLiteral("PATCH"), path, std::move(sent)));
            QFAIL("accepted");
        } catch (const ApiFailure &failure) {
            QCOMPARE(failure.status, 400);
        }
        QCOMPARE(b.fx.service->departments, before);
    }
};

QTEST_MAIN(TestDirectoryOrder)
#include "tst_directory_order.moc"
