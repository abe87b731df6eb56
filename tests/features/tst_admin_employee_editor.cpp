// The administration panel's employee editor, password reset and contact protection, opened
// over a window against the stand-in service on loopback: the checks before sending, the bodies
// on the wire, the choices that depend on each other, the policy that travels with the employee,
// and the answers (success, refusal, a 401).
#include "support/service_fixture.h"

#include "devservice/admin_employees.h"
#include "devservice/workspace.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/features/admin_employee_editor.h"
#include "zentaro/features/contact_policy_editor.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Object names by which the helpers find the two dialogs among the top-level windows.
const QString kEditor = QStringLiteral("employee-dialog");
const QString kReset = QStringLiteral("reset-dialog");
// Compared character by character, en dashes included. One text answers for a bad name, username
// or password alike, so the tests cannot tell from it which field was refused.
const QString kCheckText =
    QStringLiteral("Check the name, username (3–64 characters), and password (1–128 characters).");

// Hidden windows are skipped, so null means "not open" even if the closed dialog object has yet to
// be deleted.
QWidget *dialogNamed(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// A literal that does not parse gives an empty object without complaint, so a typing slip in a
// record shows up as missing fields in the editor.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Each of these is one code point but two UTF-16 units, so emoji(128).size() is 256. That makes a
// limit counted in characters distinguishable from one counted in QString units.
QString emoji(int count) {
    QString s;
    for (int i = 0; i < count; ++i) s += QStringLiteral("😀");
    return s;
}

// A signed-in administrator's window with the panel's lists, from which the dialogs open.
struct Panel {
    // Declared first because api takes its base address, and so destroyed last, after the window
    // and the running task that depend on it.
    testing::ServiceFixture fx;
    Api api{fx.base()};
    QWidget window;
    SessionRequest request;
    QList<QJsonObject> employees;
    QList<QJsonObject> departments;
    // Counts calls of the sign-out callback over the Panel's whole life. It is not cleared between
    // dialogs, so a second 401 in the same test makes it 2.
    int exits = 0;
    // Holds the coroutine of the dialog opened last. Opening another one replaces it, so wait for
    // the first to finish before calling edit() or reset() again.
    std::optional<QCoro::Task<void>> running;
    // Kept apart from saved because the password reset returns no value: done is the one end
    // signal both dialogs share.
    bool done = false;
    // Empty until an edit finishes, then true for a save and false for a cancel or a lost session.
    std::optional<bool> saved;

    // Logs in, then loads each list with one GET. The lists are a snapshot that later saves do not
    // refresh, and the password reset test relies on there being exactly one GET of the employees.
    Panel() {
        await(api.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
        request = api.sessionRequests();
        employees = json::objects(await(request(QStringLiteral("GET"), QStringLiteral("employees"), std::nullopt)).toArray());
        departments =
            json::objects(await(request(QStringLiteral("GET"), QStringLiteral("departments"), std::nullopt)).toArray());
        window.resize(1000, 800);
        window.show();
    }
    // Closes whatever a test left open, by design or after a failed check. Busy is cleared first,
    // since a saving dialog ignores attempts to close it. The wait protects the coroutines, which
    // write to this Panel; when nothing was opened, !running ends it at once.
    ~Panel() {
        for (const QString &name : {kEditor, kReset})
            if (auto *d = qobject_cast<platform::ModalDialog *>(dialogNamed(name))) {
                d->setBusy(false);
                d->reject();
            }
        (void)QTest::qWaitFor([this] { return done || !running; }, 5000);
    }

    // No record means a new employee. Both results are cleared before the start, so one Panel can
    // open several dialogs in turn without waitDone() seeing the previous end. QVERIFY leaves only
    // this helper, so a test continues after a failure here.
    void edit(std::optional<QJsonObject> employee, bool arabic = false) {
        done = false;
        saved.reset();
        running = runEdit(admin::editEmployee(&window, request, std::move(employee), employees, departments, arabic,
                                       [this] { ++exits; }));
        QVERIFY(QTest::qWaitFor([] { return dialogNamed(kEditor) != nullptr; }, 5000));
    }
    // Leaves saved as it was, because a reset reports its outcome through the dialog, the snack
    // bar and the exit count rather than a value.
    void reset(const QJsonObject &employee, bool arabic = false) {
        done = false;
        running = runReset(admin::resetPassword(&window, request, employee, arabic, [this] { ++exits; }));
        QVERIFY(QTest::qWaitFor([] { return dialogNamed(kReset) != nullptr; }, 5000));
    }
    // saved is written before done, so a test that has seen waitDone() succeed can read the
    // result. The coroutine uses this, so the Panel has to outlive it; the destructor's wait sees
    // to that.
    QCoro::Task<void> runEdit(QCoro::Task<bool> task) {
        saved = co_await std::move(task);
        done = true;
    }
    QCoro::Task<void> runReset(QCoro::Task<void> task) {
        co_await std::move(task);
        done = true;
    }
    // Returns once the coroutine has run to its end, which is later than the click or key press
    // that closes the dialog.
    bool waitDone() { return QTest::qWaitFor([this] { return done; }, 5000); }

    // Gives null both when the dialog is not open and when it has no such child. Tests use the
    // second case to show that a field is absent.
    template <typename T>
    T *in(const QString &dialog, const QString &name) const {
        QWidget *d = dialogNamed(dialog);
        return d ? d->findChild<T *>(name) : nullptr;
    }
    // For widgets whose object name changes with their value. Two matches give null just as none
    // does, so an ambiguous pattern fails the test instead of picking a widget at random.
    template <typename T>
    T *matching(const QString &dialog, const char *pattern) const {
        QWidget *d = dialogNamed(dialog);
        if (!d) return nullptr;
        const QList<T *> found = d->findChildren<T *>(QRegularExpression(QString::fromUtf8(pattern)));
        return found.size() == 1 ? found.first() : nullptr;
    }
    QLineEdit *field(const QString &name) const { return in<QLineEdit>(kEditor, name); }
    QComboBox *department() const { return in<QComboBox>(kEditor, QStringLiteral("employee-department")); }
    // The name ends in the current colour, such as staff-color-teal, so it is matched by its fixed
    // beginning.
    QComboBox *color() const { return matching<QComboBox>(kEditor, "^staff-color-"); }
    // The name is built from the department id and the value, such as scope-d-sales-department.
    // The ^ matters: without it the pattern would also match the group-scope- box, and two matches
    // give null.
    QComboBox *broadcast() const { return matching<QComboBox>(kEditor, "^scope-"); }
    QComboBox *group() const { return matching<QComboBox>(kEditor, "^group-scope-"); }
    QLabel *error() const { return in<QLabel>(kEditor, QStringLiteral("employee-error")); }
    QPushButton *save() const { return in<QPushButton>(kEditor, QStringLiteral("employee-save")); }
    ContactPolicyEditor *policy() const { return in<ContactPolicyEditor>(kEditor, QStringLiteral("contact-policy")); }

    // What a choice would do: the entry with this value is picked, as by the user.
    static void choose(QComboBox *box, const QString &value) {
        QVERIFY(box);
        // Looks the value up in the item data, not the shown text, so it works in either language.
        // A value that is not on offer fails here rather than selecting nothing.
        const int index = box->findData(value);
        QVERIFY2(index >= 0, qPrintable(value));
        box->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for picks by the user. Sending
        // it by hand also covers picking the entry that is already current, where the index does
        // not change at all.
        Q_EMIT box->activated(index);
    }
    static QStringList values(QComboBox *box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out.append(box->itemData(i).toString());
        return out;
    }

    QList<devservice::Request> sent(const QString &method, const QString &path) const {
        return fx.service->receivedFor(method, path);
    }
    // The raw bytes of the latest request, so callers can check key order too. No request gives an
    // empty array, which matches no expected body.
    QByteArray lastBody(const QString &method, const QString &path) const {
        const QList<devservice::Request> list = sent(method, path);
        return list.isEmpty() ? QByteArray() : list.last().body;
    }
    void clickSave() { QTest::mouseClick(save(), Qt::LeftButton); }
};

// Records as the panel holds them.
QJsonObject sara() { return object(R"({"id":"u-sara","name":"Sara Haddad","username":"sara","department_id":"d-eng"})"); }
// Like sara(), it has no role label, colour, permissions or contact policy, so the editor has to
// supply its own starting values.
QJsonObject lina() { return object(R"({"id":"u-lina","name":"Lina Farouk","username":"lina","department_id":"d-sales"})"); }

// The ids ticked in a policy section, in row order.
QStringList ticked(QListView *list) {
    // Reads the model and not the screen, so it also works while the section is closed and the
    // list hidden.
    QStringList out;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) out.append(index.data(Qt::UserRole).toString());
    }
    return out;
}

// data() without a role gives the display text, so these are the row titles as shown.
QStringList titles(QListView *list) {
    QStringList out;
    for (int row = 0; row < list->model()->rowCount(); ++row) out.append(list->model()->index(row, 0).data().toString());
    return out;
}

} // namespace

// Each test builds its own Panel, and with it a fresh service, so names saved or answers scripted
// in one test do not reach the next. A test opens a dialog, works its widgets, and then checks
// what the service received and how the coroutine ended.
class TestAdminEmployeeEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksBeforeSending_data();
    void checksBeforeSending();
    void bodyOfAnExistingEmployee_data();
    void bodyOfAnExistingEmployee();
    void newEmployeeIsSavedAndListed();
    void departmentChoiceTakesBackDepartmentPermissions();
    void departmentPermissionsNeedADepartment();
    void headPermissionTurnsTheColourTeal_data();
    void headPermissionTurnsTheColourTeal();
    void unlistedValuesAreKeptAndMarked();
    void roleLabelStopsAt60Characters();
    void policyToggle_data();
    void policyToggle();
    void policySwitchKeepsTheLists();
    void policyOffersPeopleAndDepartments();
    void policyTicksAreSaved();
    void policyByKeyboard();
    void refusedSaveKeepsTheValues();
    void savingLocksTheEditor();
    void sessionEndClosesTheEditor();
    void resetChecks_data();
    void resetChecks();
    void resetSendsThePasswordAsTyped();
    void resetFailures();
    void passwordsDoNotOutliveTheDialog();
    // Qt Test runs the slots in this order. This one comes last: it installs a theme and switches
    // the layout direction of the whole application, which the tests above therefore run without.
    void screenshots();
};

// The rows sit on both sides of each limit: 100 and 101 for the name, 2, 3, 64 and 65 for the
// username, 128 and 129 for the password.
void TestAdminEmployeeEditor::checksBeforeSending_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sent");

    const QString hundred(100, u'n');
    // 104 characters as typed, 100 once trimmed: the limit applies to the trimmed name.
    QTest::newRow("name of 100 after trimming") << "  " + hundred + "  " << "nora" << "pw" << true;
    QTest::newRow("name of 101") << hundred + u'n' << "nora" << "pw" << false;
    QTest::newRow("blank name") << "   " << "nora" << "pw" << false;
    QTest::newRow("username of 2") << "Nora" << "no" << "pw" << false;
    // Seven characters as typed and three once trimmed, so this just reaches the lower limit.
    QTest::newRow("username of 3 after trimming") << "Nora" << "  nor  " << "pw" << true;
    QTest::newRow("username of 64") << "Nora" << QString(64, u'u') << "pw" << true;
    QTest::newRow("username of 65") << "Nora" << QString(65, u'u') << "pw" << false;
    // Three characters, well within 1 to 128, yet refused: a password of nothing but blanks counts
    // as empty. The " pw " row below shows that blanks around other characters are accepted.
    QTest::newRow("password of blanks") << "Nora" << "nora" << "   " << false;
    QTest::newRow("empty password") << "Nora" << "nora" << "" << false;
    QTest::newRow("password with blanks around") << "Nora" << "nora" << " pw " << true;
    // The upper limit counts code points. By UTF-16 units this password would be twice too long.
    QTest::newRow("128 emoji (256 UTF-16 units)") << "Nora" << "nora" << emoji(128) << true;
    QTest::newRow("129 emoji") << "Nora" << "nora" << emoji(129) << false;
    QTest::newRow("129 letters") << "Nora" << "nora" << QString(129, u'p') << false;
}

void TestAdminEmployeeEditor::checksBeforeSending() {
    QFETCH(QString, name);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, sent);

    Panel p;
    p.edit(std::nullopt);
    p.field(QStringLiteral("employee-name"))->setText(name);
    p.field(QStringLiteral("employee-username"))->setText(username);
    QLineEdit *secret = p.field(QStringLiteral("employee-password"));
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    secret->setText(password);
    QCOMPARE(secret->text(), password);   // the field itself cuts nothing the check must see
    p.clickSave();
    // A refused form stays open and sends nothing, so there is no result to wait for. The test
    // returns here and the Panel's destructor closes the dialog.
    if (!sent) {
        QCOMPARE(p.error()->text(), kCheckText);
        QVERIFY(p.error()->isVisible());
        // Gives a request sent by mistake time to arrive before its absence is checked.
        QTest::qWait(50);
        QVERIFY(p.sent(QStringLiteral("POST"), QStringLiteral("employees")).isEmpty());
        QVERIFY(dialogNamed(kEditor));
        return;
    }
    QVERIFY(p.waitDone());
    QCOMPARE(p.saved, std::optional<bool>(true));
    const QJsonObject body = QJsonDocument::fromJson(p.lastBody(QStringLiteral("POST"), QStringLiteral("employees"))).object();
    // Name and username travel trimmed while the password is compared exactly as typed: trimming
    // it would leave the employee with another password than the one entered.
    QCOMPARE(body.value(QStringLiteral("name")).toString(), name.trimmed());
    QCOMPARE(body.value(QStringLiteral("username")).toString(), username.trimmed());
    QCOMPARE(body.value(QStringLiteral("password")).toString(), password);
}

// Each row pairs a record with the exact bytes expected on the wire. QJsonObject sorts its keys,
// so the order name, username, department_id and so on cannot come from serialising one: whoever
// changes how the body is written must keep this order.
void TestAdminEmployeeEditor::bodyOfAnExistingEmployee_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("title");   // typed into the role label
    QTest::addColumn<QByteArray>("body");

    // The record has none of these keys, but the body names them all, with "none" for the colour
    // and both permissions and an unprotected policy with two empty lists.
    QTest::newRow("missing colour, scopes and policy go back as none and a new policy")
        << QByteArray(R"({"id":"u-omar","name":"Omar Nasser","username":"omar","department_id":"d-eng"})") << ""
        << QByteArray(R"({"name":"Omar Nasser","username":"omar","department_id":"d-eng","title":"","color":"none",)"
                      R"("broadcast_scope":"none","contact_policy":{"protected":false,"people":[],"departments":[]},)"
                      R"("group_scope":"none"})");
    // The department goes back as JSON null and not as an empty string. The name and username were
    // stored with blanks around them and are trimmed on the way out although nobody touched the
    // fields.
    QTest::newRow("no department is null, the role label trimmed")
        << QByteArray(R"({"id":"u-omar","name":" Omar ","username":" omar ","department_id":null,"color":"gold",)"
                      R"("broadcast_scope":"company","group_scope":"company"})")
        << "  CEO  "
        << QByteArray(R"({"name":"Omar","username":"omar","department_id":null,"title":"CEO","color":"gold",)"
                      R"("broadcast_scope":"company","contact_policy":{"protected":false,"people":[],"departments":[]},)"
                      R"("group_scope":"company"})");
    // Neither u-gone nor d-gone is among the loaded lists, so no row could show them, yet both
    // survive the save. The extra key "since" is written after the three known ones.
    QTest::newRow("an extra policy key and unknown ids go back unchanged")
        << QByteArray(R"({"id":"u-sara","name":"Sara Haddad","username":"sara","department_id":"d-eng","title":"Lead",)"
                      R"("contact_policy":{"since":12,"departments":["d-gone"],"people":["u-gone","u-lina"],"protected":true}})")
        << "Lead"
        << QByteArray(R"({"name":"Sara Haddad","username":"sara","department_id":"d-eng","title":"Lead","color":"none",)"
                      R"("broadcast_scope":"none","contact_policy":{"protected":true,"people":["u-gone","u-lina"],)"
                      R"("departments":["d-gone"],"since":12},"group_scope":"none"})");
}

void TestAdminEmployeeEditor::bodyOfAnExistingEmployee() {
    QFETCH(QByteArray, record);
    QFETCH(QString, title);
    QFETCH(QByteArray, body);

    Panel p;
    const QJsonObject employee = QJsonDocument::fromJson(record).object();
    p.edit(employee);
    QCOMPARE(dialogNamed(kEditor)->findChild<QLabel *>(QStringLiteral("employee-dialog-title"))->text(),
             QStringLiteral("Edit employee"));
    // An existing employee has no password field, whatever is typed elsewhere.
    QVERIFY(!p.field(QStringLiteral("employee-password")));
    // Replaces the label from the record. In the last row the text equals the stored one, so there
    // the save changes nothing but the defaults filled in.
    p.field(QStringLiteral("employee-title"))->setText(title);
    p.clickSave();
    const QString path = QStringLiteral("employees/") + json::text(employee, "id");
    // Waiting for the request first gives a clear failure when nothing is sent; only then are its
    // bytes compared.
    QVERIFY(QTest::qWaitFor([&] { return !p.sent(QStringLiteral("PATCH"), path).isEmpty(); }, 5000));
    QCOMPARE(p.lastBody(QStringLiteral("PATCH"), path), body);
    QVERIFY(p.waitDone());
    QCOMPARE(p.saved, std::optional<bool>(true));
    QCOMPARE(p.exits, 0);
}

// Follows one new employee from the form over the wire to the service's list.
void TestAdminEmployeeEditor::newEmployeeIsSavedAndListed() {
    Panel p;
    p.edit(std::nullopt);
    QCOMPARE(dialogNamed(kEditor)->findChild<QLabel *>(QStringLiteral("employee-dialog-title"))->text(),
             QStringLiteral("Add employee"));
    p.field(QStringLiteral("employee-name"))->setText(QStringLiteral("Nora Aziz"));
    p.field(QStringLiteral("employee-username"))->setText(QStringLiteral("nora"));
    p.field(QStringLiteral("employee-password"))->setText(QStringLiteral("first pass"));
    // The department comes first because the "department" permission is offered only once one is
    // chosen.
    Panel::choose(p.department(), QStringLiteral("d-sales-north"));
    Panel::choose(p.broadcast(), QStringLiteral("department"));
    // The colour box was not touched: granting the head permission turned it from none to teal.
    QCOMPARE(p.color()->objectName(), QStringLiteral("staff-color-teal"));
    p.clickSave();
    QVERIFY(p.waitDone());
    QCOMPARE(p.saved, std::optional<bool>(true));
    QVERIFY(!dialogNamed(kEditor));
    // The password is the last key, and appears only when adding. Apart from it the body has the
    // same keys in the same order as an edit.
    QCOMPARE(p.lastBody(QStringLiteral("POST"), QStringLiteral("employees")),
             QByteArray(R"({"name":"Nora Aziz","username":"nora","department_id":"d-sales-north","title":"",)"
                        R"("color":"teal","broadcast_scope":"department","contact_policy":{"protected":false,"people":[],)"
                        R"("departments":[]},"group_scope":"none","password":"first pass"})"));
    // The panel's next load lists her.
    const QList<QJsonObject> listed =
        json::objects(await(p.request(QStringLiteral("GET"), QStringLiteral("employees"), std::nullopt)).toArray());
    // Found by username, since the service gives the new record its id and the test does not know
    // it.
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [](const QJsonObject &e) { return json::text(e, "username") == u"nora"; });
    QVERIFY(it != listed.end());
    // Only the id d-sales-north was sent; the path in the answer comes from the service.
    QCOMPARE(json::text(*it, "department_path"), QStringLiteral("Sales / North"));
    QCOMPARE(json::text(*it, "color"), QStringLiteral("teal"));
    // The password must not come back in the list that the panel loads.
    QVERIFY(!it->contains(QStringLiteral("password")));
}

void TestAdminEmployeeEditor::departmentChoiceTakesBackDepartmentPermissions() {
    Panel p;
    // Starts with both permissions tied to the department, and with a colour of its own so that
    // changes to it would show.
    p.edit(object(R"({"id":"u-lina","name":"Lina Farouk","username":"lina","department_id":"d-sales","color":"gold",)"
                  R"("broadcast_scope":"department","group_scope":"department"})"));
    QCOMPARE(p.broadcast()->objectName(), QStringLiteral("scope-d-sales-department"));
    QCOMPARE(p.group()->objectName(), QStringLiteral("group-scope-d-sales-department"));
    // The same department again.
    Panel::choose(p.department(), QStringLiteral("d-sales"));
    // Picking the department that is already set still drops both permissions to none. The rule
    // hangs on the act of choosing, not on the id being different, so an "unchanged" shortcut in
    // the editor would break this.
    QCOMPARE(p.broadcast()->objectName(), QStringLiteral("scope-d-sales-none"));
    QCOMPARE(p.group()->objectName(), QStringLiteral("group-scope-d-sales-none"));
    QCOMPARE(p.broadcast()->currentData().toString(), QStringLiteral("none"));
    // A company-wide permission survives a department choice.
    Panel::choose(p.broadcast(), QStringLiteral("company"));
    // Now the two boxes differ: broadcast is company-wide, group is bound to the department. The
    // next choice keeps the first, since it does not depend on a department, and takes back the
    // second.
    Panel::choose(p.group(), QStringLiteral("department"));
    Panel::choose(p.department(), QStringLiteral("d-eng"));
    QCOMPARE(p.broadcast()->objectName(), QStringLiteral("scope-d-eng-company"));
    QCOMPARE(p.group()->objectName(), QStringLiteral("group-scope-d-eng-none"));
    // Granting the group permission to someone who already has a colour leaves that colour alone.
    QCOMPARE(p.color()->objectName(), QStringLiteral("staff-color-gold"));
}

void TestAdminEmployeeEditor::departmentPermissionsNeedADepartment() {
    Panel p;
    p.edit(std::nullopt);
    QCOMPARE(p.department()->currentText(), QStringLiteral("No department"));
    QCOMPARE(Panel::values(p.broadcast()), (QStringList{"none", "company"}));
    QCOMPARE(Panel::values(p.group()), (QStringList{"none", "company"}));
    // With no department the id part of the name is empty, hence the two hyphens in a row.
    QCOMPARE(p.broadcast()->objectName(), QStringLiteral("scope--none"));
    // Departments are offered by path, in tree order, after "No department".
    QStringList shown;
    for (int i = 0; i < p.department()->count(); ++i) shown.append(p.department()->itemText(i));
    // Each branch follows its parent and carries the full path, so two branches with the same name
    // could still be told apart.
    QCOMPARE(shown, (QStringList{"No department", "Engineering", "Engineering / Mobile", "Sales", "Sales / North",
                                 "People & Culture"}));
    Panel::choose(p.department(), QStringLiteral("d-eng-mobile"));
    // The extra option is added at the end, which is why its text is read at index 2 below.
    QCOMPARE(Panel::values(p.broadcast()), (QStringList{"none", "company", "department"}));
    QCOMPARE(p.broadcast()->itemText(2), QStringLiteral("Head: department + branches"));
    QCOMPARE(Panel::values(p.group()), (QStringList{"none", "company", "department"}));
    Panel::choose(p.group(), QStringLiteral("department"));
    // Back to no department: the option goes, and so does the permission.
    Panel::choose(p.department(), QString());
    // The choice cannot stay on an option that has been removed, so the group permission must fall
    // back to none together with it.
    QCOMPARE(Panel::values(p.group()), (QStringList{"none", "company"}));
    QCOMPARE(p.group()->objectName(), QStringLiteral("group-scope--none"));
}

void TestAdminEmployeeEditor::headPermissionTurnsTheColourTeal_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("after");
    // Only "none" gives way to teal; the gold row shows that a colour somebody chose is not
    // overwritten.
    QTest::newRow("no colour turns teal") << "none" << "teal";
    QTest::newRow("a chosen colour stays") << "gold" << "gold";
}

void TestAdminEmployeeEditor::headPermissionTurnsTheColourTeal() {
    QFETCH(QString, start);
    QFETCH(QString, after);
    Panel p;
    p.edit(object(R"({"id":"u-omar","name":"Omar Nasser","username":"omar","department_id":"d-eng"})"));
    // In the first row "none" is picked explicitly, and still turns teal: the editor does not
    // distinguish a colour never set from one set to none.
    Panel::choose(p.color(), start);
    QCOMPARE(p.color()->objectName(), QStringLiteral("staff-color-") + start);
    Panel::choose(p.broadcast(), QStringLiteral("department"));
    QCOMPARE(p.color()->objectName(), QStringLiteral("staff-color-") + after);
    QCOMPARE(p.color()->currentData().toString(), after);
    // Every palette name is offered in its own colour, in the palette's order.
    QCOMPARE(Panel::values(p.color()), (QStringList{"none", "gold", "purple", "teal", "blue", "rose", "orange"}));
    // Index 1 because "none" comes first. The entry's text colour has to equal what staffColor
    // gives for the name, and the text what staffColorName gives.
    QCOMPARE(p.color()->itemData(1, Qt::ForegroundRole).value<QColor>(), *staffColor(QStringLiteral("gold")));
    QCOMPARE(p.color()->itemText(1), staffColorName(QStringLiteral("gold"), false));
}

void TestAdminEmployeeEditor::unlistedValuesAreKeptAndMarked() {
    Panel p;
    // The department is not among the loaded ones and silver is not in the palette. The label can
    // only come from the record's own department_path, since the lists have no name for d-closed.
    p.edit(object(R"({"id":"u-omar","name":"Omar Nasser","username":"omar","department_id":"d-closed",)"
                  R"("department_path":"Old / Closed","color":"silver","broadcast_scope":"department"})"));
    // The entry begins with the path but is longer, so something was added to mark it. The wording
    // of the mark is left open.
    QVERIFY(p.department()->currentText().startsWith(QStringLiteral("Old / Closed")));
    QVERIFY(p.department()->currentText() != QStringLiteral("Old / Closed"));   // marked
    QCOMPARE(p.color()->currentData().toString(), QStringLiteral("silver"));
    // Filling the form is not a choice of department, so the department permission is still there.
    // Compare the test where picking the same department takes it back.
    QCOMPARE(p.broadcast()->objectName(), QStringLiteral("scope-d-closed-department"));
    // Saved without touching a field: a box that fell back to its first entry for an unknown value
    // would overwrite the record here.
    p.clickSave();
    QVERIFY(QTest::qWaitFor([&] { return !p.sent(QStringLiteral("PATCH"), QStringLiteral("employees/u-omar")).isEmpty(); }, 5000));
    const QJsonObject body = QJsonDocument::fromJson(p.lastBody(QStringLiteral("PATCH"), QStringLiteral("employees/u-omar"))).object();
    QCOMPARE(body.value(QStringLiteral("department_id")).toString(), QStringLiteral("d-closed"));
    QCOMPARE(body.value(QStringLiteral("color")).toString(), QStringLiteral("silver"));
    QCOMPARE(body.value(QStringLiteral("broadcast_scope")).toString(), QStringLiteral("department"));
}

void TestAdminEmployeeEditor::roleLabelStopsAt60Characters() {
    Panel p;
    p.edit(sara());
    QLineEdit *title = p.field(QStringLiteral("employee-title"));
    // Typed key by key onto an empty label, so it is the 61st letter that must be refused.
    QTest::keyClicks(title, QString(61, u't'));
    QCOMPARE(title->text(), QString(60, u't'));
    // Counted in characters, not UTF-16 units: 60 emoji stay whole.
    title->setText(emoji(61));
    // 61 emoji are 122 UTF-16 units and 60 are 120. A plain limit of 60 units would have kept just
    // 30 of them.
    QCOMPARE(title->text(), emoji(60));
}

// Each row gives a policy, one tick or untick, and the whole policy that must come out, so side
// effects on the other list show as well.
void TestAdminEmployeeEditor::policyToggle_data() {
    QTest::addColumn<QByteArray>("policy");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("a tick adds the id") << QByteArray(R"({"protected":true,"people":[],"departments":["d-1"]})") << "people"
                                        << "u-1" << true
                                        << QByteArray(R"({"protected":true,"people":["u-1"],"departments":["d-1"]})");
    QTest::newRow("a tick twice adds once") << QByteArray(R"({"protected":true,"people":["u-1"],"departments":[]})")
                                            << "people" << "u-1" << true
                                            << QByteArray(R"({"protected":true,"people":["u-1"],"departments":[]})");
    // From d-1, d-2, d-1 the untick leaves d-2, d-1. A duplicate in the stored list therefore
    // stays ticked after one untick.
    QTest::newRow("untick removes the first occurrence only")
        << QByteArray(R"({"protected":true,"people":[],"departments":["d-1","d-2","d-1"]})") << "departments" << "d-1"
        << false << QByteArray(R"({"protected":true,"people":[],"departments":["d-2","d-1"]})");
    QTest::newRow("untick of an absent id changes nothing")
        << QByteArray(R"({"protected":true,"people":["u-2"],"departments":[]})") << "people" << "u-1" << false
        << QByteArray(R"({"protected":true,"people":["u-2"],"departments":[]})");
    // A new id goes to the end of the list, after the unknown u-gone, and ticking works even while
    // the policy is not protected.
    QTest::newRow("other keys and unknown ids stay")
        << QByteArray(R"({"protected":false,"people":["u-gone"],"departments":[],"note":{"a":1}})") << "people" << "u-1"
        << true << QByteArray(R"({"protected":false,"people":["u-gone","u-1"],"departments":[],"note":{"a":1}})");
}

void TestAdminEmployeeEditor::policyToggle() {
    QFETCH(QByteArray, policy);
    QFETCH(QString, key);
    QFETCH(QString, id);
    QFETCH(bool, on);
    QFETCH(QByteArray, expected);

    const QJsonObject before = QJsonDocument::fromJson(policy).object();
    std::optional<QJsonObject> handed;
    // Built with empty lists and without a window: toggle() works on the policy alone and needs no
    // row for the id. The new policy is handed to the callback rather than kept.
    ContactPolicyEditor editor(before, {}, {}, std::nullopt, false, [&](QJsonObject next) { handed = std::move(next); });
    editor.toggle(key, id, on);
    // The callback is expected even in the rows where the policy stays equal, such as a second
    // tick of the same id.
    QVERIFY(handed);
    // Comparing objects ignores key order, but the order inside the id lists still counts.
    QCOMPARE(*handed, QJsonDocument::fromJson(expected).object());
    QCOMPARE(editor.policy(), before);   // nothing changes in place
}

void TestAdminEmployeeEditor::policySwitchKeepsTheLists() {
    Panel p;
    p.edit(object(R"({"id":"u-omar","name":"Omar Nasser","username":"omar","department_id":"d-eng",)"
                  R"("contact_policy":{"protected":true,"people":["u-sara"],"departments":["d-sales"]}})"));
    ContactPolicyEditor *editor = p.policy();
    // Looked up by the base class, which has all the test needs, so the switch may be any kind of
    // button.
    auto *toggle = editor->findChild<QAbstractButton *>(QStringLiteral("policy-protected"));
    auto *people = editor->findChild<QListView *>(QStringLiteral("policy-people"));
    auto *departments = editor->findChild<QListView *>(QStringLiteral("policy-departments"));
    QVERIFY(toggle->isChecked());
    QVERIFY(editor->findChild<QLabel *>(QStringLiteral("policy-note"))->isVisible());
    // Both sections start closed.
    QVERIFY(!people->isVisible());
    QVERIFY(!departments->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!toggle->isChecked());
    QVERIFY(!editor->findChild<QLabel *>(QStringLiteral("policy-note"))->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(toggle->isChecked());
    // Turning protection off and on again must not clear the lists. They are read from the models
    // while both sections are still closed.
    QCOMPARE(ticked(people), QStringList{"u-sara"});
    QCOMPARE(ticked(departments), QStringList{"d-sales"});
    // Off again and saved: the lists travel with protected false.
    QTest::mouseClick(toggle, Qt::LeftButton);
    p.clickSave();
    QVERIFY(QTest::qWaitFor([&] { return !p.sent(QStringLiteral("PATCH"), QStringLiteral("employees/u-omar")).isEmpty(); }, 5000));
    const QJsonObject body = QJsonDocument::fromJson(p.lastBody(QStringLiteral("PATCH"), QStringLiteral("employees/u-omar"))).object();
    QCOMPARE(body.value(QStringLiteral("contact_policy")).toObject(),
             object(R"({"protected":false,"people":["u-sara"],"departments":["d-sales"]})"));
}

void TestAdminEmployeeEditor::policyOffersPeopleAndDepartments() {
    const QList<QJsonObject> employees{object(R"({"id":"u-1","name":"Amal"})"), object(R"({"id":"u-2","name":"Badr"})"),
                                       object(R"({"id":"u-3","name":"Camil"})")};
    // Branch is listed before its parent Top, so the expected row order can only come from
    // following parent_id and not from the order of the input.
    const QList<QJsonObject> departments{object(R"({"id":"d-b","name":"Branch","parent_id":"d-top"})"),
                                         object(R"({"id":"d-top","name":"Top","parent_id":null})"),
                                         object(R"({"id":"d-other","name":"Other","parent_id":null})")};
    struct Case {
        std::optional<QString> edited;
        QStringList people;
    };
    // An employee being edited is left out of their own list: editing u-2 leaves Amal and Camil.
    // With no one edited all three are offered.
    for (const Case &c : {Case{QStringLiteral("u-2"), {"Amal", "Camil"}}, Case{std::nullopt, {"Amal", "Badr", "Camil"}}}) {
        ContactPolicyEditor editor(object(R"({"protected":true,"people":["u-3"],"departments":["d-top"]})"), employees,
                                   departments, c.edited, false, [](QJsonObject) {});
        auto *people = editor.findChild<QListView *>(QStringLiteral("policy-people"));
        auto *branches = editor.findChild<QListView *>(QStringLiteral("policy-departments"));
        // The testers exercise the models' basic rules as soon as they are made and keep watching
        // afterwards. In QtTest mode a broken rule counts as a failure of this test.
        QAbstractItemModelTester peopleTester(people->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester branchTester(branches->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(titles(people), c.people);
        QCOMPARE(titles(branches), (QStringList{"Top", "Top / Branch", "Other"}));
        // Allowing a department ticks its own row, not its branches'.
        QCOMPARE(ticked(branches), QStringList{"d-top"});
        QCOMPARE(ticked(people), QStringList{"u-3"});
    }
    // Unprotected: only the switch.
    ContactPolicyEditor plain(object(R"({"people":[],"departments":[]})"), employees, departments, std::nullopt, false,
                              [](QJsonObject) {});
    // Shown first because a child of a hidden window is never visible, so the checks below would
    // pass without proving anything.
    plain.show();
    // The policy has no "protected" key at all, which must read as off.
    QVERIFY(!plain.findChild<QAbstractButton *>(QStringLiteral("policy-protected"))->isChecked());
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("policy-note"))->isVisible());
    QVERIFY(!plain.findChild<QToolButton *>(QStringLiteral("policy-people-section"))->isVisible());
}

void TestAdminEmployeeEditor::policyTicksAreSaved() {
    Panel p;
    p.edit(object(R"({"id":"u-omar","name":"Omar Nasser","username":"omar","department_id":"d-eng",)"
                  R"("contact_policy":{"protected":true,"people":[],"departments":[]}})"));
    ContactPolicyEditor *editor = p.policy();
    auto *section = editor->findChild<QToolButton *>(QStringLiteral("policy-departments-section"));
    auto *departments = editor->findChild<QListView *>(QStringLiteral("policy-departments"));
    // The section starts closed, and its rows need a visible, laid-out list before visualRect()
    // gives a place to click.
    QTest::mouseClick(section, Qt::LeftButton);
    QVERIFY(departments->isVisible());
    const QStringList rows = titles(departments);
    // Looked up by title, so the test does not depend on where Sales stands in the list.
    const int sales = int(rows.indexOf(QStringLiteral("Sales")));
    QVERIFY(sales >= 0);
    const QRect rect = departments->visualRect(departments->model()->index(sales, 0));
    // Twice on the row: ticked, then unticked; a third time ticks it again.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(departments->viewport(), Qt::LeftButton, {}, rect.center());
    // An odd number of clicks leaves the row ticked: on, off, on. A click that counted twice, for
    // instance on both box and row, would leave it unticked.
    QCOMPARE(ticked(departments), QStringList{"d-sales"});
    p.clickSave();
    QVERIFY(QTest::qWaitFor([&] { return !p.sent(QStringLiteral("PATCH"), QStringLiteral("employees/u-omar")).isEmpty(); }, 5000));
    // The request reaching the service is not yet the end. Waiting for the coroutine as well makes
    // sure the answer has come back before the stored record is read.
    QVERIFY(p.waitDone());
    // The service keeps the policy as sent.
    const std::optional<QJsonObject> kept = devservice::admin_employees::saved(*p.fx.service, QStringLiteral("u-omar"));
    QVERIFY(kept);
    QCOMPARE(kept->value(QStringLiteral("contact_policy")).toObject(),
             object(R"({"protected":true,"people":[],"departments":["d-sales"]})"));
}

// Tab walks down the editor: the switch, each header, the list it opened; Space ticks a row.
void TestAdminEmployeeEditor::policyByKeyboard() {
    Panel p;
    p.edit(object(R"({"id":"u-omar","name":"Omar Nasser","username":"omar","department_id":"d-eng",)"
                  R"("contact_policy":{"protected":false,"people":[],"departments":[]}})"));
    ContactPolicyEditor *editor = p.policy();
    // Keyboard focus needs an active window, and without it focusWidget() could stay null during
    // the whole walk.
    QApplication::setActiveWindow(editor->window());
    auto *toggle = editor->findChild<QAbstractButton *>(QStringLiteral("policy-protected"));
    auto *peopleSection = editor->findChild<QToolButton *>(QStringLiteral("policy-people-section"));
    auto *departmentsSection = editor->findChild<QToolButton *>(QStringLiteral("policy-departments-section"));
    auto *people = editor->findChild<QListView *>(QStringLiteral("policy-people"));
    auto *departments = editor->findChild<QListView *>(QStringLiteral("policy-departments"));
    // Asked anew at every step, so each key goes to the widget that really has the focus and not
    // to the one the test expects.
    const auto focused = [] { return QApplication::focusWidget(); };
    toggle->setFocus();
    // Retries for a while, since the window may become active only after some events have been
    // handled.
    QTRY_COMPARE(focused(), toggle);
    QTest::keyClick(focused(), Qt::Key_Space);
    // Space on the switch turned protection on, and only then do the section headers appear and
    // can take part in the Tab order.
    QVERIFY(peopleSection->isVisible());
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), peopleSection);
    QTest::keyClick(focused(), Qt::Key_Space);
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), people);
    // Tab has to leave the list for the next header. If the list used Tab to move between its
    // rows, the focus would be caught in it.
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), departmentsSection);
    QTest::keyClick(focused(), Qt::Key_Space);
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), departments);
    // Space acts on the current row, so one is set explicitly.
    departments->setCurrentIndex(departments->model()->index(0, 0));
    QTest::keyClick(focused(), Qt::Key_Space);
    // The expected id is read from the row itself, which keeps the test independent of which
    // department comes first.
    QCOMPARE(ticked(departments), QStringList{departments->model()->index(0, 0).data(Qt::UserRole).toString()});
}

void TestAdminEmployeeEditor::refusedSaveKeepsTheValues() {
    Panel p;
    p.edit(std::nullopt);
    p.field(QStringLiteral("employee-name"))->setText(QStringLiteral("Second Sara"));
    p.field(QStringLiteral("employee-username"))->setText(QStringLiteral("sara"));   // taken
    p.field(QStringLiteral("employee-password"))->setText(QStringLiteral("pw"));
    p.clickSave();
    // The answer comes from the service, so unlike the checks before sending, the error line
    // appears some time after the click.
    QVERIFY(QTest::qWaitFor([&] { return p.error()->isVisible(); }, 5000));
    QCOMPARE(p.error()->text(), QStringLiteral("This username is already taken."));
    QVERIFY(dialogNamed(kEditor));
    QCOMPARE(p.field(QStringLiteral("employee-name"))->text(), QStringLiteral("Second Sara"));
    // The password stays too: a refused username must not force the administrator to enter
    // everything again.
    QCOMPARE(p.field(QStringLiteral("employee-password"))->text(), QStringLiteral("pw"));
    QVERIFY(p.save()->isEnabled());
    QCOMPARE(p.save()->text(), QStringLiteral("Save"));
    // A network failure speaks too, and Save works again.
    p.fx.service->script(QStringLiteral("POST"), QStringLiteral("employees"), Answer{.drop = true});
    p.clickSave();
    // Save is enabled already before this click, so that alone proves nothing. Together with the
    // count of two requests it means the second attempt was sent and has ended.
    QVERIFY(QTest::qWaitFor([&] { return p.sent(QStringLiteral("POST"), QStringLiteral("employees")).size() == 2 && p.save()->isEnabled(); }, 5000));
    QVERIFY(!p.error()->text().isEmpty());
    // The third attempt uses the same open dialog; changing the username is all that is needed to
    // get through.
    p.field(QStringLiteral("employee-username"))->setText(QStringLiteral("sara2"));
    p.clickSave();
    QVERIFY(p.waitDone());
    QCOMPARE(p.saved, std::optional<bool>(true));
}

void TestAdminEmployeeEditor::savingLocksTheEditor() {
    Panel p;
    // The path is given as a pattern and answers the PATCH for u-sara. The 600 ms delay leaves
    // time to check the locked form before the answer arrives.
    p.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("employees/{id}"), Answer{.delayMs = 600});
    p.edit(sara());
    p.clickSave();
    QVERIFY(QTest::qWaitFor([&] { return !p.save()->isEnabled(); }, 2000));
    QCOMPARE(p.save()->text(), QStringLiteral("Saving…"));
    QVERIFY(!p.in<QPushButton>(kEditor, QStringLiteral("employee-cancel"))->isEnabled());
    QVERIFY(!p.field(QStringLiteral("employee-name"))->isEnabled());
    // Escape would normally close the dialog. While a save is under way it must not, since the
    // outcome would then be lost to the user.
    QTest::keyClick(dialogNamed(kEditor), Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(dialogNamed(kEditor));
    QVERIFY(p.waitDone());
    QCOMPARE(p.saved, std::optional<bool>(true));
    // Escape before any save closes with nothing saved.
    p.edit(sara());
    // The same Panel opens the editor again, now without a scripted delay, to show that Escape
    // works when nothing is being saved.
    QTest::keyClick(dialogNamed(kEditor), Qt::Key_Escape);
    QVERIFY(p.waitDone());
    // False and not empty: the coroutine ended and reported that nothing was saved.
    QCOMPARE(p.saved, std::optional<bool>(false));
}

void TestAdminEmployeeEditor::sessionEndClosesTheEditor() {
    Panel p;
    p.fx.service->script(QStringLiteral("POST"), QStringLiteral("employees"), Answer::fail(401, QStringLiteral("Session expired")));
    p.edit(std::nullopt);
    p.field(QStringLiteral("employee-name"))->setText(QStringLiteral("Nora"));
    p.field(QStringLiteral("employee-username"))->setText(QStringLiteral("nora"));
    p.field(QStringLiteral("employee-password"))->setText(QStringLiteral("pw"));
    p.clickSave();
    // Nobody closes the dialog here; the 401 alone must end it.
    QVERIFY(p.waitDone());
    QCOMPARE(p.saved, std::optional<bool>(false));
    QCOMPARE(p.exits, 1);
    QVERIFY(!dialogNamed(kEditor));
    // A request function of a token that is gone answers 401 itself.
    p.api.clear();
    // The request function was taken from the api before it was cleared, and is still the one
    // handed to the editor.
    p.edit(lina());
    p.clickSave();
    QVERIFY(p.waitDone());
    // The count runs on from the first half, so 2 means exactly one more sign-out.
    QCOMPARE(p.exits, 2);
    // The 401 was produced on this side: the service never saw the PATCH.
    QVERIFY(p.sent(QStringLiteral("PATCH"), QStringLiteral("employees/u-lina")).isEmpty());
}

void TestAdminEmployeeEditor::resetChecks_data() {
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("nextMessage");
    QTest::addColumn<bool>("confirmMessage");

    // Two empty fields do match, so only the first message shows. The two checks are independent,
    // and the last row breaks both at once.
    QTest::newRow("empty fields") << "" << "" << true << false;
    QTest::newRow("blanks only") << "   " << "   " << true << false;
    // The comparison is case-sensitive.
    QTest::newRow("a confirmation that differs") << "secret" << "Secret" << false << true;
    QTest::newRow("both wrong") << "" << "x" << true << true;
}

void TestAdminEmployeeEditor::resetChecks() {
    QFETCH(QString, next);
    QFETCH(QString, confirm);
    QFETCH(bool, nextMessage);
    QFETCH(bool, confirmMessage);

    Panel p;
    p.reset(sara());
    auto *save = p.in<QPushButton>(kReset, QStringLiteral("reset-save"));
    // Save is not greyed out for empty fields; the check happens on the click and explains itself
    // beside each field.
    QVERIFY(save->isEnabled());
    p.in<QLineEdit>(kReset, QStringLiteral("reset-new-password"))->setText(next);
    p.in<QLineEdit>(kReset, QStringLiteral("reset-confirm-password"))->setText(confirm);
    QTest::mouseClick(save, Qt::LeftButton);
    auto *first = p.in<QLabel>(kReset, QStringLiteral("reset-new-password-message"));
    auto *second = p.in<QLabel>(kReset, QStringLiteral("reset-confirm-password-message"));
    QCOMPARE(first->isVisible(), nextMessage);
    QCOMPARE(second->isVisible(), confirmMessage);
    if (nextMessage) QCOMPARE(first->text(), QStringLiteral("Use 1–128 characters"));
    if (confirmMessage) QCOMPARE(second->text(), QStringLiteral("Passwords do not match"));
    QTest::qWait(50);
    QVERIFY(p.sent(QStringLiteral("POST"), QStringLiteral("employees/u-sara/reset-password")).isEmpty());
    QVERIFY(dialogNamed(kReset));
}

void TestAdminEmployeeEditor::resetSendsThePasswordAsTyped() {
    Panel p;
    p.reset(sara());
    // Name and username both appear, so two people with the same name cannot be mixed up.
    QCOMPARE(p.in<QLabel>(kReset, QStringLiteral("reset-employee"))->text(), QStringLiteral("Sara Haddad · sara"));
    auto *next = p.in<QLineEdit>(kReset, QStringLiteral("reset-new-password"));
    auto *confirm = p.in<QLineEdit>(kReset, QStringLiteral("reset-confirm-password"));
    QCOMPARE(next->echoMode(), QLineEdit::Password);
    p.in<QCheckBox>(kReset, QStringLiteral("reset-show-password"))->click();
    QCOMPARE(next->echoMode(), QLineEdit::Normal);
    // One box governs both fields, so a typing slip can be compared side by side.
    QCOMPARE(confirm->echoMode(), QLineEdit::Normal);
    // The fields take 128 characters, counted in code points: 128 emoji whole (256 UTF-16
    // units), and no 129th.
    next->setText(emoji(129));
    QCOMPARE(next->text(), emoji(128));
    // One blank, 126 emoji and one blank make 128 code points, or 254 UTF-16 units: exactly at the
    // limit, with blanks at both ends that trimming would remove.
    next->setText(QStringLiteral(" ") + emoji(126) + QStringLiteral(" "));
    confirm->setText(next->text());
    QTest::mouseClick(p.in<QPushButton>(kReset, QStringLiteral("reset-save")), Qt::LeftButton);
    QVERIFY(p.waitDone());
    QVERIFY(!dialogNamed(kReset));
    QCOMPARE(p.lastBody(QStringLiteral("POST"), QStringLiteral("employees/u-sara/reset-password")),
             QByteArray("{\"new_password\":\" ") + emoji(126).toUtf8() + QByteArray(" \"}"));
    QCOMPARE(devservice::admin_employees::resetPassword(*p.fx.service, QStringLiteral("u-sara")),
             std::optional<QString>(QStringLiteral(" ") + emoji(126) + QStringLiteral(" ")));
    // The message belongs to the panel's window, since the dialog is gone by the time it is shown.
    platform::SnackBarHost *host = platform::SnackBarHost::of(&p.window);
    QVERIFY(QTest::qWaitFor([&] { return host->current() != nullptr; }, 2000));
    QCOMPARE(host->current()->text(), QStringLiteral("Password reset. Share it privately with the employee."));
    // The panel is not reloaded.
    QVERIFY(p.sent(QStringLiteral("GET"), QStringLiteral("employees")).size() == 1);
    QCOMPARE(p.exits, 0);
}

void TestAdminEmployeeEditor::resetFailures() {
    Panel p;
    const QString path = QStringLiteral("employees/u-sara/reset-password");
    // Two answers for the same path are used up in order: the first attempt gets the 500, the
    // second the 401.
    p.fx.service->script(QStringLiteral("POST"), path, Answer::fail(500, QStringLiteral("Reset is down")));
    p.fx.service->script(QStringLiteral("POST"), path, Answer::fail(401, QStringLiteral("Session expired")));
    p.reset(sara());
    p.in<QLineEdit>(kReset, QStringLiteral("reset-new-password"))->setText(QStringLiteral("pw"));
    p.in<QLineEdit>(kReset, QStringLiteral("reset-confirm-password"))->setText(QStringLiteral("pw"));
    auto *save = p.in<QPushButton>(kReset, QStringLiteral("reset-save"));
    QTest::mouseClick(save, Qt::LeftButton);
    auto *error = p.in<QLabel>(kReset, QStringLiteral("reset-error"));
    QVERIFY(QTest::qWaitFor([&] { return error->isVisible(); }, 5000));
    QCOMPARE(error->text(), QStringLiteral("Reset is down"));
    QVERIFY(save->isEnabled());
    // The fields keep their values after the failure, so the next click sends the same password
    // again without retyping.
    QCOMPARE(p.in<QLineEdit>(kReset, QStringLiteral("reset-new-password"))->text(), QStringLiteral("pw"));
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(p.waitDone());
    QVERIFY(!dialogNamed(kReset));
    // Only the 401 signs out; had the 500 done so as well, this would be 2.
    QCOMPARE(p.exits, 1);
    // The success message must not appear when the dialog closes because the session ended.
    QVERIFY(!platform::SnackBarHost::of(&p.window)->current());
}

void TestAdminEmployeeEditor::passwordsDoNotOutliveTheDialog() {
    Panel p;
    p.edit(std::nullopt);
    // QPointer turns null when the field is deleted, so it can be looked at after the dialog has
    // closed without touching freed memory.
    QPointer<QLineEdit> first = p.field(QStringLiteral("employee-password"));
    // Typed with key events because setText() clears the undo history. Only typed text could be
    // brought back by an undo, which is what the check below rules out.
    QTest::keyClicks(first, QStringLiteral("typed"));
    QTest::keyClick(dialogNamed(kEditor), Qt::Key_Escape);
    QVERIFY(p.waitDone());
    // Whether or not the field is deleted yet, nothing of the password remains in it.
    QVERIFY(!first || (first->text().isEmpty() && !first->isUndoAvailable()));
    p.reset(sara());
    QPointer<QLineEdit> next = p.in<QLineEdit>(kReset, QStringLiteral("reset-new-password"));
    QTest::keyClicks(next, QStringLiteral("typed"));
    QTest::keyClick(dialogNamed(kReset), Qt::Key_Escape);
    QVERIFY(p.waitDone());
    QVERIFY(!next || (next->text().isEmpty() && !next->isUndoAvailable()));
}

void TestAdminEmployeeEditor::screenshots() {
    AppTheme::install(false);
    // The pictures go to the folder named by the environment variable, or to the system's
    // temporary folder without it.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (bool arabic : {false, true}) {
        // Set before the Panel is built, so widgets created from here on start in the right
        // direction. The window gets its own setting as well.
        QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        const QString suffix = arabic ? QStringLiteral("_ar.png") : QStringLiteral("_en.png");
        Panel p;
        p.window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        p.edit(std::nullopt, arabic);
        p.field(QStringLiteral("employee-name"))->setText(arabic ? QStringLiteral("نورة عزيز") : QStringLiteral("Nora Aziz"));
        p.field(QStringLiteral("employee-username"))->setText(QStringLiteral("ab"));
        p.field(QStringLiteral("employee-password"))->setText(QStringLiteral("first pass"));
        Panel::choose(p.department(), QStringLiteral("d-sales-north"));
        Panel::choose(p.broadcast(), QStringLiteral("department"));
        p.clickSave();   // the username is too short: the error line shows
        QTest::qWait(50);
        QVERIFY(dialogNamed(kEditor)->grab().save(dir + QStringLiteral("/admin_employee_editor") + suffix));
        auto *toggle = p.policy()->findChild<QAbstractButton *>(QStringLiteral("policy-protected"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTest::mouseClick(p.policy()->findChild<QToolButton *>(QStringLiteral("policy-people-section")), Qt::LeftButton);
        QTest::mouseClick(p.policy()->findChild<QToolButton *>(QStringLiteral("policy-departments-section")), Qt::LeftButton);
        auto *departments = p.policy()->findChild<QListView *>(QStringLiteral("policy-departments"));
        // Clicks the third row so that the picture shows a ticked department beside unticked ones.
        QTest::mouseClick(departments->viewport(), Qt::LeftButton, {}, departments->visualRect(departments->model()->index(2, 0)).center());
        QTest::qWait(100);
        QVERIFY(p.policy()->grab().save(dir + QStringLiteral("/admin_contact_policy") + suffix));
        // The whole form, also what the dialog's height scrolls away.
        auto *scroll = dialogNamed(kEditor)->findChild<QScrollArea *>();
        // Grabs the scroll area's inner widget instead of the dialog, which gives the form at its
        // full height.
        QVERIFY(scroll->widget()->grab().save(dir + QStringLiteral("/admin_employee_editor_form") + suffix));
        QTest::keyClick(dialogNamed(kEditor), Qt::Key_Escape);
        QVERIFY(p.waitDone());

        p.reset(sara(), arabic);
        p.in<QLineEdit>(kReset, QStringLiteral("reset-new-password"))->setText(QStringLiteral("new pass"));
        // One letter short of the new password, so the mismatch message is in the picture and
        // nothing is sent. The dialog stays open until the Panel's destructor closes it.
        p.in<QLineEdit>(kReset, QStringLiteral("reset-confirm-password"))->setText(QStringLiteral("new pas"));
        QTest::mouseClick(p.in<QPushButton>(kReset, QStringLiteral("reset-save")), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(dialogNamed(kReset)->grab().save(dir + QStringLiteral("/admin_password_reset") + suffix));
    }
    // The Arabic pass comes second and leaves the application right-to-left, so the direction is
    // put back.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// Creates the application object and runs the slots. The moc include below it is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestAdminEmployeeEditor)
#include "tst_admin_employee_editor.moc"
