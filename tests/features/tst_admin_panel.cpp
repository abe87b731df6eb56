// The administration panel against the stand-in service on loopback: the search form and its
// matching, the sections and their counts, the first load and its failures, loads that never
// overlap, the refresh that skips while something is above the panel or it is busy, signing out
// on 401, deleting after the confirmation, and the rows' buttons.
#include "support/service_fixture.h"

#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/admin_panel.h"
#include "zentaro/features/devices.h"
#include "zentaro/features/directory_order.h"
#include "zentaro/features/safety_page.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QJsonDocument>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;
using Part = AdminRowDelegate::Part;
using platform::ModalDialog;

// The data tables further down have QJsonValue columns, and addColumn and QFETCH pass their values
// through the metatype system, so the type has to be known there.
Q_DECLARE_METATYPE(QJsonValue)

namespace {

const QString kGet = QStringLiteral("GET");

// Builds one employee record as the service would send it. The default department is JSON null and
// the key is still present, while the default path is Undefined and its key is left out
// altogether. Tests use that difference: a record without department_path has to be placed by its
// department_id instead.
QJsonObject person(const char *id, const char *name, const char *username, QJsonValue department = {},
                   QJsonValue path = QJsonValue::Undefined) {
    QJsonObject o{{"id", id}, {"name", QString::fromUtf8(name)}, {"username", username}, {"department_id", department}};
    if (!path.isUndefined()) o.insert(QStringLiteral("department_path"), path);
    return o;
}

// The default parent is JSON null, which marks a top department. An id that is not in the same
// list makes an orphan, as departmentFixture does with d-gone.
QJsonObject department(const char *id, const char *name, QJsonValue parent = {}) {
    return QJsonObject{{"id", id}, {"name", QString::fromUtf8(name)}, {"parent_id", parent}};
}

// Finds a dialog on screen by object name. The visibility test matters because a closed dialog can
// still be among the top-level widgets until it is deleted, and a test that opens the same dialog
// twice would otherwise get the old one. It returns nullptr when none is showing, without waiting;
// waitDialog adds the wait.
ModalDialog *openDialog(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return qobject_cast<platform::ModalDialog *>(w);
    return nullptr;
}

// One signed-in administrator with a panel on screen, built anew by each test that needs one.
// Members are destroyed in reverse order, so the model tester goes before the navigator, and the
// Api and the service it talks to outlive both. Keep fx first, because api is constructed from its
// address.
struct Panel {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    int exits = 0;
    QWidget *root = new QWidget;
    std::unique_ptr<platform::Navigator> navigator;
    QPointer<AdminPanel> panel;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The callback before runs after the login and ahead of the panel's construction. The panel
    // starts its first load by itself, so answers meant for that load must be scripted there;
    // scripting after the constructor reaches later loads only. The default refresh of 60 seconds
    // keeps ticks out of tests that count requests.
    explicit Panel(std::function<void(Panel &)> before = {}, std::chrono::milliseconds refresh = std::chrono::seconds(60),
                   bool arabic = false) {
        await(api.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
        if (before) before(*this);
        auto *layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        // Signing out is only counted here: nothing leaves the panel, so a test can still read its
        // notice and state after exits has gone up.
        panel = new AdminPanel(api, arabic, [this] { ++exits; }, AdminPanelOptions{refresh}, root);
        layout->addWidget(panel);
        navigator = std::make_unique<platform::Navigator>(root);
        navigator->resize(900, 900);
        navigator->show();
        // The tester follows the model's signals and checks its consistency on each change. In
        // QtTest mode a broken insert, remove or reset fails the running test, even when that test
        // looks at something else.
        tester = std::make_unique<QAbstractItemModelTester>(panel->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // A test may return early from a failed check with a dialog still open and a coroutine waiting
    // on it. Each dialog is finished with nullopt, which is neither a yes nor a no, and the short
    // wait lets the event loop resume those coroutines while the panel and the api still exist. A
    // new dialog that a test can leave open needs its name in this list.
    ~Panel() {
        for (const char *name : {"admin-delete-dialog", "company-invite-dialog", "department-dialog", "replace-phone-dialog"})
            if (ModalDialog *d = openDialog(QLatin1StringView(name))) d->finish(std::nullopt);
        QTest::qWait(20);
    }
    // Waits up to 8 seconds for loading to end and returns false on a timeout or when the panel is
    // gone. It returns at once if no load has begun yet, so after an action that starts a load
    // later, wait for the request count to rise first and call this second.
    bool settled() {
        return QTest::qWaitFor([this] { return panel && !panel->loadRunning() && !panel->loading(); }, 8000);
    }
    // Counts the whole life of the fixture, including the panel's own first load. Tests therefore
    // take the number before an action and compare the difference.
    int gets(const QString &path) const { return int(fx.service->receivedFor(kGet, path).size()); }
    // Looks at the method alone, whatever the path, so an empty list proves that nothing at all
    // was deleted, not merely that one id was spared.
    QList<devservice::Request> deletes() const {
        QList<devservice::Request> out;
        for (const devservice::Request &r : fx.service->received())
            if (r.method == u"DELETE") out.append(r);
        return out;
    }
    QStringList keys() const {
        QStringList out;
        for (const AdminRow &r : panel->rows()->rows()) out.append(r.key);
        return out;
    }
    // What each row shows, in model order. Rows that are neither a department nor an employee give
    // their plain text, so the introduction and the messages for an empty list or a search without
    // matches appear among the names.
    QStringList names() const {
        QStringList out;
        for (const AdminRow &r : panel->rows()->rows())
            out.append(r.kind == AdminRow::Department ? r.node->name : r.kind == AdminRow::Employee ? json::text(r.record, "name") : r.text);
        return out;
    }
    template <typename W>
    W *child(const char *name) const { return panel->findChild<W *>(QLatin1StringView(name)); }
    // The text a user can see in a label: a hidden label gives an empty string even if it still
    // holds old text. Comparing with an empty string thus means that nothing is on show.
    QString countLine(const char *box) const {
        auto *label = child<QLabel>(box);
        return label && label->isVisible() ? label->text() : QString();
    }
    // Clicks one button of a row with a real mouse event. The row is scrolled into view first,
    // because partRect answers in viewport coordinates and a click outside the viewport would hit
    // nothing. QVERIFY in a helper returns from the helper only: a failed press marks the test as
    // failed, but the caller runs on.
    void press(const QString &key, Part part) {
        const int at = panel->rows()->indexOf(key);
        QVERIFY(at >= 0);
        panel->list()->scrollTo(panel->rows()->index(at));
        const QRect rect = panel->partRect(key, part);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Dialogs open from coroutines, so they may appear some turns of the event loop after the
    // click. The result is nullptr after five seconds. In the dialogs used here button 0 cancels
    // and button 1 carries out the action.
    ModalDialog *waitDialog(const QString &name) {
        if (!QTest::qWaitFor([&] { return openDialog(name) != nullptr; }, 5000)) return nullptr;
        return openDialog(name);
    }
};

} // namespace

// QtTest runs the private slots in the order of declaration, and a slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestAdminPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalisation_data();
    void normalisation();
    void matching_data();
    void matching();
    void sectionsFindByTreeAndCount();
    void controlsAndChips();
    void requestsSection();
    void firstLoadFailsThenTicks();
    void wrongShapesKeepTheLists_data();
    void wrongShapesKeepTheLists();
    void reloadDuringLoadStartsNothing();
    void ticksSkipAboveAndWhileBusy();
    void unauthorisedSignsOut_data();
    void unauthorisedSignsOut();
    void deleteAsksFirst();
    void deleteRefusedShowsNotice();
    void rowButtons();
    void unchangedReloadRepaintsNothing();
    void departmentIndent_data();
    void departmentIndent();
    void departmentRows();
    void departmentEditOrphan();
    void phoneAnswers_data();
    void phoneAnswers();
    void phoneAnswerFails_data();
    void phoneAnswerFails();
    void phoneAnswersNeverOverlap();
    void arrangeHandsOverTheWholeList();
    void screenshots();
};

// The rules of searchKey, one per row: case is folded, the four decorated alefs become the bare
// letter, marks and tatweel are dropped, alef maksura becomes yeh, and blanks go at both ends
// only. The two blanks inside "lina  farouk" stay, since splitting into words is left to the
// matching.
void TestAdminPanel::normalisation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("Latin lower case") << "Sara HADDAD" << "sara haddad";
    QTest::newRow("alef with hamza above, below, madda, wasla") << "أإآٱ" << "اااا";
    QTest::newRow("vowel marks, shadda, superscript alef, tatweel") << "مُحَمَّـد عٰلي" << "محمد علي";
    QTest::newRow("alef maksura becomes yeh") << "مصطفى" << "مصطفي";
    QTest::newRow("blanks around, inner kept") << "  \t lina  farouk \n" << "lina  farouk";
    QTest::newRow("Greek capital sigma, locale-free") << "ΣΑΡΑ" << "σαρα";
}

void TestAdminPanel::normalisation() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(searchKey(text), key);
}

// The rule behind the table: the query is split at blanks, and each word must occur somewhere
// inside at least one field, after query and fields have been normalised alike. Different words
// may be found in different fields and in any order.
void TestAdminPanel::matching_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("matches");
    const QStringList sara{QStringLiteral("Sara Haddad"), QStringLiteral("sara"), QStringLiteral("Engineering / Mobile")};
    const QStringList ahmad{QStringLiteral("أحمد إبراهيم"), QStringLiteral("ahmad"), QString()};
    QTest::newRow("upper case finds lower") << "SARA" << sara << true;
    QTest::newRow("bare alef finds hamza above and below") << "احمد ابراهيم" << ahmad << true;
    QTest::newRow("hamza finds bare alef") << "أحمد" << QStringList{QStringLiteral("احمد")} << true;
    QTest::newRow("madda and wasla") << "ال" << QStringList{QStringLiteral("آل ٱلنور")} << true;
    QTest::newRow("vowel marks in the query") << "أَحْمَد" << ahmad << true;
    QTest::newRow("tatweel in the name") << "محمد" << QStringList{QStringLiteral("مـحـمـد")} << true;
    QTest::newRow("yeh finds alef maksura") << "مصطفي" << QStringList{QStringLiteral("مصطفى")} << true;
    QTest::newRow("alef maksura finds yeh") << "مصطفى" << QStringList{QStringLiteral("مصطفي")} << true;
    // The words are "mob" and "sar": the first is found in the department path "Engineering /
    // Mobile", the second in the name and again in the username.
    QTest::newRow("two words, runs of blanks, across fields") << "  mob   sar " << sara << true;
    QTest::newRow("inside words, any order") << "add ngin" << sara << true;
    QTest::newRow("no-break space separates terms") << QStringLiteral("mobile\u00A0haddad") << sara << true;
    QTest::newRow("one word missing") << "sara sales" << sara << false;
    // The text "addadsara" would appear only if the end of the name and the start of the username
    // were glued together. This row keeps the fields separate if someone replaces the loop over
    // them with one joined string.
    QTest::newRow("no match across the join of two fields") << "addadsara" << sara << false;
    QTest::newRow("blank query matches") << "   " << sara << true;
    // With no words there is nothing that can fail, so even an empty list of fields matches. That
    // is what makes an empty search show the complete list.
    QTest::newRow("empty query matches empty fields") << "" << QStringList{} << true;
}

void TestAdminPanel::matching() {
    QFETCH(QString, query);
    QFETCH(QStringList, fields);
    QFETCH(bool, matches);
    QCOMPARE(matchesSearch(query, fields), matches);
}

// Employees by the path of their department id, an unknown department only by name and
// username, departments by an ancestor, and a count line whose total is the whole list.
void TestAdminPanel::sectionsFindByTreeAndCount() {
    // Operations holds Logistics, which holds Fleet; Legal stands alone. An employee in d-3 can
    // thus be found by three department names, though the record carries only the id of the
    // lowest.
    const QJsonArray departments{department("d-1", "Operations"), department("d-2", "Logistics", "d-1"),
                                 department("d-3", "Fleet", "d-2"), department("d-4", "Legal")};
    // Four ways to belong to a department: e-1 by an id three levels down, e-2 by an id that is
    // not in the list, e-3 with a path text of its own, and e-4 with no department at all.
    const QJsonArray employees{person("e-1", "Rami Aziz", "rami", "d-3"),
                               person("e-2", "Huda Nasser", "huda", "d-gone"),
                               person("e-3", "Ola Fares", "ola", "d-4", "Head office / Legal"),
                               person("e-4", "Fadi Logan", "fadi")};
    Panel p([&](Panel &q) {
        // The last argument is how many requests get this answer. Ten is more than the test needs,
        // so a further load would still see the same four people.
        q.fx.service->script(kGet, QStringLiteral("employees"), Answer::ok(employees), 10);
        q.fx.service->script(kGet, QStringLiteral("departments"), Answer::ok(departments), 10);
    });
    QVERIFY(p.settled());
    auto *search = p.child<QLineEdit>("admin-employee-search");
    QVERIFY(search && search->isVisible());
    QCOMPARE(p.names(), (QStringList{"Rami Aziz", "Huda Nasser", "Ola Fares", "Fadi Logan"}));
    QCOMPARE(p.countLine("admin-employee-search-count"), QString());

    // Worked cases: "log" finds e-1 through the ancestor Logistics and e-4 through the surname,
    // hence 2 of 4. "gone" finds nobody, because the unknown id d-gone is not searched as text.
    // Blanks alone filter nothing, so all four rows return and the count line is hidden.
    const struct {
        const char *query;
        QStringList names;
        const char *count;
    } cases[] = {
        {"fleet", {"Rami Aziz"}, "1 of 4 results"},
        {"operations rami", {"Rami Aziz"}, "1 of 4 results"},
        {"gone", {"No matching results. Try another name."}, "0 of 4 results"},
        {"huda", {"Huda Nasser"}, "1 of 4 results"},
        {"head office", {"Ola Fares"}, "1 of 4 results"},   // department_path wins over the tree
        {"legal", {"Ola Fares"}, "1 of 4 results"},
        {"log", {"Rami Aziz", "Fadi Logan"}, "2 of 4 results"},
        {"  \t ", {"Rami Aziz", "Huda Nasser", "Ola Fares", "Fadi Logan"}, ""},
    };
    // The rows and the count are compared straight after setText with no wait between them, so
    // this test requires the filter to work synchronously. Delaying the search behind a timer
    // would break it.
    for (const auto &c : cases) {
        search->setText(QString::fromUtf8(c.query));
        QCOMPARE(p.names(), c.names);
        QCOMPARE(p.countLine("admin-employee-search-count"), QString::fromLatin1(c.count));
    }
    // The field still holds the blanks of the last case. They filter nothing, yet the clear button
    // shows, because it follows whether the field has text and not whether the text searches for
    // anything.
    QVERIFY(p.child<QToolButton>("admin-employee-search-clear")->isVisible());
    QTest::mouseClick(p.child<QToolButton>("admin-employee-search-clear"), Qt::LeftButton);
    QCOMPARE(search->text(), QString());
    QVERIFY(!p.child<QToolButton>("admin-employee-search-clear")->isVisible());

    // The departments section has its own field, in the tree's depth-first order.
    search->setText(QStringLiteral("rami"));
    QTest::mouseClick(p.child<QPushButton>("admin-section-departments"), Qt::LeftButton);
    auto *departmentSearch = p.child<QLineEdit>("admin-department-search");
    QVERIFY(departmentSearch->isVisible());
    QVERIFY(!search->isVisible());
    // All four departments are listed although the employee field still says "rami": each section
    // is filtered by its own field only.
    QCOMPARE(p.names(), (QStringList{"Operations", "Logistics", "Fleet", "Legal"}));
    // "operations" matches the department itself and the two below it, because a department is
    // also searched by the names of its ancestors. That gives 3 of 4, leaving out Legal.
    departmentSearch->setText(QStringLiteral("operations"));
    QCOMPARE(p.names(), (QStringList{"Operations", "Logistics", "Fleet"}));
    QCOMPARE(p.countLine("admin-department-search-count"), QStringLiteral("3 of 4 results"));
    // Only Fleet has both words in its own line of ancestors. Logistics has the first word but not
    // the second.
    departmentSearch->setText(QStringLiteral("logistics fleet"));
    QCOMPARE(p.names(), (QStringList{"Fleet"}));
    QTest::mouseClick(p.child<QPushButton>("admin-section-employees"), Qt::LeftButton);
    // Changing sections hides a search field without clearing it, so the earlier query and its
    // filtered rows are back on return.
    QCOMPARE(search->text(), QStringLiteral("rami"));
    QCOMPARE(p.names(), (QStringList{"Rami Aziz"}));
}

void TestAdminPanel::controlsAndChips() {
    // Holding back a single answer for 600 ms keeps the first load open while the next checks run.
    // Without the delay they would race against the end of the load.
    Answer slow = Answer::ok(QJsonArray{});
    slow.delayMs = 600;
    Panel p([&](Panel &q) { q.fx.service->script(kGet, QStringLiteral("device-requests"), slow); });
    // Until the first load ends: no count on "Employees", "Arrange" disabled, the bar shows.
    QCOMPARE(p.child<QPushButton>("admin-section-employees")->text(), QStringLiteral("Employees"));
    QVERIFY(!p.child<QPushButton>("admin-arrange")->isEnabled());
    QVERIFY(p.child<QProgressBar>("admin-progress")->isVisible());
    QVERIFY(p.settled());
    QVERIFY(!p.child<QProgressBar>("admin-progress")->isVisible());
    QVERIFY(p.child<QPushButton>("admin-arrange")->isEnabled());
    const int employees = int(p.panel->employees().size());
    // Guards the comparison below: it makes sure the service supplied a real list, so the number
    // in the button is not a trivial one.
    QVERIFY(employees > 5);
    QCOMPARE(p.child<QPushButton>("admin-section-employees")->text(), QStringLiteral("Employees (%1)").arg(employees));
    QCOMPARE(p.child<QPushButton>("admin-section-departments")->text(), QStringLiteral("Departments"));
    // An empty list of requests adds no number to the button. requestsSection checks the other
    // case, where two requests give "(2)".
    QCOMPARE(p.child<QPushButton>("admin-section-requests")->text(), QStringLiteral("Device requests"));

    // The controls in their order.
    QStringList order;
    // The order of children() is the order in which the widgets were added to their parent, and
    // the cast skips the layout object, which is a child too. The check is on this order and not
    // on positions on screen.
    for (QObject *o : p.child<QWidget>("admin-controls")->children())
        if (auto *w = qobject_cast<QWidget *>(o)) order.append(w->objectName());
    QCOMPARE(order, (QStringList{"admin-section-employees", "admin-section-departments", "admin-section-requests", "admin-add",
                                 "admin-arrange", "admin-company-code", "admin-security", "admin-menu"}));
    QCOMPARE(p.child<QToolButton>("admin-menu")->toolTip(), QStringLiteral("Reports and refresh"));
    QStringList entries;
    // Each entry is compared as text=data. The order matters further on, where the actions are
    // triggered by index: 0 opens the reports and 1 refreshes.
    for (QAction *a : p.child<QToolButton>("admin-menu")->menu()->actions()) entries.append(a->text() + u'=' + a->data().toString());
    QCOMPARE(entries, (QStringList{"Company reports=reports", "Refresh=refresh"}));

    // "Refresh" loads again.
    const int before = p.gets(QStringLiteral("employees"));
    p.child<QToolButton>("admin-menu")->menu()->actions().at(1)->trigger();
    // The request is awaited before settled(), which could otherwise return in the moment before
    // the refresh has started.
    QTRY_COMPARE(p.gets(QStringLiteral("employees")), before + 1);
    QVERIFY(p.settled());

    // "Company reports" and "Admin security" push their pages.
    p.child<QToolButton>("admin-menu")->menu()->actions().at(0)->trigger();
    QTRY_VERIFY(qobject_cast<SafetyPage *>(p.navigator->current()) != nullptr);
    QVERIFY(qobject_cast<SafetyPage *>(p.navigator->current())->admin());
    p.navigator->pop();
    QTest::mouseClick(p.child<QPushButton>("admin-security"), Qt::LeftButton);
    // Compared by class name, which needs no declaration of the page's type in this test.
    QTRY_COMPARE(p.navigator->current()->metaObject()->className(), "zentaro::AdminMfa");
    p.navigator->pop();
}

void TestAdminPanel::requestsSection() {
    const QJsonObject request{{"id", "p-9"}, {"user_id", "u-karim"}, {"employee_name", "Karim Saleh"}, {"username", "karim"},
                              {"name", "Galaxy"}, {"created", 1766740000}, {"replaces", QJsonValue()}};
    Panel p([&](Panel &q) {
        // Answers for one path are used up in the order they were scripted: the first load gets
        // the empty list, and the load started by hand below gets the two requests.
        q.fx.service->script(kGet, QStringLiteral("device-requests"), Answer::ok(QJsonArray{}), 1);
        q.fx.service->script(kGet, QStringLiteral("device-requests"), Answer::ok(QJsonArray{request, request}), 5);
    });
    QVERIFY(p.settled());
    QTest::mouseClick(p.child<QPushButton>("admin-section-requests"), Qt::LeftButton);
    QVERIFY(!p.child<QPushButton>("admin-add")->isVisible());
    QVERIFY(!p.child<QPushButton>("admin-arrange")->isVisible());
    QVERIFY(p.child<QPushButton>("admin-company-code")->isVisible());
    QVERIFY(!p.child<QLineEdit>("admin-employee-search")->isVisible());
    QVERIFY(!p.child<QLineEdit>("admin-department-search")->isVisible());
    // With nothing to approve the section still has two rows, the introduction and the message.
    // Once requests arrive the message gives way to them and the introduction stays at row 0,
    // which is why later tests take the first request from index 1.
    QCOMPARE(p.names(), (QStringList{"Approve the employee’s phone request here. Approval signs out earlier sessions.",
                                     "No requests awaiting approval."}));
    await(p.panel->load());
    QCOMPARE(p.child<QPushButton>("admin-section-requests")->text(), QStringLiteral("Device requests (2)"));
    QCOMPARE(p.keys().size(), 3);   // the text and two rows, the same record twice
    QCOMPARE(p.keys().at(0), QStringLiteral("intro"));
}

// A first load that fails with a network error: its text, the bar gone, the lists empty, and
// the next tick loads again; a successful load clears the text.
void TestAdminPanel::firstLoadFailsThenTicks() {
    // The connection is cut without any reply, so the panel sees a network error and not a status
    // code. That must end in a notice and never in signing out, as the check on exits shows.
    Answer dropped = Answer::ok();
    dropped.drop = true;
    Panel p([&](Panel &q) { q.fx.service->script(kGet, QStringLiteral("departments"), dropped, 2); },
            std::chrono::milliseconds(700));
    QTRY_VERIFY_WITH_TIMEOUT(p.panel->notice().has_value(), 8000);
    // From here to the next waiting macro the event loop does not run, so no tick can start a load
    // and clear the notice between these checks.
    QVERIFY(!p.panel->notice()->isEmpty());
    QCOMPARE(p.child<QLabel>("admin-notice")->text(), *p.panel->notice());
    QVERIFY(p.child<QLabel>("admin-notice")->isVisible());
    QVERIFY(!p.panel->loading());
    QVERIFY(!p.child<QProgressBar>("admin-progress")->isVisible());
    QVERIFY(p.panel->employees().isEmpty());
    QCOMPARE(p.exits, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!p.panel->employees().isEmpty(), 5000);
    QVERIFY(!p.panel->notice());
    QVERIFY(!p.child<QLabel>("admin-notice")->isVisible());
    // At least two and not exactly two, because ticks may fail before one succeeds and another may
    // follow before this line is reached.
    QVERIFY(p.gets(QStringLiteral("employees")) >= 2);
}

// These answers succeed as HTTP and fail as data. The last row is a proper list with one bad
// record, a number where the name should be: the whole answer is refused, and the notice names the
// problem.
void TestAdminPanel::wrongShapesKeepTheLists_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<QString>("notice");
    QTest::newRow("employees not a list") << "employees" << QJsonValue(QJsonObject{{"employees", QJsonArray{}}})
                                          << "employees is not a list";
    QTest::newRow("requests not a list") << "device-requests" << QJsonValue(QJsonValue::Null) << "device-requests is not a list";
    QTest::newRow("a department without a name")
        << "departments" << QJsonValue(QJsonArray{QJsonObject{{"id", "d-x"}, {"name", 7}}}) << "A department has no text name";
}

// A second load whose answer has the wrong shape: the text above the lists, which keep the
// first load's content, all three of them.
void TestAdminPanel::wrongShapesKeepTheLists() {
    QFETCH(QString, path);
    QFETCH(QJsonValue, answer);
    QFETCH(QString, notice);
    Panel p;
    QVERIFY(p.settled());
    const QStringList before = p.keys();
    const qsizetype departments = p.panel->departments().size();
    // Scripted after the first load has settled, so the good lists are already in place and only
    // the load started on the next line meets the wrong shape.
    p.fx.service->script(kGet, path, Answer::ok(answer));
    await(p.panel->load());
    QCOMPARE(p.panel->notice().value_or(QString()), notice);
    // The keys cover only the section on show, which is the employees. The departments are
    // therefore compared separately, by their number.
    QCOMPARE(p.keys(), before);
    QCOMPARE(p.panel->departments().size(), departments);
    QCOMPARE(p.exits, 0);
}

void TestAdminPanel::reloadDuringLoadStartsNothing() {
    Answer slow = Answer::ok(QJsonArray{});
    slow.delayMs = 500;
    Panel p;
    QVERIFY(p.settled());
    p.fx.service->script(kGet, QStringLiteral("device-requests"), slow);
    const int before = p.gets(QStringLiteral("employees"));
    // The load runs as far as its first wait before the call returns, so loadRunning() is already
    // true on the next line. The slow answer for the requests then keeps it open for half a
    // second.
    auto first = p.panel->load();
    QVERIFY(p.panel->loadRunning());
    // A second call returns at once and sends nothing.
    bool returned = false;
    auto second = [&]() -> QCoro::Task<void> {
        co_await p.panel->load();
        returned = true;
    }();
    // Checked before the event loop has had a chance to run: the second load has to finish inside
    // the call itself. If it waited for the first one instead, this flag would still be false.
    QVERIFY(returned);
    // Gives a request sent by mistake the time to reach the service. Without the pause the count
    // could look right merely because the request was still on its way.
    QTest::qWait(50);
    QCOMPARE(p.gets(QStringLiteral("employees")), before + 1);
    QVERIFY(p.settled());
    QCOMPARE(p.gets(QStringLiteral("employees")), before + 1);
    // Two in total: one from the panel's own first load and one from the reload above. The refused
    // second call adds none.
    QCOMPARE(p.gets(QStringLiteral("device-requests")), 2);
}

void TestAdminPanel::ticksSkipAboveAndWhileBusy() {
    Panel p({}, std::chrono::milliseconds(150));
    QVERIFY(p.settled());
    QTRY_VERIFY(p.gets(QStringLiteral("employees")) >= 2);   // ticking

    // Shows that no tick loads for 600 ms, the time of four ticks at 150 ms. It settles first, so
    // a load that was already running when the dialog, page or busy state began is not counted.
    // Its checks leave only the lambda, and the text names the failing case.
    const auto quiet = [&p](const char *what) {
        QVERIFY(p.settled());
        const int before = p.gets(QStringLiteral("employees"));
        QTest::qWait(600);
        QVERIFY2(p.gets(QStringLiteral("employees")) == before, what);
    };
    // A confirmation above the panel.
    auto ask = p.panel->remove(QStringLiteral("employees/u-omar"));
    ModalDialog *dialog = p.waitDialog(QStringLiteral("admin-delete-dialog"));
    QVERIFY(dialog);
    QVERIFY(!p.panel->mayRefresh());
    quiet("ticked under a dialog");
    // Declining is enough: closing the dialog makes refreshing possible again, and nothing has
    // been deleted.
    dialog->finish(false);
    QTRY_VERIFY(p.panel->mayRefresh());

    // A page above the panel.
    auto devices = p.panel->openDevices(QJsonObject{{"id", "u-karim"}, {"name", "Karim"}});
    QTRY_VERIFY(qobject_cast<EmployeeDevices *>(p.navigator->current()));
    quiet("ticked under a page");
    p.navigator->pop();

    // Busy.
    p.panel->setBusy(true);
    quiet("ticked while busy");
    p.panel->setBusy(false);
    const int before = p.gets(QStringLiteral("employees"));
    // The timer must survive being skipped. A panel that stopped it during one of the three states
    // would pass all the quiet checks and fail here.
    QTRY_VERIFY(p.gets(QStringLiteral("employees")) > before);
}

// Four ways to learn that the session has ended. Each must lead to one sign-out and leave no
// notice, whichever request met it.
void TestAdminPanel::unauthorisedSignsOut_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("first load answered 401") << "load";
    QTest::newRow("delete answered 401") << "delete";
    QTest::newRow("company link answered 401") << "link";
    QTest::newRow("the panel's session gone") << "session";
}

void TestAdminPanel::unauthorisedSignsOut() {
    QFETCH(QString, how);
    Panel p([&](Panel &q) {
        if (how == u"load") q.fx.service->script(kGet, QStringLiteral("device-requests"), Answer::fail(401, QStringLiteral("Session expired")));
    });
    if (how == u"load") {
        // This case must not go through settled() first: its only load is the one that is refused,
        // so the sign-out itself is what to wait for.
        QTRY_COMPARE(p.exits, 1);
        QVERIFY(!p.panel->notice());
        return;
    }
    QVERIFY(p.settled());
    if (how == u"delete") {
        p.fx.service->script(QStringLiteral("DELETE"), QStringLiteral("employees/{id}"), Answer::fail(401, QStringLiteral("Session expired")));
        auto removal = p.panel->remove(QStringLiteral("employees/u-omar"));
        p.waitDialog(QStringLiteral("admin-delete-dialog"))->button(1)->click();
    } else if (how == u"link") {
        p.fx.service->script(kGet, QStringLiteral("company-link"), Answer::fail(401, QStringLiteral("Session expired")));
        QTest::mouseClick(p.child<QPushButton>("admin-company-code"), Qt::LeftButton);
    } else {
        // Here the session is dropped on the client's side and no refusal is scripted. A load
        // without a session has to end like one answered with 401.
        p.api.clear();
        await(p.panel->load());
    }
    QTRY_COMPARE(p.exits, 1);
    QVERIFY(!p.panel->notice());
}

// Both texts of the confirmation; cancelling sends nothing; confirming deletes the one id, as
// one path segment, and reloads.
void TestAdminPanel::deleteAsksFirst() {
    // The id contains a slash and a question mark. Put into the address unescaped, the slash would
    // split it into two path segments and the question mark would start a query, so the request
    // would name something else.
    Panel p([](Panel &q) {
        devservice::Person odd;
        odd.id = QStringLiteral("u-a/b?c");
        odd.username = QStringLiteral("odd");
        odd.name = QStringLiteral("Odd Id");
        q.fx.service->people.append(odd);
    });
    QVERIFY(p.settled());
    // The key is looked up by the record's id and not put together by hand, so the test does not
    // depend on how keys are formed for unusual ids.
    const QString key = [&] {
        for (const AdminRow &r : p.panel->rows()->rows())
            if (json::text(r.record, "id") == u"u-a/b?c") return r.key;
        return QString();
    }();
    QVERIFY(!key.isEmpty());
    p.press(key, Part::Delete);
    ModalDialog *dialog = p.waitDialog(QStringLiteral("admin-delete-dialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Confirm deletion"));
    QCOMPARE(dialog->textLabel()->text(), QStringLiteral("All employee sessions will be revoked. Other participants keep their messages."));
    QCOMPARE(dialog->button(0)->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog->button(1)->text(), QStringLiteral("Delete"));
    dialog->button(0)->click();
    // A request sent in spite of the cancel needs a moment to arrive; only then does an empty list
    // of deletions mean something.
    QTest::qWait(100);
    QVERIFY(p.deletes().isEmpty());

    p.press(key, Part::Delete);
    dialog = p.waitDialog(QStringLiteral("admin-delete-dialog"));
    // Sent straight to the dialog, so the result does not depend on which window the desktop gives
    // the keyboard focus. Escape has to count as a cancel.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    QTest::qWait(100);
    QVERIFY(p.deletes().isEmpty());

    const int before = p.gets(QStringLiteral("employees"));
    p.press(key, Part::Delete);
    p.waitDialog(QStringLiteral("admin-delete-dialog"))->button(1)->click();
    QTRY_COMPARE(p.gets(QStringLiteral("employees")), before + 1);
    const QList<devservice::Request> sent = p.deletes();
    // Exactly one, although the dialog was opened three times: the two cancelled rounds sent
    // nothing.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].path, QStringLiteral("employees/u-a%2Fb%3Fc"));
    QVERIFY(p.settled());
    // The service has really dropped the person, so the reload brings a list without that row and
    // indexOf answers with a negative number.
    QVERIFY(p.panel->rows()->indexOf(key) < 0);

    // The departments section asks with its own text.
    QTest::mouseClick(p.child<QPushButton>("admin-section-departments"), Qt::LeftButton);
    auto department = p.panel->remove(QStringLiteral("departments/d-hr"));
    dialog = p.waitDialog(QStringLiteral("admin-delete-dialog"));
    QCOMPARE(dialog->textLabel()->text(), QStringLiteral("Move employees and remove subdepartments before deleting this department."));
    dialog->button(0)->click();
}

// A refused delete keeps the list and shows the service's text above it until a load succeeds.
void TestAdminPanel::deleteRefusedShowsNotice() {
    // The panel is in Arabic while the refusal expected below is in English. This shows that the
    // dialog uses the panel's own translations and that the service's message is passed on as it
    // came.
    Panel p({}, std::chrono::seconds(60), true);
    QVERIFY(p.settled());
    QTest::mouseClick(p.child<QPushButton>("admin-section-departments"), Qt::LeftButton);
    auto removal = p.panel->remove(QStringLiteral("departments/d-eng"));
    ModalDialog *dialog = p.waitDialog(QStringLiteral("admin-delete-dialog"));
    QCOMPARE(dialog->textLabel()->text(), QStringLiteral("يجب نقل الموظفين وحذف الأقسام الفرعية أولًا. حذف القسم لا يحذف الموظفين."));
    QCOMPARE(dialog->button(1)->text(), QStringLiteral("حذف"));
    dialog->button(1)->click();
    QTRY_VERIFY(p.panel->notice().has_value());
    QCOMPARE(*p.panel->notice(), QStringLiteral("Remove the subdepartments of this department first"));
    QCOMPARE(p.exits, 0);
    QVERIFY(p.names().contains(QStringLiteral("Engineering")));
    // A refused delete does not reload by itself. The notice stays until this load succeeds and
    // clears it.
    await(p.panel->load());
    QVERIFY(!p.panel->notice());
}

void TestAdminPanel::rowButtons() {
    Panel p;
    QVERIFY(p.settled());
    const QString key = p.keys().at(1);
    const QJsonObject employee = p.panel->rows()->rows().at(1).record;
    // Each button is where the tooltip says; the phone opens the employee's devices page.
    for (const auto &[part, tip] : {std::pair{Part::Reset, "Reset password"}, std::pair{Part::Phone, "Employee phone"},
                                    std::pair{Part::Delete, "Delete employee"}, std::pair{Part::Edit, "Edit employee"}}) {
        const QRect rect = p.panel->partRect(key, part);
        QVERIFY(!rect.isEmpty());
        const QRect row = p.panel->list()->visualRect(p.panel->rows()->index(1));
        QCOMPARE(p.panel->delegate()->partAt(row, AdminRow::Employee, rect.center(), Qt::LeftToRight), part);
        // The tooltip event is handed to the delegate directly, which avoids waiting for the hover
        // delay. Local and global positions are both supplied, as a real event would have them.
        QHelpEvent help(QEvent::ToolTip, rect.center(), p.panel->list()->viewport()->mapToGlobal(rect.center()));
        QStyleOptionViewItem option;
        option.rect = row;
        option.direction = Qt::LeftToRight;
        QVERIFY(p.panel->delegate()->helpEvent(&help, p.panel->list(), option, p.panel->rows()->index(1)));
        QCOMPARE(QToolTip::text(), QString::fromLatin1(tip));
    }
    p.press(key, Part::Phone);
    QTRY_VERIFY(qobject_cast<EmployeeDevices *>(p.navigator->current()));
    QCOMPARE(qobject_cast<EmployeeDevices *>(p.navigator->current())->route(),
             QStringLiteral("employees/") + pathSegment(json::text(employee, "id")) + QStringLiteral("/devices"));
    p.navigator->pop();
    // The edit and reset buttons open the employee's dialogs; cancelled, neither reloads, and
    // the panel is busy for the reset's whole life.
    const int before = p.gets(QStringLiteral("employees"));
    // Looks once and does not wait, so it serves both directions in the waiting macros below:
    // until a dialog appears and until it has gone.
    auto shown = [](const char *name) -> platform::ModalDialog * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible()) return qobject_cast<platform::ModalDialog *>(w);
        return nullptr;
    };
    p.press(key, Part::Edit);
    QTRY_VERIFY(shown("employee-dialog"));
    shown("employee-dialog")->reject();
    QTRY_VERIFY(!shown("employee-dialog"));
    p.press(key, Part::Reset);
    QTRY_VERIFY(shown("reset-dialog"));
    QVERIFY(p.panel->busy());
    shown("reset-dialog")->reject();
    QTRY_VERIFY(!p.panel->busy());
    QTest::qWait(100);
    QCOMPARE(p.gets(QStringLiteral("employees")), before);
}

// A reload of unchanged lists reports no change; a changed record changes its own row only; a
// record that goes takes only its own row.
void TestAdminPanel::unchangedReloadRepaintsNothing() {
    // The spies are attached after the first load, so the rows inserted by that load are not
    // counted.
    Panel p;
    QVERIFY(p.settled());
    QSignalSpy changed(p.panel->rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(p.panel->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(p.panel->rows(), &QAbstractItemModel::rowsInserted);
    await(p.panel->load());
    // The three counts are added up because each must be zero. An unneeded reset would also cost
    // the user the scroll position and selection in the list.
    QCOMPARE(changed.size() + reset.size() + inserted.size(), 0);

    // The new answer is built from what the panel holds now, so the single changed name is the
    // only difference the model can find.
    QJsonArray employees;
    for (const QJsonObject &e : p.panel->employees()) employees.append(e);
    QJsonObject third = employees.at(2).toObject();
    third.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
    employees.replace(2, third);
    p.fx.service->script(kGet, QStringLiteral("employees"), Answer::ok(employees));
    await(p.panel->load());
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 1);
    // The first two arguments of dataChanged are the top left and bottom right index. Both are row
    // 2, so the repaint covers the renamed employee and neither neighbour.
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 2);

    // One employee fewer: that one row leaves, the others keep their keys.
    const QStringList keys = p.keys();
    QSignalSpy removed(p.panel->rows(), &QAbstractItemModel::rowsRemoved);
    // The array still holds the renamed record, so this answer differs from the last one in the
    // missing employee alone. Going back to the service's own list would mix a second change into
    // the count.
    employees.removeAt(1);
    p.fx.service->script(kGet, QStringLiteral("employees"), Answer::ok(employees));
    await(p.panel->load());
    QCOMPARE(reset.size(), 0);
    QCOMPARE(removed.size(), 1);
    // rowsRemoved carries the parent, the first row and the last row. First and last are both 1,
    // which means one row left in one step.
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QStringList expected = keys;
    expected.removeAt(1);
    QCOMPARE(p.keys(), expected);
}

// ---- departments, phone requests and arranging ------------------------------------------------

namespace {

// A chain six levels deep, an orphan whose parent is not in the list, and three employees: the
// heads of Alpha and Beta, and a plain employee of Alpha.
void departmentFixture(Panel &q) {
    const QJsonArray departments{department("d-top", "Top"),          department("d-a", "Alpha", "d-top"),
                                 department("d-b", "Beta", "d-a"),    department("d-c", "Gamma", "d-b"),
                                 department("d-d", "Delta", "d-c"),   department("d-e", "Epsilon", "d-d"),
                                 department("d-o", "Orphan", "d-gone")};
    QJsonObject alphaHead = person("u-hana", "Hana Head", "hana", "d-a");
    alphaHead.insert(QStringLiteral("broadcast_scope"), QStringLiteral("department"));
    QJsonObject betaHead = person("u-badr", "Badr Head", "badr", "d-b");
    betaHead.insert(QStringLiteral("broadcast_scope"), QStringLiteral("department"));
    QJsonObject plain = person("u-plain", "Plain Person", "plain", "d-a");
    plain.insert(QStringLiteral("broadcast_scope"), QStringLiteral("company"));
    q.fx.service->script(kGet, QStringLiteral("departments"), Answer::ok(departments), 50);
    q.fx.service->script(kGet, QStringLiteral("employees"), Answer::ok(QJsonArray{plain, alphaHead, betaHead}), 50);
}

// Only the rows of the section on show are searched, so the departments have to be displayed
// first. The pointer belongs to the panel's rows: use it at once and do not keep it across a load.
// Rows of other kinds have no node and are skipped.
const DepartmentNode *nodeOf(const Panel &p, const QString &id) {
    for (const AdminRow &r : p.panel->rows()->rows())
        if (r.node && r.node->id == id) return r.node;
    return nullptr;
}

// Null and Undefined make two different records: the first keeps the key with a null value, the
// second has no such key. phoneAnswers sends both, since both have to mean that no phone is
// replaced.
QJsonObject phoneRequestRecord(QJsonValue replaces) {
    QJsonObject r{{"id", "p-9"}, {"user_id", "u-karim"}, {"employee_name", "Karim Saleh"}, {"username", "karim"},
                  {"name", "Galaxy"}, {"created", 1766740000}};
    if (!replaces.isUndefined()) r.insert(QStringLiteral("replaces"), replaces);
    return r;
}

// The requests that change something at exactly this path. Loads are left out, so the size tells
// how often a change was really sent.
QList<devservice::Request> sentTo(const Panel &p, const QString &path) {
    QList<devservice::Request> out;
    for (const devservice::Request &r : p.fx.service->received())
        if (r.path == path && r.method != kGet) out.append(r);
    return out;
}

} // namespace

// Each level adds 16 pixels up to a limit of 64: depth 4 gives 4 × 16 = 64, and depth 5 would give
// 80 but stays at 64, so deep trees keep room for their texts.
void TestAdminPanel::departmentIndent_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("indent");
    QTest::newRow("depth 0") << "d-top" << 0;
    QTest::newRow("depth 1") << "d-a" << 16;
    QTest::newRow("depth 4") << "d-d" << 64;
    QTest::newRow("depth 5") << "d-e" << 64;
    QTest::newRow("orphan") << "d-o" << 0;
}

// The indentation is on the start side in both directions: the buttons under the texts move
// with it, the pencil stays at the end.
void TestAdminPanel::departmentIndent() {
    QFETCH(QString, id);
    QFETCH(int, indent);
    Panel p(departmentFixture);
    QVERIFY(p.settled());
    p.panel->showSection(AdminPanel::Section::Departments);
    const int at = p.panel->rows()->indexOf(QStringLiteral("department/") + id);
    QVERIFY(at >= 0);
    const AdminRow &row = p.panel->rows()->rows().at(at);
    // A made-up row, 600 wide at the origin, is enough, because the delegate works out the parts
    // from the rectangle, the direction and the node. Only the height has to come from the
    // delegate, as it differs between departments.
    const QRect rect(0, 0, 600, p.panel->delegate()->departmentHeight(row.node));
    const QRect ltr = p.panel->delegate()->partRect(rect, AdminRow::Department, Part::AddSubdepartment, Qt::LeftToRight, row.node);
    const QRect rtl = p.panel->delegate()->partRect(rect, AdminRow::Department, Part::AddSubdepartment, Qt::RightToLeft, row.node);
    const QRect top = p.panel->delegate()->partRect(rect, AdminRow::Department, Part::AddSubdepartment, Qt::LeftToRight, nodeOf(p, "d-top"));
    QCOMPARE(ltr.left() - top.left(), indent);
    // Mirror test: the gap at the right edge in right-to-left must equal the gap at the left edge
    // in left-to-right. QRect::right() is one less than left plus width, but it stands on both
    // sides of the subtraction, so the difference cancels.
    QCOMPARE(rect.right() - rtl.right(), ltr.left() - rect.left());
    QCOMPARE(p.panel->delegate()->partRect(rect, AdminRow::Department, Part::Edit, Qt::LeftToRight, row.node),
             p.panel->delegate()->partRect(rect, AdminRow::Department, Part::Edit, Qt::LeftToRight, nodeOf(p, "d-top")));
}

// Head lines only for the department's own heads; the orphan is a top department; each button
// is where its tooltip says and does what it says.
void TestAdminPanel::departmentRows() {
    Panel p(departmentFixture);
    QVERIFY(p.settled());
    QTest::mouseClick(p.child<QPushButton>("admin-section-departments"), Qt::LeftButton);
    QCOMPARE(p.panel->departmentHeads(QStringLiteral("d-a")), QStringList{QStringLiteral("Hana Head")});
    QCOMPARE(p.panel->departmentHeads(QStringLiteral("d-b")), QStringList{QStringLiteral("Badr Head")});
    QVERIFY(p.panel->departmentHeads(QStringLiteral("d-top")).isEmpty());   // heads of its branches are not its own
    // Alpha: its parent path and one head line; Top: neither; Gamma: the path only.
    const int base = p.panel->delegate()->departmentHeight(nodeOf(p, "d-top"));
    QCOMPARE(p.panel->delegate()->departmentHeight(nodeOf(p, "d-a")), base + 40);
    QCOMPARE(p.panel->delegate()->departmentHeight(nodeOf(p, "d-c")), base + 20);
    const DepartmentNode *orphan = nodeOf(p, "d-o");
    QVERIFY(orphan);
    // The parent's id is still in the record, but no such department was loaded. The node gets no
    // parent and depth 0, so it stays visible and editable instead of vanishing from the tree.
    QVERIFY(!orphan->parent);
    QCOMPARE(orphan->depth(), 0);

    const QString key = QStringLiteral("department/d-b");
    const int at = p.panel->rows()->indexOf(key);
    for (const auto &[part, tip] : {std::pair{Part::AddSubdepartment, "Add subdepartment"}, std::pair{Part::Delete, "Delete department"},
                                    std::pair{Part::Edit, "Edit department"}}) {
        const QRect rect = p.panel->partRect(key, part);
        QVERIFY(!rect.isEmpty());
        const QRect row = p.panel->list()->visualRect(p.panel->rows()->index(at));
        QVERIFY(row.contains(rect));
        // The node is passed along because a department's buttons move with its indentation and
        // its number of lines. With another node the same point could fall on a different part or
        // on none.
        QCOMPARE(p.panel->delegate()->partAt(row, AdminRow::Department, rect.center(), Qt::LeftToRight, nodeOf(p, "d-b")), part);
        QHelpEvent help(QEvent::ToolTip, rect.center(), p.panel->list()->viewport()->mapToGlobal(rect.center()));
        QStyleOptionViewItem option;
        option.rect = row;
        option.direction = Qt::LeftToRight;
        QVERIFY(p.panel->delegate()->helpEvent(&help, p.panel->list(), option, p.panel->rows()->index(at)));
        QCOMPARE(QToolTip::text(), QString::fromLatin1(tip));
    }

    // "Add subdepartment": that department chosen, the administrator may change it; saved, the panel reloads.
    p.press(key, Part::AddSubdepartment);
    ModalDialog *dialog = p.waitDialog(QStringLiteral("department-dialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Add subdepartment"));
    auto *parent = dialog->findChild<QComboBox *>(QStringLiteral("department-parent"));
    QCOMPARE(parent->currentText(), QStringLiteral("Top / Alpha / Beta"));
    // The blanks around the name are there to be removed: the body expected below holds "Quality"
    // without them.
    dialog->findChild<QLineEdit *>(QStringLiteral("department-name"))->setText(QStringLiteral("  Quality  "));
    p.fx.service->script(QStringLiteral("POST"), QStringLiteral("departments"), Answer::ok());
    const int before = p.gets(QStringLiteral("departments"));
    dialog->button(1)->click();
    QTRY_COMPARE(p.gets(QStringLiteral("departments")), before + 1);
    const QList<devservice::Request> posted = sentTo(p, QStringLiteral("departments"));
    QCOMPARE(posted.size(), 1);
    // Compared byte for byte, which works because QJsonObject keeps its keys sorted: name comes
    // before parent_id however the object was filled.
    QCOMPARE(posted[0].body, QByteArray(R"({"name":"Quality","parent_id":"d-b"})"));

    // A tap on the row edits it; cancelled, nothing reloads.
    QVERIFY(p.settled());
    // The rectangle is taken again after the reload. The click goes to the middle of the row, 20
    // pixels down, to hit the texts and none of the buttons.
    const QRect row = p.panel->list()->visualRect(p.panel->rows()->index(p.panel->rows()->indexOf(key)));
    QTest::mouseClick(p.panel->list()->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(row.width() / 2, 20));
    dialog = p.waitDialog(QStringLiteral("department-dialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit department"));
    dialog->button(0)->click();
    QTest::qWait(100);
    QCOMPARE(p.gets(QStringLiteral("departments")), before + 1);

    // The bin asks with the departments text and deletes departments/<id>.
    p.press(key, Part::Delete);
    dialog = p.waitDialog(QStringLiteral("admin-delete-dialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->textLabel()->text(), QStringLiteral("Move employees and remove subdepartments before deleting this department."));
    // departmentFixture scripts the lists without adding its departments to the service's own
    // data, so the answer to a change has to be scripted as well.
    p.fx.service->script(QStringLiteral("DELETE"), QStringLiteral("departments/d-b"), Answer::ok());
    dialog->button(1)->click();
    QTRY_COMPARE(sentTo(p, QStringLiteral("departments/d-b")).size(), 1);
}

// An orphan's dialog starts at "Main department"; saved unchanged, it sends parent_id null.
void TestAdminPanel::departmentEditOrphan() {
    Panel p(departmentFixture);
    QVERIFY(p.settled());
    p.panel->showSection(AdminPanel::Section::Departments);
    // Lets the event loop run after the section has changed, so the view can lay out its new rows
    // before press asks for their positions.
    QTest::qWait(50);
    p.press(QStringLiteral("department/d-o"), Part::Edit);
    ModalDialog *dialog = p.waitDialog(QStringLiteral("department-dialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("department-parent"))->currentText(), QStringLiteral("Main department"));
    p.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("departments/d-o"), Answer::ok());
    dialog->button(1)->click();
    QTRY_COMPARE(sentTo(p, QStringLiteral("departments/d-o")).size(), 1);
    // The unknown parent id is not sent back. Saving an orphan without touching anything makes it
    // a real top department.
    QCOMPARE(sentTo(p, QStringLiteral("departments/d-o"))[0].body, QByteArray(R"({"name":"Orphan","parent_id":null})"));
}

void TestAdminPanel::phoneAnswers_data() {
    QTest::addColumn<QJsonValue>("replaces");
    QTest::addColumn<bool>("approve");
    QTest::addColumn<int>("answer");   // -1: no question; 0: Cancel; 1: Replace
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("approve, replaces null") << QJsonValue() << true << -1 << "POST" << QByteArray("{}");
    QTest::newRow("approve, replaces missing") << QJsonValue(QJsonValue::Undefined) << true << -1 << "POST" << QByteArray("{}");
    // An empty method in the table means that no request may be sent. The other rows name the one
    // request expected.
    QTest::newRow("approve, replaces, cancelled") << QJsonValue("p-old") << true << 0 << "" << QByteArray();
    QTest::newRow("approve, replaces, confirmed") << QJsonValue("p-old") << true << 1 << "POST"
                                                   << QByteArray(R"({"replaces":"p-old"})");
    QTest::newRow("reject with replaces") << QJsonValue("p-old") << false << -1 << "DELETE" << QByteArray();
    QTest::newRow("reject") << QJsonValue() << false << -1 << "DELETE" << QByteArray();
}

// The question only when approving a replacement; the body {} or {"replaces"}; DELETE to
// reject; a reload after each answer sent; busy for the request's whole life.
void TestAdminPanel::phoneAnswers() {
    QFETCH(QJsonValue, replaces);
    QFETCH(bool, approve);
    QFETCH(int, answer);
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    const QString path = QStringLiteral("employees/u-karim/devices/p-9");
    Panel p([&](Panel &q) {
        q.fx.service->script(kGet, QStringLiteral("device-requests"), Answer::ok(QJsonArray{phoneRequestRecord(replaces)}), 50);
        // Both answers are scripted whichever way the row goes. If the panel used the wrong
        // method, the request would succeed and the comparison of the method below would report
        // it.
        q.fx.service->script(QStringLiteral("POST"), path, Answer::ok());
        q.fx.service->script(QStringLiteral("DELETE"), path, Answer::ok());
    });
    QVERIFY(p.settled());
    QTest::mouseClick(p.child<QPushButton>("admin-section-requests"), Qt::LeftButton);
    const QString key = p.keys().at(1);
    const int before = p.gets(QStringLiteral("device-requests"));
    p.press(key, approve ? Part::Approve : Part::Reject);
    if (answer >= 0) {
        ModalDialog *question = p.waitDialog(QStringLiteral("replace-phone-dialog"));
        QVERIFY(question);
        // The column's value doubles as the index of the button to click, which is why -1 has to
        // be kept away from this branch.
        question->button(answer)->click();
    } else {
        // A question would open a little after the click, so its absence counts only after a short
        // wait.
        QTest::qWait(50);
        QVERIFY(!openDialog(QStringLiteral("replace-phone-dialog")));
    }
    if (method.isEmpty()) {
        QTest::qWait(150);
        QVERIFY(sentTo(p, path).isEmpty());
        QCOMPARE(p.gets(QStringLiteral("device-requests")), before);
        QVERIFY(!p.panel->busy());
        return;
    }
    QTRY_COMPARE(p.gets(QStringLiteral("device-requests")), before + 1);
    QTRY_VERIFY(!p.panel->busy());
    const QList<devservice::Request> sent = sentTo(p, path);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].method, method);
    QCOMPARE(sent[0].body, body);
    QVERIFY(!p.panel->notice());
}

void TestAdminPanel::phoneAnswerFails_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("approve");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("exits");
    // With 404 and 409 the list on show is out of date, so the panel reloads and says so in its
    // own words. That text has to outlast the reload, although a successful load otherwise clears
    // the notice. With 500 the service's text is shown and nothing reloads; with 401 the panel
    // signs out without a text.
    const QString changed = QStringLiteral("This request changed. Review the updated list.");
    QTest::newRow("approve 404") << 404 << true << changed << 1 << 0;
    QTest::newRow("approve 409") << 409 << true << changed << 1 << 0;
    QTest::newRow("reject 404") << 404 << false << changed << 1 << 0;
    QTest::newRow("reject 409") << 409 << false << changed << 1 << 0;
    QTest::newRow("approve 500") << 500 << true << "Service trouble" << 0 << 0;
    QTest::newRow("reject 401") << 401 << false << "" << 0 << 1;
}

void TestAdminPanel::phoneAnswerFails() {
    QFETCH(int, status);
    QFETCH(bool, approve);
    QFETCH(QString, notice);
    QFETCH(int, reloads);
    QFETCH(int, exits);
    const QString path = QStringLiteral("employees/u-karim/devices/p-9");
    Panel p([&](Panel &q) {
        q.fx.service->script(kGet, QStringLiteral("device-requests"), Answer::ok(QJsonArray{phoneRequestRecord(QJsonValue())}), 50);
        q.fx.service->script(approve ? QStringLiteral("POST") : QStringLiteral("DELETE"), path,
                             Answer::fail(status, QStringLiteral("Service trouble")));
    });
    QVERIFY(p.settled());
    p.panel->showSection(AdminPanel::Section::Requests);
    const int before = p.gets(QStringLiteral("device-requests"));
    // The awaited task includes the reload that may follow the answer, so the checks below can
    // compare at once instead of polling.
    await(p.panel->respondToPhone(p.panel->requests().at(0), approve));
    QVERIFY(!p.panel->busy());
    QCOMPARE(p.exits, exits);
    QCOMPARE(p.panel->notice().value_or(QString()), notice);
    QCOMPARE(p.gets(QStringLiteral("device-requests")), before + reloads);
    QCOMPARE(p.countLine("admin-notice"), notice);   // the line shows exactly the notice, or nothing
}

// A second answer while one runs does nothing; the buttons are disabled meanwhile.
void TestAdminPanel::phoneAnswersNeverOverlap() {
    const QString path = QStringLiteral("employees/u-karim/devices/p-9");
    Panel p([&](Panel &q) {
        q.fx.service->script(kGet, QStringLiteral("device-requests"), Answer::ok(QJsonArray{phoneRequestRecord(QJsonValue())}), 50);
        Answer slow = Answer::ok();
        // The answer takes 400 ms, which leaves time for three more attempts while the first is
        // still running.
        slow.delayMs = 400;
        q.fx.service->script(QStringLiteral("POST"), path, slow);
    });
    QVERIFY(p.settled());
    QTest::mouseClick(p.child<QPushButton>("admin-section-requests"), Qt::LeftButton);
    const QString key = p.keys().at(1);
    p.press(key, Part::Approve);
    QTRY_VERIFY(p.panel->busy());
    p.press(key, Part::Reject);
    p.press(key, Part::Approve);
    // Called directly, past the disabled buttons: respondToPhone has to refuse by itself while the
    // panel is busy and must not rely on the buttons alone.
    await(p.panel->respondToPhone(p.panel->requests().at(0), false));
    QTRY_VERIFY(!p.panel->busy());
    // One request out of four attempts. The path is the same for approving and rejecting, so a
    // rejection that slipped through would be counted here too.
    QCOMPARE(sentTo(p, path).size(), 1);
}

// "Arrange" hands over the whole list of the section on show, not the rows a search leaves; a
// save pops with true and the panel reloads, going back reloads nothing.
void TestAdminPanel::arrangeHandsOverTheWholeList() {
    Panel p;
    QVERIFY(p.settled());
    QTest::mouseClick(p.child<QPushButton>("admin-section-departments"), Qt::LeftButton);
    p.panel->departmentSearch()->setText(QStringLiteral("engineering"));
    QTest::qWait(20);
    // Makes sure the search really hides some departments. Otherwise the comparison with the whole
    // list below would pass for the wrong reason.
    QVERIFY(p.names().size() < p.panel->departments().size());
    QTest::mouseClick(p.child<QPushButton>("admin-arrange"), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<DirectoryOrderScreen *>(p.navigator->current()));
    auto *screen = qobject_cast<DirectoryOrderScreen *>(p.navigator->current());
    QCOMPARE(screen->items(), p.panel->departments());
    // Departments are arranged one level at a time, so their screen has a box to choose the level.
    // The check further down shows that the one for employees has none.
    QVERIFY(screen->findChild<QComboBox *>(QStringLiteral("order-level")));
    int before = p.gets(QStringLiteral("departments"));
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("order-back")), Qt::LeftButton);
    QTRY_VERIFY(!qobject_cast<DirectoryOrderScreen *>(p.navigator->current()));
    QTest::qWait(100);
    QCOMPARE(p.gets(QStringLiteral("departments")), before);

    QTest::mouseClick(p.child<QPushButton>("admin-section-employees"), Qt::LeftButton);
    // The hardest case for the rule: the search leaves no employee on show, yet the screen must
    // still receive all of them.
    p.panel->employeeSearch()->setText(QStringLiteral("no such person"));
    QTest::mouseClick(p.child<QPushButton>("admin-arrange"), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<DirectoryOrderScreen *>(p.navigator->current()));
    screen = qobject_cast<DirectoryOrderScreen *>(p.navigator->current());
    QCOMPARE(screen->items(), p.panel->employees());
    QVERIFY(!screen->findChild<QComboBox *>(QStringLiteral("order-level")));
    before = p.gets(QStringLiteral("employees"));
    // Swaps the first two employees, so there is a changed order to save.
    screen->move(1, 0);
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("order-save")), Qt::LeftButton);
    QTRY_VERIFY(!qobject_cast<DirectoryOrderScreen *>(p.navigator->current()));
    QTRY_COMPARE(p.gets(QStringLiteral("employees")), before + 1);
    QCOMPARE(p.fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("employees/order")).size(), 1);
}

void TestAdminPanel::screenshots() {
    // The pictures go to the folder named by the environment variable, or to the temporary folder
    // if it is not set. They are for people to look at: the test compares nothing and fails only
    // if loading or saving does. Names carry the language, so the two rounds do not overwrite each
    // other.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        Panel p({}, std::chrono::seconds(60), arabic);
        QVERIFY(p.settled());
        // A search is entered so that the picture also shows the count line and the clear button,
        // which are hidden while the field is empty.
        p.panel->employeeSearch()->setText(QStringLiteral("a"));
        QTest::qWait(100);
        const QString suffix = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        QVERIFY(p.navigator->grab().save(QDir(dir).filePath(QStringLiteral("admin-panel-employees-") + suffix + QStringLiteral(".png"))));
        p.panel->showSection(AdminPanel::Section::Departments);
        QTest::qWait(100);
        QVERIFY(p.navigator->grab().save(QDir(dir).filePath(QStringLiteral("admin-panel-departments-") + suffix + QStringLiteral(".png"))));
        p.panel->showSection(AdminPanel::Section::Requests);
        QTest::qWait(100);
        QVERIFY(p.navigator->grab().save(QDir(dir).filePath(QStringLiteral("admin-panel-requests-") + suffix + QStringLiteral(".png"))));
    }
}

// Creates the application object and runs the class. The class has Q_OBJECT and lives in a .cpp,
// so moc's output for it has to be included after it, in the line that follows.
QTEST_MAIN(TestAdminPanel)
#include "tst_admin_panel.moc"
