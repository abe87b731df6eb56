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
#include "zentaro/features/safety_page.h"

#include <QAbstractItemModelTester>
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

Q_DECLARE_METATYPE(QJsonValue)

namespace {

const QString kGet = QStringLiteral("GET");

QJsonObject person(const char *id, const char *name, const char *username, QJsonValue department = {},
                   QJsonValue path = QJsonValue::Undefined) {
    QJsonObject o{{"id", id}, {"name", QString::fromUtf8(name)}, {"username", username}, {"department_id", department}};
    if (!path.isUndefined()) o.insert(QStringLiteral("department_path"), path);
    return o;
}

QJsonObject department(const char *id, const char *name, QJsonValue parent = {}) {
    return QJsonObject{{"id", id}, {"name", QString::fromUtf8(name)}, {"parent_id", parent}};
}

ModalDialog *openDialog(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return qobject_cast<platform::ModalDialog *>(w);
    return nullptr;
}

struct Panel {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    int exits = 0;
    QWidget *root = new QWidget;
    std::unique_ptr<platform::Navigator> navigator;
    QPointer<AdminPanel> panel;
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit Panel(std::function<void(Panel &)> before = {}, std::chrono::milliseconds refresh = std::chrono::seconds(60),
                   bool arabic = false) {
        await(api.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
        if (before) before(*this);
        auto *layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new AdminPanel(api, arabic, [this] { ++exits; }, AdminPanelOptions{refresh}, root);
        layout->addWidget(panel);
        navigator = std::make_unique<platform::Navigator>(root);
        navigator->resize(900, 900);
        navigator->show();
        tester = std::make_unique<QAbstractItemModelTester>(panel->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ~Panel() {
        for (const char *name : {"admin-delete-dialog", "company-invite-dialog"})
            if (ModalDialog *d = openDialog(QLatin1StringView(name))) d->finish(std::nullopt);
        QTest::qWait(20);
    }
    bool settled() {
        return QTest::qWaitFor([this] { return panel && !panel->loadRunning() && !panel->loading(); }, 8000);
    }
    int gets(const QString &path) const { return int(fx.service->receivedFor(kGet, path).size()); }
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
    QStringList names() const {
        QStringList out;
        for (const AdminRow &r : panel->rows()->rows())
            out.append(r.kind == AdminRow::Department ? r.node->name : r.kind == AdminRow::Employee ? json::text(r.record, "name") : r.text);
        return out;
    }
    template <typename W>
    W *child(const char *name) const { return panel->findChild<W *>(QLatin1StringView(name)); }
    QString countLine(const char *box) const {
        auto *label = child<QLabel>(box);
        return label && label->isVisible() ? label->text() : QString();
    }
    void press(const QString &key, Part part) {
        const int at = panel->rows()->indexOf(key);
        QVERIFY(at >= 0);
        panel->list()->scrollTo(panel->rows()->index(at));
        const QRect rect = panel->partRect(key, part);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    ModalDialog *waitDialog(const QString &name) {
        if (!QTest::qWaitFor([&] { return openDialog(name) != nullptr; }, 5000)) return nullptr;
        return openDialog(name);
    }
};

} // namespace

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
    void screenshots();
};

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
    QTest::newRow("two words, runs of blanks, across fields") << "  mob   sar " << sara << true;
    QTest::newRow("inside words, any order") << "add ngin" << sara << true;
    QTest::newRow("no-break space separates terms") << QStringLiteral("mobile\u00A0haddad") << sara << true;
    QTest::newRow("one word missing") << "sara sales" << sara << false;
    QTest::newRow("no match across the join of two fields") << "addadsara" << sara << false;
    QTest::newRow("blank query matches") << "   " << sara << true;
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
    const QJsonArray departments{department("d-1", "Operations"), department("d-2", "Logistics", "d-1"),
                                 department("d-3", "Fleet", "d-2"), department("d-4", "Legal")};
    const QJsonArray employees{person("e-1", "Rami Aziz", "rami", "d-3"),
                               person("e-2", "Huda Nasser", "huda", "d-gone"),
                               person("e-3", "Ola Fares", "ola", "d-4", "Head office / Legal"),
                               person("e-4", "Fadi Logan", "fadi")};
    Panel p([&](Panel &q) {
        q.fx.service->script(kGet, QStringLiteral("employees"), Answer::ok(employees), 10);
        q.fx.service->script(kGet, QStringLiteral("departments"), Answer::ok(departments), 10);
    });
    QVERIFY(p.settled());
    auto *search = p.child<QLineEdit>("admin-employee-search");
    QVERIFY(search && search->isVisible());
    QCOMPARE(p.names(), (QStringList{"Rami Aziz", "Huda Nasser", "Ola Fares", "Fadi Logan"}));
    QCOMPARE(p.countLine("admin-employee-search-count"), QString());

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
    for (const auto &c : cases) {
        search->setText(QString::fromUtf8(c.query));
        QCOMPARE(p.names(), c.names);
        QCOMPARE(p.countLine("admin-employee-search-count"), QString::fromLatin1(c.count));
    }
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
    QCOMPARE(p.names(), (QStringList{"Operations", "Logistics", "Fleet", "Legal"}));
    departmentSearch->setText(QStringLiteral("operations"));
    QCOMPARE(p.names(), (QStringList{"Operations", "Logistics", "Fleet"}));
    QCOMPARE(p.countLine("admin-department-search-count"), QStringLiteral("3 of 4 results"));
    departmentSearch->setText(QStringLiteral("logistics fleet"));
    QCOMPARE(p.names(), (QStringList{"Fleet"}));
    QTest::mouseClick(p.child<QPushButton>("admin-section-employees"), Qt::LeftButton);
    QCOMPARE(search->text(), QStringLiteral("rami"));
    QCOMPARE(p.names(), (QStringList{"Rami Aziz"}));
}

void TestAdminPanel::controlsAndChips() {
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
    QVERIFY(employees > 5);
    QCOMPARE(p.child<QPushButton>("admin-section-employees")->text(), QStringLiteral("Employees (%1)").arg(employees));
    QCOMPARE(p.child<QPushButton>("admin-section-departments")->text(), QStringLiteral("Departments"));
    QCOMPARE(p.child<QPushButton>("admin-section-requests")->text(), QStringLiteral("Device requests"));

    // The controls in their order.
    QStringList order;
    for (QObject *o : p.child<QWidget>("admin-controls")->children())
        if (auto *w = qobject_cast<QWidget *>(o)) order.append(w->objectName());
    QCOMPARE(order, (QStringList{"admin-section-employees", "admin-section-departments", "admin-section-requests", "admin-add",
                                 "admin-arrange", "admin-company-code", "admin-security", "admin-menu"}));
    QCOMPARE(p.child<QToolButton>("admin-menu")->toolTip(), QStringLiteral("Reports and refresh"));
    QStringList entries;
    for (QAction *a : p.child<QToolButton>("admin-menu")->menu()->actions()) entries.append(a->text() + u'=' + a->data().toString());
    QCOMPARE(entries, (QStringList{"Company reports=reports", "Refresh=refresh"}));

    // "Refresh" loads again.
    const int before = p.gets(QStringLiteral("employees"));
    p.child<QToolButton>("admin-menu")->menu()->actions().at(1)->trigger();
    QTRY_COMPARE(p.gets(QStringLiteral("employees")), before + 1);
    QVERIFY(p.settled());

    // "Company reports" and "Admin security" push their pages.
    p.child<QToolButton>("admin-menu")->menu()->actions().at(0)->trigger();
    QTRY_VERIFY(qobject_cast<SafetyPage *>(p.navigator->current()) != nullptr);
    QVERIFY(qobject_cast<SafetyPage *>(p.navigator->current())->admin());
    p.navigator->pop();
    QTest::mouseClick(p.child<QPushButton>("admin-security"), Qt::LeftButton);
    QTRY_COMPARE(p.navigator->current()->metaObject()->className(), "zentaro::AdminMfa");
    p.navigator->pop();
}

void TestAdminPanel::requestsSection() {
    const QJsonObject request{{"id", "p-9"}, {"user_id", "u-karim"}, {"employee_name", "Karim Saleh"}, {"username", "karim"},
                              {"name", "Galaxy"}, {"created", 1766740000}, {"replaces", QJsonValue()}};
    Panel p([&](Panel &q) {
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
    Answer dropped = Answer::ok();
    dropped.drop = true;
    Panel p([&](Panel &q) { q.fx.service->script(kGet, QStringLiteral("departments"), dropped, 2); },
            std::chrono::milliseconds(700));
    QTRY_VERIFY_WITH_TIMEOUT(p.panel->notice().has_value(), 8000);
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
    QVERIFY(p.gets(QStringLiteral("employees")) >= 2);
}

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
    p.fx.service->script(kGet, path, Answer::ok(answer));
    await(p.panel->load());
    QCOMPARE(p.panel->notice().value_or(QString()), notice);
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
    auto first = p.panel->load();
    QVERIFY(p.panel->loadRunning());
    // A second call returns at once and sends nothing.
    bool returned = false;
    auto second = [&]() -> QCoro::Task<void> {
        co_await p.panel->load();
        returned = true;
    }();
    QVERIFY(returned);
    QTest::qWait(50);
    QCOMPARE(p.gets(QStringLiteral("employees")), before + 1);
    QVERIFY(p.settled());
    QCOMPARE(p.gets(QStringLiteral("employees")), before + 1);
    QCOMPARE(p.gets(QStringLiteral("device-requests")), 2);
}

void TestAdminPanel::ticksSkipAboveAndWhileBusy() {
    Panel p({}, std::chrono::milliseconds(150));
    QVERIFY(p.settled());
    QTRY_VERIFY(p.gets(QStringLiteral("employees")) >= 2);   // ticking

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
    QTRY_VERIFY(p.gets(QStringLiteral("employees")) > before);
}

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
        p.api.clear();
        await(p.panel->load());
    }
    QTRY_COMPARE(p.exits, 1);
    QVERIFY(!p.panel->notice());
}

// Both texts of the confirmation; cancelling sends nothing; confirming deletes the one id, as
// one path segment, and reloads.
void TestAdminPanel::deleteAsksFirst() {
    Panel p([](Panel &q) {
        devservice::Person odd;
        odd.id = QStringLiteral("u-a/b?c");
        odd.username = QStringLiteral("odd");
        odd.name = QStringLiteral("Odd Id");
        q.fx.service->people.append(odd);
    });
    QVERIFY(p.settled());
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
    QTest::qWait(100);
    QVERIFY(p.deletes().isEmpty());

    p.press(key, Part::Delete);
    dialog = p.waitDialog(QStringLiteral("admin-delete-dialog"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    QTest::qWait(100);
    QVERIFY(p.deletes().isEmpty());

    const int before = p.gets(QStringLiteral("employees"));
    p.press(key, Part::Delete);
    p.waitDialog(QStringLiteral("admin-delete-dialog"))->button(1)->click();
    QTRY_COMPARE(p.gets(QStringLiteral("employees")), before + 1);
    const QList<devservice::Request> sent = p.deletes();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].path, QStringLiteral("employees/u-a%2Fb%3Fc"));
    QVERIFY(p.settled());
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
    Panel p;
    QVERIFY(p.settled());
    QSignalSpy changed(p.panel->rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(p.panel->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(p.panel->rows(), &QAbstractItemModel::rowsInserted);
    await(p.panel->load());
    QCOMPARE(changed.size() + reset.size() + inserted.size(), 0);

    QJsonArray employees;
    for (const QJsonObject &e : p.panel->employees()) employees.append(e);
    QJsonObject third = employees.at(2).toObject();
    third.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
    employees.replace(2, third);
    p.fx.service->script(kGet, QStringLiteral("employees"), Answer::ok(employees));
    await(p.panel->load());
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 2);

    // One employee fewer: that one row leaves, the others keep their keys.
    const QStringList keys = p.keys();
    QSignalSpy removed(p.panel->rows(), &QAbstractItemModel::rowsRemoved);
    employees.removeAt(1);
    p.fx.service->script(kGet, QStringLiteral("employees"), Answer::ok(employees));
    await(p.panel->load());
    QCOMPARE(reset.size(), 0);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QStringList expected = keys;
    expected.removeAt(1);
    QCOMPARE(p.keys(), expected);
}

void TestAdminPanel::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        Panel p({}, std::chrono::seconds(60), arabic);
        QVERIFY(p.settled());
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

QTEST_MAIN(TestAdminPanel)
#include "tst_admin_panel.moc"
