// The devices page in both faces against the stand-in service on loopback: the failure texts
// and the sign-out of run, the own view's rows with and without the right to manage, the
// administrator's approve, reject and revoke with their questions, and deviceTime.
#include "support/service_fixture.h"

#include "devservice/devices.h"
#include "devservice/signin.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/devices.h"
#include "zentaro/features/page_rows.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <limits>

using namespace zentaro;
using devservice::Answer;
using testing::await;

// The deviceTimes table has a QJsonValue column, and QTest::addColumn and QFETCH carry column
// values by their meta type.
Q_DECLARE_METATYPE(QJsonValue)

namespace {

const QString kGet = QStringLiteral("GET");

// Searches the application's top-level windows, since the tests hold no pointer to a dialog that
// the page opens itself. Hidden windows are passed over, so a dialog that has closed but is not
// yet deleted does not count as open. Null means none is showing; waitDialog polls on that.
QWidget *dialogNamed(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// One signed-in window on the devices page with a service of its own. The order of the members
// matters: they are built from the top down and destroyed in reverse, so api can take its address
// from fx, the model tester goes before the navigator that was given the page, and the service
// outlives them all.
struct Page {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    // Counts the calls of the page's sign-out callback, so that a test can tell none from one and
    // one from a repeated call.
    int exits = 0;
    // Turns null if the page is deleted, which settle and the destructor check before they touch
    // it.
    QPointer<DevicesPage> page;
    std::unique_ptr<platform::Navigator> navigator;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // user "admin" opens the administrator's view of employee.
    explicit Page(const QString &user, const QString &employee = {}, bool arabic = false,
                  std::function<void(Page &)> before = {}) {
        // Signing in comes before the hook, so answers scripted in the hook meet the page's
        // requests and not the login.
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
        // The page does not exist yet here, so scripted answers and changed timings are in place
        // for its very first fetch.
        if (before) before(*this);
        // An empty employee id chooses the user's own view. Otherwise the name is looked up on the
        // service, and it becomes the first row that administratorRows checks.
        if (employee.isEmpty())
            page = new MyDevices(api, arabic, [this] { ++exits; });
        else
            page = new EmployeeDevices(api, arabic, employee, nameOf(employee), [this] { ++exits; });
        // The page has to be shown at a real size: press clicks inside row rectangles, and error()
        // goes by the visibility of a label.
        navigator = std::make_unique<platform::Navigator>(page.data());
        navigator->resize(760, 860);
        navigator->show();
        // Attached before the first answer is waited for, so the rows that arrive with it are
        // checked as well. In QtTest mode a broken model rule fails the running test.
        tester = std::make_unique<QAbstractItemModelTester>(page->list()->rowModel(),
                                                             QAbstractItemModelTester::FailureReportingMode::QtTest);
        settle();
    }
    // A check that fails in the middle of a test returns with its dialog still open. Escape
    // answers such a dialog, then the request under way gets up to 5 s to end, and the last 20 ms
    // let pending events run before the members are destroyed.
    ~Page() {
        for (const char *name : {"devices-dialog", "replace-phone-dialog"})
            if (QWidget *d = dialogNamed(QLatin1StringView(name))) QTest::keyClick(d, Qt::Key_Escape);
        if (page) (void)QTest::qWaitFor([this] { return !page->busy(); }, 5000);
        QTest::qWait(20);
    }
    // An unknown id gives an empty string, so a mistyped id in a test shows up as a nameless
    // heading row.
    QString nameOf(const QString &id) const {
        for (const devservice::Person &p : fx.service->people)
            if (p.id == id) return p.name;
        return {};
    }
    // Waits until the page is alive and idle. A failed QVERIFY leaves only this function, so the
    // caller goes on with the failure recorded. An idle page satisfies it at once: after a click,
    // wait first for busy or for the request, or this can return before the work has begun.
    void settle() { QVERIFY(QTest::qWaitFor([this] { return page && !page->busy(); }, 8000)); }
    // Keys come in model order, so comparing them checks the sequence of the rows as well as their
    // presence.
    QStringList keys() const {
        QStringList out;
        for (const PageRow &r : page->list()->rowModel()->rows()) out.append(r.key);
        return out;
    }
    const PageRow *row(const QString &key) const { return page->list()->rowModel()->row(key); }
    // An unknown key gives an empty list, so index into the result only once the row is known to
    // be there.
    QStringList lines(const QString &key) const {
        QStringList out;
        if (const PageRow *r = row(key))
            for (const PageRow::Line &l : r->lines) out.append(l.text);
        return out;
    }
    // An action of 0 or more clicks that button of the row, counted from 0; a negative one clicks
    // the row itself, as for "devices-sign-out-all". Scrolling comes first because the click goes
    // to a point of the viewport, and a row outside it could not be hit.
    void press(const QString &key, int action = 0) {
        page->list()->scrollTo(page->list()->rowModel()->index(page->list()->rowModel()->indexOf(key)));
        const QRect rect = action < 0 ? page->list()->rowRect(key) : page->list()->actionRect(key, action);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Polls for up to 5 s, as the dialog need not be up when the click returns. Null means that it
    // never appeared.
    QWidget *waitDialog(const QString &name) {
        if (!QTest::qWaitFor([&] { return dialogNamed(name) != nullptr; }, 5000)) return nullptr;
        return dialogNamed(name);
    }
    // A hidden label counts as no error, whatever text it may still hold.
    QString error() const {
        auto *label = page->findChild<QLabel *>(QStringLiteral("devices-error"));
        return label->isVisible() ? label->text() : QString();
    }
    // Reads the service's own log, so it shows what really went out. Login and logout are left
    // out, which lets tests count only the page's traffic: one GET after opening, two after a
    // change and its refresh.
    QList<devservice::Request> sent(const QString &method) const {
        QList<devservice::Request> out;
        for (const devservice::Request &r : fx.service->received())
            if (r.method == method && r.path != u"login" && r.path != u"logout") out.append(r);
        return out;
    }
};

} // namespace

// QtTest runs the private slots in the order declared here and feeds each one from the slot of the
// same name ending in _data, if there is one. Tests that need a service build their own Page, so a
// sign-out or an approval in one is not seen by the next. The screenshots change the layout
// direction of the whole application and therefore suit the last place.
class TestDevices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runAnswers_data();
    void runAnswers();
    void ownView_data();
    void ownView();
    void signOutOneAndAll();
    void approve_data();
    void approve();
    void revokeAndRejectAskApart();
    void administratorRows();
    void deviceTimes_data();
    void deviceTimes();
    void replacementQuestionFollowsItsOwnLanguage();
    void screenshots();
};

void TestDevices::runAnswers_data() {
    QTest::addColumn<int>("status");   // 0: the connection drops; -1: no answer in time
    QTest::addColumn<QString>("text");  // empty: signed out with no text
    QTest::newRow("401 signs out") << 401 << "";
    QTest::newRow("409") << 409 << "The approved phone changed. Refresh before approving this request.";
    QTest::newRow("403") << 403 << "Use your approved phone to manage computer sessions.";
    QTest::newRow("500") << 500 << "Could not complete the request. Refresh and try again.";
    QTest::newRow("network error") << 0 << "Could not complete the request. Refresh and try again.";
    QTest::newRow("time-out") << -1 << "Could not complete the request. Refresh and try again.";
}

void TestDevices::runAnswers() {
    QFETCH(int, status);
    QFETCH(QString, text);
    Page p(QStringLiteral("sara"), {}, false, [status](Page &q) {
        // The service says "No" in these failures, so the expected texts can only be the page's
        // own wording for the status. For 0 and -1 the 500 is a mere filler: the one drops the
        // connection, the other replaces the whole answer below.
        Answer answer = Answer::fail(status > 0 ? status : 500, QStringLiteral("No"));
        answer.drop = status == 0;
        if (status < 0) {
            // The late answer is a good one, so only the time-out can bring up the error text: it
            // is held back for 3000 ms while the client waits 300 ms for the head.
            answer = Answer::ok(QJsonObject{});
            answer.delayMs = 3000;
            ApiTimings timings;
            timings.answerHead = std::chrono::milliseconds(300);
            q.api.setTimingsForTesting(timings);
        }
        // The network layer sends a GET once more when its connection drops.
        q.fx.service->script(kGet, QStringLiteral("me/devices"), answer, status == 0 ? 2 : 1);
    });
    QCOMPARE(p.error(), text);
    // The two outcomes exclude each other: 401 gives an empty text and one exit, 409 gives its
    // text and no exit.
    QCOMPARE(p.exits, text.isEmpty() ? 1 : 0);
    // A failed first fetch shows no rows; "Refresh" tries again and clears the text.
    QVERIFY(p.keys().isEmpty());
    if (text.isEmpty()) return;
    // The time-out row cut the wait to 300 ms. The defaults return so that the retry is not judged
    // by that short limit.
    p.api.setTimingsForTesting(ApiTimings{});
    // The script was set for one use, or two when the connection drops, so this fetch gets the
    // service's regular answer.
    QTest::mouseClick(p.page->findChild<QToolButton *>(QStringLiteral("devices-refresh")), Qt::LeftButton);
    // The click must start the fetch at once; otherwise settle would find an idle page and prove
    // nothing.
    QVERIFY(p.page->busy());
    p.settle();
    QCOMPARE(p.error(), QString());
    QVERIFY(p.keys().contains(QStringLiteral("devices-primary-heading")));
}

void TestDevices::ownView_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QStringList>("keys");
    const QJsonObject phone{{"id", "p1"}, {"name", "Phone"}, {"state", "approved"}, {"approved_at", 1766740000}};
    // Carries the phone's id and "primary", so it is the phone's own session. The tables below
    // expect no "session-p1" row for it.
    const QJsonObject primary{{"id", "p1"}, {"name", "Phone"}, {"primary", true}, {"current", 0}};
    // "current" is the number 1 here and not a JSON true, yet the row must still read "This
    // device".
    const QJsonObject here{{"id", "c1"}, {"name", "Desk"}, {"platform", "windows"}, {"current", 1}, {"last_seen", 1766740000}};
    // Without "last_seen", to bring out the dash in place of a time.
    const QJsonObject there{{"id", "c2"}, {"name", "Laptop"}, {"platform", "windows"}, {"current", 0}};
    QTest::newRow("managing, phone and computers")
        << QJsonObject{{"primary_phone", phone}, {"sessions", QJsonArray{primary, here, there}}, {"can_manage", true}}
        << QStringList{"devices-primary-heading", "phone-p1", "devices-computers-heading", "session-c1", "session-c2",
                       "devices-sign-out-all"};
    // The only session is the phone's own, so the computers section counts as empty although
    // "sessions" is not.
    QTest::newRow("managing without computers: no sign-out-all")
        << QJsonObject{{"primary_phone", phone}, {"sessions", QJsonArray{primary}}, {"can_manage", true}}
        << QStringList{"devices-primary-heading", "phone-p1", "devices-computers-heading", "devices-no-computers"};
    QTest::newRow("not managing: the note and no buttons")
        << QJsonObject{{"primary_phone", phone}, {"sessions", QJsonArray{here}}, {"can_manage", false}}
        << QStringList{"devices-primary-heading", "phone-p1", "devices-manage-note", "devices-computers-heading",
                       "session-c1"};
    // The right to manage needs a real JSON true; the string "true" brings the note and no
    // buttons. A null phone gives the same row as an absent one does in the next case.
    QTest::newRow("can_manage not exactly true counts as false")
        << QJsonObject{{"primary_phone", QJsonValue::Null}, {"sessions", QJsonArray{there}}, {"can_manage", "true"}}
        << QStringList{"devices-primary-heading", "devices-no-phone", "devices-manage-note", "devices-computers-heading",
                       "session-c2"};
    QTest::newRow("nothing at all, sessions absent")
        << QJsonObject{}
        << QStringList{"devices-primary-heading", "devices-no-phone", "devices-manage-note", "devices-computers-heading",
                       "devices-no-computers"};
}

// The scripted answer alone decides the rows; the user matters only for the login.
void TestDevices::ownView() {
    QFETCH(QJsonObject, answer);
    QFETCH(QStringList, keys);
    Page p(QStringLiteral("sara"), {}, false,
           [answer](Page &q) { q.fx.service->script(kGet, QStringLiteral("me/devices"), Answer::ok(answer)); });
    QCOMPARE(p.keys(), keys);
    // Reads the right as strictly as the page must: for the string "true" this is false, and the
    // session rows are then expected to have no buttons.
    const bool manages = json::isTrue(answer, "can_manage");
    for (const QString &key : keys)
        if (key.startsWith(u"session-")) QCOMPARE(p.row(key)->actions.isEmpty(), !manages);
    // Both session objects are the same in all rows of the table, so their lines can be checked
    // wherever the key occurs. The expected time goes through deviceTime, which keeps the test
    // independent of the machine's time zone.
    if (keys.contains(QStringLiteral("session-c1"))) {
        const QStringList lines = p.lines(QStringLiteral("session-c1"));
        QCOMPARE(lines[0], QStringLiteral("Desk · This device"));
        QCOMPARE(lines[1], QStringLiteral("windows"));
        QCOMPARE(lines[2], QStringLiteral("Last activity: ") + deviceTime(1766740000, false));
    }
    if (keys.contains(QStringLiteral("session-c2"))) QCOMPARE(p.lines(QStringLiteral("session-c2"))[2], QStringLiteral("Last activity: —"));
    if (keys.contains(QStringLiteral("phone-p1"))) {
        QCOMPARE(p.lines(QStringLiteral("phone-p1")),
                 (QStringList{QStringLiteral("Phone"), QStringLiteral("Approved · ") + deviceTime(1766740000, false)}));
        // The mark is compared as an optional, so a phone row without a mark fails here as well as
        // one with another glyph.
        QCOMPARE(p.row(QStringLiteral("phone-p1"))->mark, std::optional<Glyph>(Glyph::Verified));
    }
}

void TestDevices::signOutOneAndAll() {
    // lina may manage computers from the desktop in the stand-in service.
    Page p(QStringLiteral("lina"));
    // The starting count: the 2 expected after the sign-out then means exactly one new fetch.
    QCOMPARE(p.sent(kGet).size(), 1);
    p.press(QStringLiteral("session-c-lina-home"));
    QWidget *dialog = p.waitDialog(QStringLiteral("devices-dialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Sign out remotely?"));
    auto *text = dialog->findChild<QLabel *>(QStringLiteral("devices-dialog-text"));
    // The question contains the device's name. As plain text, markup in a name is shown as typed
    // and not interpreted.
    QCOMPARE(text->textFormat(), Qt::PlainText);
    QCOMPARE(text->text(), QStringLiteral("Sign out Home laptop? If disconnected, it returns to sign-in when it reconnects."));
    // Cancel sends nothing.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("devices-cancel")), Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so a request sent by mistake gets
    // 50 ms to reach the log.
    QTest::qWait(50);
    QCOMPARE(p.sent(QStringLiteral("DELETE")).size(), 0);

    p.press(QStringLiteral("session-c-lina-home"));
    dialog = p.waitDialog(QStringLiteral("devices-dialog"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("devices-confirm")), Qt::LeftButton);
    // The request may start a little after the click on the confirm button. Without this wait
    // settle could see the page still idle, and the checks below would run too early.
    QVERIFY(QTest::qWaitFor([&] { return p.page->busy(); }, 5000));
    p.settle();
    // The id in the path is the row's key without "session-". Signing out all computers further
    // down uses the same path with no id.
    QCOMPARE(p.sent(QStringLiteral("DELETE")).last().path, QStringLiteral("me/devices/c-lina-home"));
    QCOMPARE(p.sent(kGet).size(), 2);
    QVERIFY(!p.keys().contains(QStringLiteral("session-c-lina-home")));

    // This row is itself the button, hence the -1.
    p.press(QStringLiteral("devices-sign-out-all"), -1);
    dialog = p.waitDialog(QStringLiteral("devices-dialog"));
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("devices-dialog-text"))->text().startsWith(QStringLiteral("Sign out all computers?")));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("devices-confirm")), Qt::LeftButton);
    // The desktop's own session went too: the next fetch answers 401 and the page signs out.
    QVERIFY(QTest::qWaitFor([&] { return p.exits == 1; }, 5000));
    QCOMPARE(p.sent(QStringLiteral("DELETE")).last().path, QStringLiteral("me/devices"));
    // Being signed out is not shown as a failure: the exit is the whole reaction.
    QCOMPARE(p.error(), QString());
}

void TestDevices::approve_data() {
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("press");    // "" (no dialog expected), "confirm", "cancel", "escape"
    QTest::addColumn<QString>("body");     // empty: nothing sent
    // "{}" is a body that must be sent, while an empty column means that no request may go out.
    // The two must not be confused when rows are added.
    QTest::newRow("no approved phone: no dialog, {}") << "u-karim" << "" << "{}";
    QTest::newRow("replacing: Replace") << "u-sara" << "confirm" << R"({"replaces":"p-sara"})";
    QTest::newRow("replacing: Cancel") << "u-sara" << "cancel" << "";
    QTest::newRow("replacing: dismissed") << "u-sara" << "escape" << "";
}

void TestDevices::approve() {
    QFETCH(QString, employee);
    QFETCH(QString, press);
    QFETCH(QString, body);
    // Only sara's case is scripted. Karim's runs against the service's own data, so his approval
    // really changes it, and the login at the end depends on that.
    Page p(QStringLiteral("admin"), employee, false, [employee](Page &q) {
        if (employee == u"u-sara") {
            // A second phone of sara's waits beside the approved one.
            const QJsonObject approvedPhone = devservice::devices::phones(*q.fx.service, employee).first().toObject();
            // The approved phone is taken from the service, which gives the "p-sara" expected in
            // the body; the pending one exists only in this answer.
            q.fx.service->script(kGet, QStringLiteral("employees/{id}/devices"),
                                 Answer::ok(QJsonObject{{"devices", QJsonArray{approvedPhone,
                                                                               QJsonObject{{"id", "p-new"},
                                                                                           {"name", "New phone"},
                                                                                           {"platform", "ios"},
                                                                                           {"state", "pending"}}}},
                                                        {"required", true}}));
            // The scripted request is not on the service: its approval answers as the service would.
            q.fx.service->script(QStringLiteral("POST"), QStringLiteral("employees/{id}/devices/{device}"),
                                 Answer::ok(QJsonObject{{"ok", true}}));
        }
    });
    const QString request = employee == u"u-karim" ? QStringLiteral("device-p-karim") : QStringLiteral("device-p-new");
    // value() gives an empty string for a missing button, so the comparison fails instead of
    // reading past the end. The order counts, because press goes by position.
    QCOMPARE(p.row(request)->actions.value(0), QStringLiteral("Approve"));
    QCOMPARE(p.row(request)->actions.value(1), QStringLiteral("Reject"));
    p.press(request, 0);
    if (press.isEmpty()) {
        // Waiting for the request first gives the check for the dialog its meaning: the approval
        // has gone out and nothing was asked.
        QVERIFY(QTest::qWaitFor([&] { return !p.sent(QStringLiteral("POST")).isEmpty(); }, 5000));
        QVERIFY(!dialogNamed(QStringLiteral("replace-phone-dialog")));
    } else {
        QWidget *dialog = p.waitDialog(QStringLiteral("replace-phone-dialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Replace the approved phone?"));
        // Cancel and Escape must come to the same: the approval is given up and nothing is sent.
        if (press == u"confirm") QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("replace-confirm")), Qt::LeftButton);
        else if (press == u"cancel") QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("replace-cancel")), Qt::LeftButton);
        else QTest::keyClick(dialog, Qt::Key_Escape);
    }
    // Serves both outcomes: a confirmed request has time to start before settle looks, and one
    // sent after a refusal has time to show up.
    QTest::qWait(100);
    p.settle();
    const auto posts = p.sent(QStringLiteral("POST"));
    if (body.isEmpty()) {
        QCOMPARE(posts.size(), 0);
        return;
    }
    QCOMPARE(posts.size(), 1);
    // mid(7) cuts off "device-", which is seven characters: "device-p-karim" becomes "p-karim".
    QCOMPARE(posts.first().path, QStringLiteral("employees/") + employee + QStringLiteral("/devices/") + request.mid(7));
    QCOMPARE(QString::fromUtf8(posts.first().body), body);
    QCOMPARE(p.sent(kGet).size(), 2);   // the change and its fetch
    if (employee == u"u-karim") {
        // Approved: karim signs in at last.
        QCOMPARE(p.lines(request)[1], QStringLiteral("android · Approved"));
        // A client of his own, so that the administrator's session in p.api is left alone.
        Api karim(p.fx.base());
        await(karim.login(p.fx.service->company.id, QStringLiteral("karim"), p.fx.service->password, false, {}));
        QVERIFY(karim.token());
    }
}

void TestDevices::revokeAndRejectAskApart() {
    Page p(QStringLiteral("admin"), QStringLiteral("u-sara"), false, [](Page &q) {
        const QJsonObject approvedPhone = devservice::devices::phones(*q.fx.service, QStringLiteral("u-sara")).first().toObject();
        // The answer serves a single fetch. If the page fetched again after the failed rejection,
        // it would get the service's list, without "p/2", and the check that the row stays would
        // fail. The entry has no "state", and it is still offered as a request that can be
        // rejected.
        q.fx.service->script(kGet, QStringLiteral("employees/{id}/devices"),
                             Answer::ok(QJsonObject{{"devices", QJsonArray{approvedPhone, QJsonObject{{"id", "p/2"}, {"name", "B"}}}}}),
                             1);
    });
    QCOMPARE(p.row(QStringLiteral("device-p-sara"))->actions, QStringList{QStringLiteral("Revoke approval")});
    struct Case {
        QString key;
        QString question;
        QString path;
    };
    // The order matters: the rejection fails and leaves the rows alone, while the revocation
    // succeeds and empties the list. The slash in "p/2" has to travel as %2F, or it would split
    // the id into two path segments.
    const QList<Case> cases{
        {QStringLiteral("device-p/2"), QStringLiteral("Reject this request? The employee can submit a new request by signing in again."),
         QStringLiteral("employees/u-sara/devices/p%2F2")},
        {QStringLiteral("device-p-sara"),
         QStringLiteral("All employee sessions will be signed out. A phone must be approved again before computer access."),
         QStringLiteral("employees/u-sara/devices/p-sara")},
    };
    for (const Case &c : cases) {
        // Reject is the second button of a request; Revoke approval is the only one of an approved
        // phone.
        p.press(c.key, c.key == u"device-p/2" ? 1 : 0);
        QWidget *dialog = p.waitDialog(QStringLiteral("devices-dialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("devices-dialog-text"))->text(), c.question);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("devices-confirm")), Qt::LeftButton);
        // Waits for the path and not just for any DELETE, since the first case's request is still
        // in the log during the second.
        QVERIFY(QTest::qWaitFor([&] { return !p.sent(QStringLiteral("DELETE")).isEmpty() && p.sent(QStringLiteral("DELETE")).last().path == c.path; }, 5000));
        p.settle();
        if (c.key == u"device-p/2") {
            // Not on the service: 404, the general text, the rows stay.
            QCOMPARE(p.error(), QStringLiteral("Could not complete the request. Refresh and try again."));
            QVERIFY(p.keys().contains(QStringLiteral("device-p/2")));
        }
    }
    // The successful revocation has also cleared the text left by the failed rejection.
    QCOMPARE(p.error(), QString());
    // mid(2) skips the employee's name and the introduction, which are there in any case.
    QCOMPARE(p.keys().mid(2), QStringList{QStringLiteral("devices-none")});
    // Asks the service itself, so the phone is gone there and not merely from the page.
    QCOMPARE(devservice::devices::phones(*p.fx.service, QStringLiteral("u-sara")).size(), 0);
}

void TestDevices::administratorRows() {
    Page omar(QStringLiteral("admin"), QStringLiteral("u-omar"), true);
    QCOMPARE(omar.keys(), (QStringList{"devices-employee-name", "devices-intro", "devices-existing-account", "devices-none"}));
    // The name is data and stays as the service has it, even with the page in Arabic.
    QCOMPARE(omar.lines(QStringLiteral("devices-employee-name")), QStringList{QStringLiteral("Omar Nasser")});
    QCOMPARE(omar.page->findChild<QLabel *>(QStringLiteral("devices-title"))->text(), QStringLiteral("جوال الموظف"));
    QCOMPARE(omar.lines(QStringLiteral("devices-none")),
             QStringList{QStringLiteral("لا توجد طلبات جوال بعد. حدّث الصفحة بعد دخول الموظف.")});

    // Not an administrator: 403 and its text; the heading stays, with no rows below.
    Page sara(QStringLiteral("sara"), QStringLiteral("u-lina"));
    QCOMPARE(sara.error(), QStringLiteral("Use your approved phone to manage computer sessions."));
    QCOMPARE(sara.keys(), (QStringList{"devices-employee-name", "devices-intro"}));
}

void TestDevices::deviceTimes_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");
    // Builds the expected text from the same helpers, so the table fixes the form, date, dot and
    // time, without depending on a time zone.
    const auto at = [](double seconds) {
        const QDateTime t = fromEpochSeconds(seconds);
        return mediumDate(t.date(), false) + QStringLiteral(" · ") + timeOfDay(t, false);
    };
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "—";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "—";
    // A number written as text is not converted; it gives the dash like any other value that is
    // not a number.
    QTest::newRow("text") << QJsonValue(QStringLiteral("1766740000")) << "—";
    QTest::newRow("true") << QJsonValue(true) << "—";
    // Zero is a real moment, the start of the epoch, and must not be taken for a missing value.
    QTest::newRow("0") << QJsonValue(0) << at(0);
    QTest::newRow("1.5") << QJsonValue(1.5) << at(1.5);
    QTest::newRow("negative") << QJsonValue(-86400.0) << at(-86400.0);
    QTest::newRow("1e300 clamps") << QJsonValue(1e300) << at(1e300);
    QTest::newRow("-1e300 clamps") << QJsonValue(-1e300) << at(-1e300);
}

void TestDevices::deviceTimes() {
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QCOMPARE(deviceTime(value, false), text);
    // The expected text also comes from fromEpochSeconds, so an invalid date could make both sides
    // equally wrong. Checking validity rules that out, above all for the values of 1e300.
    if (value.isDouble()) {
        QVERIFY(text.contains(QStringLiteral(" · ")));
        QVERIFY(fromEpochSeconds(value.toDouble()).isValid());
    }
}

void TestDevices::replacementQuestionFollowsItsOwnLanguage() {
    QWidget context;
    context.show();
    bool answered = false;
    // Starts as true, so the false expected at the end must have been written by the coroutine.
    bool answer = true;
    // The lambda captures nothing and takes pointers instead: it is a temporary that is gone while
    // the coroutine still waits, and captures would go with it, whereas parameters live in the
    // coroutine's frame.
    auto asking = [](QWidget *c, bool *done, bool *result) -> QCoro::Task<void> {
        *result = co_await confirmPhoneReplacement(c, true, QStringLiteral("p-1"));
        *done = true;
    }(&context, &answered, &answer);
    QWidget *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = dialogNamed(QStringLiteral("replace-phone-dialog"))) != nullptr; }, 5000));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("استبدال الجوال المعتمد؟"));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("replace-confirm"))->text(), QStringLiteral("استبدال"));
    // Closing the window without pressing a button has to count as a refusal.
    dialog->close();
    QVERIFY(QTest::qWaitFor([&] { return answered; }, 5000));
    QCOMPARE(answer, false);
    // Nothing to replace: true at once, and no dialog.
    QVERIFY(await(confirmPhoneReplacement(&context, false, std::nullopt)));
}

void TestDevices::screenshots() {
    // Without the variable the pictures go to the temporary folder, so this test runs everywhere.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    AppTheme::install(false);
    for (bool arabic : {false, true}) {
        // The direction belongs to the whole application, so it is set before the page is built
        // and put back after the loop.
        QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // Three views in two languages give six files, such as devices_own_managing_ar.png.
        for (const auto &[user, employee, name] :
             {std::tuple{QStringLiteral("lina"), QString(), QStringLiteral("own_managing")},
              std::tuple{QStringLiteral("sara"), QString(), QStringLiteral("own")},
              std::tuple{QStringLiteral("admin"), QStringLiteral("u-karim"), QStringLiteral("employee")}}) {
            Page p(user, employee, arabic);
            QTest::qWait(30);
            QVERIFY(p.navigator->grab().save(dir + QStringLiteral("/devices_%1_%2.png").arg(name, arabic ? "ar" : "en")));
        }
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// Provides main with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDevices)
#include "tst_devices.moc"
