// The administration panel's department dialog over a window, against the stand-in service on
// loopback: its title and starting parent, the parents it offers, the body it sends, and the
// answers (success, a refusal shown in place, a 401).
#include "support/service_fixture.h"

#include "zentaro/core/api.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/admin_department_dialog.h"

#include "platform/widgets/modal_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Builds a department record in the shape the service and DepartmentTree read. A null parent
// pointer becomes a JSON null, so the parent_id key is present even for a department at the top.
QJsonObject department(const char *id, const char *name, const char *parent) {
    return QJsonObject{{"id", QString::fromUtf8(id)},
                       {"name", QString::fromUtf8(name)},
                       {"parent_id", parent ? QJsonValue(QString::fromUtf8(parent)) : QJsonValue()}};
}

// Searches afresh on each call and skips hidden windows, so a dialog that was closed but not yet
// deleted gives null. The Panel helpers dereference the result at once, so they need an open
// dialog.
platform::ModalDialog *dialog() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"department-dialog" && w->isVisible()) return qobject_cast<platform::ModalDialog *>(w);
    return nullptr;
}

// Members are destroyed in reverse order: the running task goes first, then the window it opened
// over, then the api and finally the service they talk to. Keep a new member after whatever it
// depends on.
struct Panel {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    QWidget window;
    SessionRequest request;
    QList<QJsonObject> departments;
    int exits = 0;
    // Three states: empty while the dialog's coroutine is still running, then false or true as its
    // result. Tests read it as **saved, pointer first and optional second. It is shared because
    // run() holds its own copy of the pointer.
    std::shared_ptr<std::optional<bool>> saved = std::make_shared<std::optional<bool>>();
    std::optional<QCoro::Task<void>> running;

    // The two extra departments go in before the GET, so the fetched list has them. One gives
    // d-eng-mobile a child, hence a two-level branch below d-eng; the other names a parent,
    // d-gone, that the service does not list.
    Panel() {
        fx.service->departments.append(department("d-eng-mobile-ios", "iOS", "d-eng-mobile"));
        fx.service->departments.append(department("d-lost", "Lost", "d-gone"));
        await(api.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
        request = api.sessionRequests();
        departments = json::objects(await(request(QStringLiteral("GET"), QStringLiteral("departments"), std::nullopt)).toArray());
        window.resize(900, 700);
        window.show();
    }
    // A failed check leaves a test early with the dialog still up. Busy is cleared first because a
    // saving dialog refuses reject(). The wait then lets the coroutine finish while the window,
    // api and service still exist.
    ~Panel() {
        if (platform::ModalDialog *d = dialog()) {
            d->setBusy(false);
            d->reject();
        }
        (void)QTest::qWaitFor([this] { return saved->has_value(); }, 5000);
    }
    // Starts the coroutine and runs the event loop until the dialog is visible. An empty node
    // adds, a given one edits. QVERIFY returns from this helper alone, so the calling test goes on
    // after a failure here.
    void open(std::optional<QString> node, std::optional<QString> parent) {
        running = run(admin::editDepartment(&window, request, std::move(node), std::move(parent), departments, false,
                                            [this] { ++exits; }),
                      saved);
        QVERIFY(QTest::qWaitFor([] { return dialog() != nullptr; }, 5000));
    }
    // Static with by-value parameters, so the coroutine frame owns the task and its share of the
    // result and does not reach back into Panel.
    static QCoro::Task<void> run(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> into) {
        *into = co_await std::move(task);
    }
    // Waits for the coroutine's result, not for the window to vanish, so **saved can be read once
    // this returns true.
    bool closed() { return QTest::qWaitFor([this] { return saved->has_value(); }, 5000); }
    QLineEdit *name() { return dialog()->findChild<QLineEdit *>(QStringLiteral("department-name")); }
    QComboBox *parents() { return dialog()->findChild<QComboBox *>(QStringLiteral("department-parent")); }
    // Collects the ids behind the entries, not their texts. The "Main department" entry shows up
    // here as an empty string.
    QStringList offered() {
        QStringList out;
        for (int i = 0; i < parents()->count(); ++i) out.append(parents()->itemData(i).toString());
        return out;
    }
    void save() { dialog()->button(1)->click(); }
    // Gives raw bytes in the order received, so a comparison with a list also checks the number of
    // requests.
    QList<QByteArray> bodies(const QString &method, const QString &path) {
        QList<QByteArray> out;
        for (const auto &r : fx.service->receivedFor(method, path)) out.append(r.body);
        return out;
    }
};

} // namespace

class TestAdminDepartmentDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allowedParents_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("itself") << "b" << "b" << false;
        QTest::newRow("a child") << "c" << "b" << false;
        QTest::newRow("a grandchild") << "d" << "b" << false;
        QTest::newRow("its parent") << "a" << "b" << true;
        QTest::newRow("a sibling") << "e" << "b" << true;
        // An empty edited id becomes nullopt in the test, meaning a department is being added.
        // Nothing can then be its own descendant, so d is allowed here although it is refused when
        // b is edited.
        QTest::newRow("adding: anything") << "d" << "" << true;
        // x and y are each other's parent, so a walk up from x reaches neither b nor a top
        // department. The check has to end all the same, and allow it.
        QTest::newRow("a cycle that never meets it") << "x" << "b" << true;
    }
    void allowedParents() {
        QFETCH(QString, candidate);
        QFETCH(QString, edited);
        QFETCH(bool, allowed);
        // The tree is a > b > c > d, with e beside b under a, plus the x-y cycle. For candidate d
        // and edited b the way up is d, c, b: it meets the edited department, so the move is
        // refused.
        const DepartmentTree tree(QJsonArray{department("a", "A", nullptr), department("b", "B", "a"), department("c", "C", "b"),
                                             department("d", "D", "c"), department("e", "E", "a"), department("x", "X", "y"),
                                             department("y", "Y", "x")});
        QCOMPARE(admin::allowedParent(tree, candidate, edited.isEmpty() ? std::nullopt : std::optional<QString>(edited)), allowed);
    }

    // The title, the starting name and parent, and the parents on offer.
    void opening_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("startName");
        QTest::addColumn<QString>("startParent");
        // The edited department and everything below it, since moving it under one of these would
        // make a cycle.
        QTest::addColumn<QStringList>("notOffered");
        QTest::newRow("add") << "" << "" << "Add department" << "" << "" << QStringList{};
        QTest::newRow("add under") << "" << "d-sales" << "Add subdepartment" << "" << "d-sales" << QStringList{};
        QTest::newRow("edit a top one") << "d-eng" << "" << "Edit department" << "Engineering" << ""
                                        << QStringList{"d-eng", "d-eng-mobile", "d-eng-mobile-ios"};
        QTest::newRow("edit a sub one") << "d-eng-mobile" << "" << "Edit department" << "Mobile" << "d-eng"
                                        << QStringList{"d-eng-mobile", "d-eng-mobile-ios"};
        // Its record names d-gone, which is not in the list, so the dialog starts at the top
        // entry, whose id is empty.
        QTest::newRow("edit one under a missing parent") << "d-lost" << "" << "Edit department" << "Lost" << "" << QStringList{"d-lost"};
    }
    void opening() {
        QFETCH(QString, node);
        QFETCH(QString, parent);
        QFETCH(QString, title);
        QFETCH(QString, startName);
        QFETCH(QString, startParent);
        QFETCH(QStringList, notOffered);
        Panel p;
        p.open(node.isEmpty() ? std::nullopt : std::optional<QString>(node), parent.isEmpty() ? std::nullopt : std::optional<QString>(parent));
        QCOMPARE(dialog()->windowTitle(), title);
        QCOMPARE(p.name()->text(), startName);
        QCOMPARE(p.name()->maxLength(), 100);
        QCOMPARE(p.parents()->currentData().toString(), startParent);
        QCOMPARE(p.parents()->itemText(0), QStringLiteral("Main department"));
        // The list has one entry more than there are departments, for "Main department". Editing
        // d-eng-mobile removes two ids, itself and its child, so the expected size is 1 +
        // departments - 2.
        const QStringList offered = p.offered();
        for (const QString &id : notOffered) QVERIFY2(!offered.contains(id), qPrintable(id));
        // Everything else is there, in tree order (the one under a missing parent is at the top).
        QCOMPARE(offered.size(), 1 + p.departments.size() - notOffered.size());
        // The note exists when editing and is absent, not merely hidden, when adding.
        QCOMPARE(dialog()->findChild<QLabel *>(QStringLiteral("department-note")) != nullptr, !node.isEmpty());
        QCOMPARE(dialog()->button(1)->text(), node.isEmpty() ? QStringLiteral("Add") : QStringLiteral("Save"));
    }

    // What is sent: the trimmed name and the chosen parent or null.
    void saving_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("choose");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("add at the top, blanks around")
            << "" << "  Operations  " << "" << "POST" << "departments" << QByteArray(R"({"name":"Operations","parent_id":null})");
        QTest::newRow("add under sales") << "" << "South" << "d-sales" << "POST" << "departments"
                                         << QByteArray(R"({"name":"South","parent_id":"d-sales"})");
        // Only the parent changes, yet the PATCH carries the name as well: both keys are sent on
        // an edit.
        QTest::newRow("move mobile to sales") << "d-eng-mobile" << "Mobile" << "d-sales" << "PATCH" << "departments/d-eng-mobile"
                                              << QByteArray(R"({"name":"Mobile","parent_id":"d-sales"})");
        QTest::newRow("the missing parent goes as null") << "d-lost" << "Found" << "" << "PATCH" << "departments/d-lost"
                                                         << QByteArray(R"({"name":"Found","parent_id":null})");
    }
    void saving() {
        QFETCH(QString, node);
        QFETCH(QString, typed);
        QFETCH(QString, choose);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        Panel p;
        p.open(node.isEmpty() ? std::nullopt : std::optional<QString>(node), std::nullopt);
        p.name()->setText(typed);
        // Entries are found by id, and the empty id finds the top entry.
        const int i = p.parents()->findData(choose);
        QVERIFY(i >= 0);
        p.parents()->setCurrentIndex(i);
        // Qt emits activated for a user's pick but not for setCurrentIndex, so the signal is sent
        // by hand to reach any code that listens to it.
        Q_EMIT p.parents()->activated(i);
        p.save();
        QVERIFY(p.closed());
        QCOMPARE(**p.saved, true);
        // Comparing the whole list fails on a second request as well as on a wrong body.
        QCOMPARE(p.bodies(method, path), QList<QByteArray>{body});
        QCOMPARE(p.exits, 0);
    }

    // A blank name is refused in place; a refusal's text shows and the values stay; a 401
    // closes the dialog and signs out.
    void refusals() {
        Panel p;
        p.open(std::nullopt, std::nullopt);
        p.name()->setText(QStringLiteral("   "));
        p.save();
        // Runs the event loop briefly, so that a request sent by mistake would reach the service
        // before the check that there is none.
        QTest::qWait(50);
        auto *error = dialog()->findChild<QLabel *>(QStringLiteral("department-error"));
        QCOMPARE(error->text(), QStringLiteral("Enter a department name"));
        QVERIFY(p.bodies(QStringLiteral("POST"), QStringLiteral("departments")).isEmpty());

        // The delay keeps the save pending long enough to look at the dialog's locked state.
        Answer slow = Answer::fail(409, QStringLiteral("A department with this name exists."));
        slow.delayMs = 400;
        p.fx.service->script(QStringLiteral("POST"), QStringLiteral("departments"), slow);
        p.name()->setText(QStringLiteral("Sales"));
        p.save();
        // Checked straight after the click with no event loop run in between, so the dialog must
        // lock itself within the click handler.
        QCOMPARE(dialog()->button(1)->text(), QStringLiteral("Saving…"));
        QVERIFY(!p.name()->isEnabled());
        dialog()->reject();   // refused while saving
        QVERIFY(dialog());
        QVERIFY(QTest::qWaitFor([&] { return error->text() == u"A department with this name exists."; }, 5000));
        QCOMPARE(p.name()->text(), QStringLiteral("Sales"));
        QCOMPARE(dialog()->button(1)->text(), QStringLiteral("Add"));

        // The same open dialog is saved again. The final count of one exit also shows that the 409
        // before it did not sign out.
        p.fx.service->script(QStringLiteral("POST"), QStringLiteral("departments"), Answer::fail(401, QStringLiteral("Session expired")));
        p.save();
        QVERIFY(p.closed());
        QCOMPARE(**p.saved, false);
        QCOMPARE(p.exits, 1);
    }
};

// QTEST_MAIN supplies the application object that the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAdminDepartmentDialog)
#include "tst_admin_department_dialog.moc"
