// The terms-of-use gate against the stand-in service on loopback: its states, the acceptance, and
// late answers that must not sign anybody out.
#include "support/service_fixture.h"

#include "devservice/policy.h"
#include "platform/url_launcher.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/safety.h"
#include "zentaro/features/safety_links.h"
#include "zentaro/main.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Drives the terms page through real requests to an in-process service and checks what the user
// sees, what was posted and how often the exit callback ran. A test usually scripts an answer for
// the policy address first, because the gate sends its GET as soon as it is made, then opens the
// gate and waits until it is no longer busy. Where nothing is scripted, the service answers from
// its own policy state. Delayed answers leave time to delete, hide or re-sign-in while a request
// is under way. The later tests repeat the main cases through the whole application root. Layout
// direction and theme are application-wide, so tests that change them put them back.
const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPolicy = QStringLiteral("safety/policy");

// Takes the body as bytes, so a row can send what a QJsonObject cannot hold, such as a list or
// JSON that breaks off.
Answer raw(int status, const QByteArray &bytes) {
    Answer a;
    a.status = status;
    a.raw = bytes;
    return a;
}

// Works on its own copy of the answer and returns it, so it can wrap any other maker:
// delayed(Answer::fail(401, ...), 300) holds that failure back for 300 ms.
Answer delayed(Answer a, int ms) {
    a.delayMs = ms;
    return a;
}

// A signed-in Api and a gate around a stand-in workspace, with its exit calls counted.
struct Gate {
    // Member order matters: api needs the address of fx when it is built, and destruction runs
    // backwards, so the gate goes before the Api it refers to and the service goes last.
    testing::ServiceFixture fx;
    Api api{fx.base()};
    int exits = 0;
    // The gate takes over the label, so this pointer only watches it and turns null when the label
    // is deleted.
    QPointer<QLabel> workspace;
    std::unique_ptr<PolicyGate> gate;

    explicit Gate(const QString &user = QStringLiteral("sara")) { signIn(user); }

    // Waits for the login to finish, so a token is in place before a gate sends its first request.
    // It does not clear an earlier session; a test that swaps users does that itself.
    void signIn(const QString &user) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    // Makes the gate; its load starts at once and is left running.
    PolicyGate &open(bool arabic = false) {
        // On a second call the new gate is built before the old one is destroyed, and workspace
        // already points to the new label by then. The gate is shown because isVisible() is false
        // for children of a hidden window.
        workspace = new QLabel(QStringLiteral("workspace"));
        workspace->setObjectName(QStringLiteral("workspace"));
        gate = std::make_unique<PolicyGate>(api, arabic, [this] { ++exits; }, workspace.data());
        gate->resize(900, 800);
        gate->show();
        return *gate;
    }
    PolicyGate &openLoaded(bool arabic = false) {
        open(arabic);
        // QVERIFY cannot be used here, since it returns without a value on failure, so a load that
        // never ends aborts the run instead.
        if (!QTest::qWaitFor([this] { return !gate->busy(); })) qFatal("the gate did not load");
        return *gate;
    }
    template <typename T> T *find(const char *name) const {
        // Searches the whole tree below the gate, hidden widgets included, and gives null when the
        // name is absent.
        return gate->findChild<T *>(QString::fromLatin1(name));
    }
    bool showsWorkspace() const {
        auto *stack = qobject_cast<QStackedLayout *>(gate->layout());
        // Asks for more than the label being on top: the terms page must no longer be a child of
        // the gate at all, as a merely hidden one would still be found.
        return workspace && stack && stack->currentWidget() == workspace.data() && !find<QWidget>("policy-terms");
    }
    void tick(bool on = true) {
        // Uses the space key as a user would. Space toggles, so it is pressed only when the state
        // differs; tick(true) on a ticked box leaves it ticked.
        QCheckBox *box = find<QCheckBox>("policy-agree");
        if (box->isChecked() != on) QTest::keyClick(box, Qt::Key_Space);
    }
};

} // namespace

// Qt Test calls the private slots in the order of declaration and takes the rows of a test from
// the slot with the same name plus _data. Tests that talk to the service make their own fixture,
// so scripted answers and recorded requests do not carry over.
class TestPolicyGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stateAfterLoad_data();
    void stateAfterLoad();
    void firstLoadLocksThePage();
    void acceptanceOnTheRealService();
    void agreeNeedsTheBox();
    void postEchoesTheVersionExactly();
    void saveFailures_data();
    void saveFailures();
    void retryLoadsAgain();
    void signOutButtonCallsExit();
    void privacyButtonOpensThePrivacyPage();
    void lateAnswersSignNobodyOut_data();
    void lateAnswersSignNobodyOut();
    void lateSuccessAfterTheGateWentChangesNothing();
    void languageChangeKeepsTheState();
    void termsText();
    void rootShowsTheGateAroundTheWorkspace();
    void rootLateAnswerForUserADoesNotSignOutUserB();
    void screenshots();
};

void TestPolicyGate::stateAfterLoad_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("version");   // "-" for none
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("exits");

    // The version column is not compared in this row, because the test returns once the workspace
    // is showing.
    QTest::newRow("accepted true shows the workspace") << 200 << QByteArray(R"({"accepted":true})") << true << "-"
                                                       << false << 0;
    // Only a JSON boolean true counts as acceptance. This row and the next give look-alikes, which
    // must leave the user on the terms page with the version still usable.
    QTest::newRow("accepted string true is not accepted")
        << 200 << QByteArray(R"({"accepted":"true","version":"v1"})") << false << "v1" << false << 0;
    QTest::newRow("accepted 1 is not accepted") << 200 << QByteArray(R"({"accepted":1,"version":"v1"})") << false
                                                << "v1" << false << 0;
    // A well-formed answer without a version is not an error: no message appears, but there is
    // nothing to agree to, so "Retry" is offered.
    QTest::newRow("false without version leaves retry and no error") << 200 << QByteArray(R"({"accepted":false})")
                                                                     << false << "-" << false << 0;
    QTest::newRow("null version is no version") << 200 << QByteArray(R"({"accepted":false,"version":null})")
                                                << false << "-" << false << 0;
    QTest::newRow("version known offers agree") << 200 << QByteArray(R"({"accepted":false,"version":"2026-10"})")
                                                << false << "2026-10" << false << 0;
    // A version that is present but not text fails the whole load, unlike null in the row before
    // last, which counts as absent.
    QTest::newRow("version of the wrong type is a load failure")
        << 200 << QByteArray(R"({"accepted":false,"version":7})") << false << "-" << true << 0;
    QTest::newRow("answer that is a list is a load failure") << 200 << QByteArray("[true]") << false << "-" << true
                                                             << 0;
    QTest::newRow("malformed json is a load failure") << 200 << QByteArray("{\"accepted\":") << false << "-" << true
                                                      << 0;
    QTest::newRow("server error is a load failure") << 500 << QByteArray(R"({"error":"boom"})") << false << "-"
                                                    << true << 0;
    QTest::newRow("403 is a load failure, no sign-out") << 403 << QByteArray(R"({"error":"no"})") << false << "-"
                                                        << true << 0;
    // The one row that expects an exit call. The error stays empty, so no message is shown;
    // compare the 403 above, which shows the message and keeps the user signed in.
    QTest::newRow("401 while loading signs out") << 401 << QByteArray(R"({"error":"Session expired"})") << false
                                                 << "-" << false << 1;
}

void TestPolicyGate::stateAfterLoad() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(QString, version);
    QFETCH(bool, error);
    QFETCH(int, exits);

    Gate g;
    // Has to come before openLoaded(), as the load starts while the gate is being made.
    g.fx.service->script(kGet, kPolicy, raw(status, body));
    PolicyGate &gate = g.openLoaded();

    QCOMPARE(gate.accepted(), accepted);
    QCOMPARE(g.exits, exits);
    QCOMPARE(gate.busy(), false);
    if (accepted) {
        QVERIFY(g.showsWorkspace());
        // The terms page is gone after acceptance, so the lookups below would give null.
        return;
    }
    QVERIFY(!g.showsWorkspace());
    // An absent version becomes "-", the same mark the rows use, so both cases fit one comparison.
    QCOMPARE(gate.version().value_or(QStringLiteral("-")), version);
    QCOMPARE(gate.error().has_value(), error);
    auto *label = g.find<QLabel>("policy-error");
    QCOMPARE(label->isVisible(), error);
    if (error) QCOMPARE(label->text(), QStringLiteral("Unable to load the terms. Try again."));
    // Without a version the main button is "Retry"; with one it is "Agree and continue".
    QCOMPARE(g.find<QPushButton>("policy-retry")->isVisible(), version == u"-");
    QCOMPARE(g.find<QPushButton>("policy-retry")->isEnabled(), true);
    QCOMPARE(g.find<QPushButton>("policy-accept")->isVisible(), version != u"-");
    // Stays disabled even when a version is known, because nobody has ticked the box yet.
    QCOMPARE(g.find<QPushButton>("policy-accept")->isEnabled(), false);
    QCOMPARE(g.find<QProgressBar>("policy-progress")->isVisible(), false);
}

void TestPolicyGate::firstLoadLocksThePage() {
    Gate g;
    // The 300 ms delay keeps the first load open long enough to check the locked controls before
    // the answer arrives.
    g.fx.service->script(kGet, kPolicy, delayed(Answer::ok(QJsonObject{{QStringLiteral("accepted"), true}}), 300));
    PolicyGate &gate = g.open();
    QVERIFY(gate.busy());
    QVERIFY(g.find<QProgressBar>("policy-progress")->isVisible());
    QVERIFY(!g.find<QPushButton>("policy-retry")->isEnabled());
    QVERIFY(!g.find<QCheckBox>("policy-agree")->isEnabled());
    QVERIFY(!g.find<QPushButton>("policy-sign-out")->isEnabled());
    QVERIFY(g.find<QPushButton>("policy-privacy")->isEnabled());
    QVERIFY(!g.showsWorkspace());
    // Accepted on the service: the workspace replaces the page that was never usable.
    QTRY_VERIFY(g.showsWorkspace());
    QVERIFY(g.workspace->isVisible());
}

// Nothing is scripted here, so both the GET and the POST are handled by the service's own policy
// code, and the acceptance is really stored.
void TestPolicyGate::acceptanceOnTheRealService() {
    Gate g;
    PolicyGate &gate = g.openLoaded();
    QCOMPARE(gate.version(), std::optional<QString>(devservice::policy::kDefaultVersion));
    QVERIFY(!gate.accepted());
    g.tick();
    QVERIFY(g.find<QPushButton>("policy-accept")->isEnabled());
    QTest::mouseClick(g.find<QPushButton>("policy-accept"), Qt::LeftButton);
    // Checked straight after the click, without letting the event loop run, so the lock must be
    // set before the request is awaited. Otherwise a second click could send a second acceptance.
    QVERIFY(gate.busy());
    QVERIFY(!g.find<QPushButton>("policy-accept")->isEnabled());
    QVERIFY(!g.find<QCheckBox>("policy-agree")->isEnabled());
    QVERIFY(!g.find<QPushButton>("policy-sign-out")->isEnabled());
    QVERIFY(g.find<QPushButton>("policy-privacy")->isEnabled());
    QTRY_VERIFY(g.showsWorkspace());
    // Looks in the service's own record under the user id, which shows that the acceptance was
    // saved there and not just assumed by the page.
    QVERIFY(devservice::policy::accepted(*g.fx.service, QStringLiteral("u-sara")));
    QCOMPARE(g.exits, 0);

    // The next gate of the same user opens straight onto the workspace.
    g.openLoaded();
    QVERIFY(g.gate->accepted());
    QVERIFY(g.showsWorkspace());
}

void TestPolicyGate::agreeNeedsTheBox() {
    Gate g;
    g.openLoaded();
    auto *agree = g.find<QPushButton>("policy-accept");
    QVERIFY(!agree->isEnabled());
    g.tick(true);
    QVERIFY(g.gate->agreed());
    QVERIFY(agree->isEnabled());
    g.tick(false);
    QVERIFY(!g.gate->agreed());
    QVERIFY(!agree->isEnabled());
    // A click on the disabled button sends nothing.
    QTest::mouseClick(agree, Qt::LeftButton);
    // Gives a request sent by mistake time to arrive; without the wait the empty list would prove
    // nothing.
    QTest::qWait(50);
    QVERIFY(g.fx.service->receivedFor(kPost, kPolicy).isEmpty());
}

void TestPolicyGate::postEchoesTheVersionExactly() {
    Gate g;
    // Spaces at both ends and characters outside ASCII, so trimming, normalising or escaping the
    // text would show up in the posted body.
    const QString odd = QStringLiteral(" v 1.0 — ✓ ");
    g.fx.service->script(kGet, kPolicy,
                         Answer::ok(QJsonObject{{QStringLiteral("accepted"), false}, {QStringLiteral("version"), odd}}));
    // The POST is scripted too, since this made-up version is not the one the service holds.
    g.fx.service->script(kPost, kPolicy, Answer::ok(QJsonObject{{QStringLiteral("ok"), true}}));
    g.openLoaded();
    g.tick();
    await(g.gate->accept());
    const auto posts = g.fx.service->receivedFor(kPost, kPolicy);
    QCOMPARE(posts.size(), 1);
    const QJsonObject body = posts.front().json();
    // QJsonObject comparison ignores the order of keys, so this checks the content only; the bytes
    // are compared separately below.
    QCOMPARE(body, (QJsonObject{{QStringLiteral("version"), odd}, {QStringLiteral("accepted"), true}}));
    // The exact bytes: "version" first, the text in UTF-8 as it came.
    const QByteArray expected = "{\"version\":\"" + odd.toUtf8() + "\",\"accepted\":true}";
    // QJsonObject keeps its keys sorted and would write "accepted" first, so a body serialised
    // from one would fail here.
    QCOMPARE(posts.front().body, expected);
    QVERIFY(g.showsWorkspace());
}

// The status column doubles as a selector: a positive value is sent as a failure, -1 drops the
// connection, and 0 is unused because changeVersion takes its own branch.
void TestPolicyGate::saveFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("changeVersion");   // the real service's 409: the terms changed since the load
    // The opposite of a 401 while loading, which does call exit: here the user keeps the page and
    // can try again.
    QTest::newRow("401 while saving shows the text and does not sign out") << 401 << false;
    QTest::newRow("server error while saving") << 500 << false;
    QTest::newRow("terms changed since the load") << 0 << true;
    QTest::newRow("dropped connection while saving") << -1 << false;
}

void TestPolicyGate::saveFailures() {
    QFETCH(int, status);
    QFETCH(bool, changeVersion);
    Gate g;
    PolicyGate &gate = g.openLoaded();
    if (changeVersion) {
        // Done after the gate has loaded, so it still holds the old version and posts that one.
        devservice::policy::setVersion(*g.fx.service, QStringLiteral("2027-01-01"));
    } else if (status < 0) {
        Answer drop;
        drop.drop = true;
        g.fx.service->script(kPost, kPolicy, drop);
    } else {
        g.fx.service->script(kPost, kPolicy, Answer::fail(status, QStringLiteral("nope")));
    }
    g.tick();
    await(gate.accept());

    // A dropped acceptance is not sent a second time.
    if (status < 0) QCOMPARE(g.fx.service->receivedFor(kPost, kPolicy).size(), 1);
    QCOMPARE(g.exits, 0);
    QVERIFY(!gate.accepted());
    QVERIFY(!g.showsWorkspace());
    // One text for all four causes; the page does not tell the user which of them it was.
    QCOMPARE(gate.error(), std::optional<QString>(QStringLiteral("Could not save your acceptance. Try again.")));
    QVERIFY(g.find<QLabel>("policy-error")->isVisible());
    // The box stays ticked and the user may press again.
    QVERIFY(g.find<QCheckBox>("policy-agree")->isChecked());
    QVERIFY(g.find<QPushButton>("policy-accept")->isEnabled());
    QVERIFY(g.find<QPushButton>("policy-sign-out")->isEnabled());
}

// The scripted 503 answers the first GET only. The retry then reaches the service's own policy
// code, which is why the default version appears.
void TestPolicyGate::retryLoadsAgain() {
    Gate g;
    g.fx.service->script(kGet, kPolicy, Answer::fail(503, QStringLiteral("later")));
    PolicyGate &gate = g.openLoaded();
    QVERIFY(gate.error());
    QTest::mouseClick(g.find<QPushButton>("policy-retry"), Qt::LeftButton);
    QVERIFY(gate.busy());
    // Read before the event loop runs again, so the old message must go at the start of the new
    // load and not when its answer arrives.
    QVERIFY(!gate.error());   // cleared when the load starts
    QTRY_VERIFY(!gate.busy());
    QVERIFY(!gate.error());
    QCOMPARE(gate.version(), std::optional<QString>(devservice::policy::kDefaultVersion));
    QVERIFY(g.find<QPushButton>("policy-accept")->isVisible());
    QCOMPARE(g.fx.service->receivedFor(kGet, kPolicy).size(), 2);
}

void TestPolicyGate::signOutButtonCallsExit() {
    Gate g;
    g.openLoaded();
    QTest::mouseClick(g.find<QPushButton>("policy-sign-out"), Qt::LeftButton);
    QCOMPARE(g.exits, 1);
}

void TestPolicyGate::privacyButtonOpensThePrivacyPage() {
    // Records each address and reports success in place of opening a browser. It is declared
    // before the override that points to it, so it outlives that override.
    struct Launcher : platform::UrlLauncher {
        QList<QUrl> opened;
        QCoro::Task<bool> openExternal(QUrl url) override {
            opened.append(url);
            co_return true;
        }
    } launcher;
    platform::UrlLauncherOverride use(&launcher);
    Gate g;
    g.fx.service->script(kGet, kPolicy, delayed(Answer::ok(QJsonObject{{QStringLiteral("accepted"), false}}), 300));
    g.open();
    // Enabled even while the gate is busy.
    QTest::mouseClick(g.find<QPushButton>("policy-privacy"), Qt::LeftButton);
    QTRY_COMPARE(launcher.opened.size(), 1);
    QCOMPARE(launcher.opened.front(), QUrl(privacyPageUrl()));
    // Lets the delayed load end before the gate and the service are torn down.
    QTRY_VERIFY(!g.gate->busy());
}

// The test reads these names in parts: a "hidden" prefix hides the gate and a "newer-session"
// suffix swaps the user, so "hidden-newer-session" does both.
void TestPolicyGate::lateAnswersSignNobodyOut_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("gate deleted, then the session expires") << "deleted";
    QTest::newRow("gate hidden by a sign-out, then the session expires") << "hidden";
    QTest::newRow("another user signed in meanwhile (session changed)") << "newer-session";
    QTest::newRow("signed out and another user in, gate still alive but hidden") << "hidden-newer-session";
}

void TestPolicyGate::lateAnswersSignNobodyOut() {
    QFETCH(QString, what);
    Gate g;
    g.fx.service->script(kGet, kPolicy, delayed(Answer::fail(401, QStringLiteral("Session expired")), 300));
    PolicyGate &gate = g.open();
    // g.gate.reset() leaves the reference above dangling; this pointer turns null instead and can
    // still be tested.
    QPointer<PolicyGate> guard(&gate);
    QVERIFY(gate.busy());

    if (what == u"deleted") g.gate.reset();
    if (what.startsWith(u"hidden")) gate.hide();
    if (what.endsWith(u"newer-session")) {
        // User A's token goes and user B signs in while A's request is still on its way.
        g.api.clear();
        g.signIn(QStringLiteral("lina"));
    }
    // Read after the possible swap, so in the newer-session rows it is the second user's token,
    // which A's 401 must not remove.
    const std::optional<QString> tokenOfB = g.api.token();

    // The null test comes first so that busy() is not called on a deleted gate.
    QTRY_VERIFY(!guard || !guard->busy());
    QTest::qWait(50);
    QCOMPARE(g.exits, 0);
    if (what.endsWith(u"newer-session")) QCOMPARE(g.api.token(), tokenOfB);
}

void TestPolicyGate::lateSuccessAfterTheGateWentChangesNothing() {
    Gate g;
    g.fx.service->script(kGet, kPolicy, delayed(Answer::ok(QJsonObject{{QStringLiteral("accepted"), true}}), 200));
    g.open();
    QPointer<QLabel> workspace = g.workspace;
    g.gate.reset();   // the workspace went with the gate
    // Shows that the gate owns the workspace: deleting the gate deleted the label too.
    QVERIFY(!workspace);
    QTRY_COMPARE(g.fx.service->receivedFor(kGet, kPolicy).size(), 1);
    // Longer than the 200 ms delay, so the answer falls due while the test is still watching.
    QTest::qWait(300);
    QCOMPARE(g.exits, 0);
}

void TestPolicyGate::languageChangeKeepsTheState() {
    Gate g;
    // The failed save gives the page a state worth keeping: a ticked box, a known version and an
    // error message.
    g.fx.service->script(kPost, kPolicy, Answer::fail(500, QStringLiteral("nope")));
    PolicyGate &gate = g.openLoaded();
    g.tick();
    await(gate.accept());
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    gate.setArabic(true);
    QVERIFY(gate.agreed());
    QCOMPARE(gate.version(), std::optional<QString>(devservice::policy::kDefaultVersion));
    // The message was first raised in English, so an error already on screen has to be translated
    // again as well, not only the fixed labels.
    QCOMPARE(g.find<QLabel>("policy-error")->text(), QStringLiteral("تعذر حفظ موافقتك. حاول مجددًا."));
    QCOMPARE(g.find<QPushButton>("policy-accept")->text(), QStringLiteral("موافقة ومتابعة"));
    QCOMPARE(g.find<QLabel>("policy-heading")->text(), QStringLiteral("أهلًا بك في مساحة عملك"));
    QVERIFY(g.find<TermsText>("terms-text")->text().startsWith(QStringLiteral("شروط الاستخدام")));
    QVERIFY(gate.isRightToLeft());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// Checks the shape of the text in both languages: six paragraphs split by one blank line each,
// with no single line break inside a paragraph.
void TestPolicyGate::termsText() {
    for (bool arabic : {false, true}) {
        const QString text = termsOfUse(arabic);
        const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.size(), 6);
        for (const QString &p : paragraphs) QVERIFY(!p.isEmpty() && !p.contains(u'\n'));
        // The support address is the build setting, joined to the pieces around it directly.
        QVERIFY(supportEmail().contains(u'@'));
        // The address must follow the words before it after exactly one space and be closed by a
        // full stop and a space, so a separator lost or doubled when the pieces are joined is
        // caught.
        QVERIFY(paragraphs.at(5).contains((arabic ? QStringLiteral("البيانات: ") : QStringLiteral("requests: ")) +
                                          supportEmail() + QStringLiteral(". ")));
        TermsText widget(arabic);
        QCOMPARE(widget.text(), text);
        // Half the width must need more height, which holds only if the widget wraps its text to
        // the width it is asked about.
        QVERIFY(widget.heightForWidth(300) > widget.heightForWidth(600));
    }
}

namespace {

// The real root on the stand-in service, signed in through the Api as the sign-in screen does.
struct RootOnService {
    // Declared before root so that it is destroyed after it; the root talks to this service for as
    // long as it lives.
    testing::ServiceFixture fx;
    std::unique_ptr<Zentaro> root;
    RootOnService() {
        RootOptions options;
        options.baseAddress = fx.base();
        root = std::make_unique<Zentaro>(std::move(options));
        root->resize(900, 800);
        root->show();
    }
    ZentaroState &state() { return root->state(); }
    void signIn(const QString &user) {
        // Logs in through the root's own Api, so the token ends up where the gate will use it,
        // then hands the record to the state.
        const QJsonObject record =
            await(state().api().login(fx.service->company.id, user, fx.service->password, false, {}));
        state().onSignedIn(record);
    }
    // The navigator's first route, inside the desktop frame.
    PolicyGate *gate() const {
        // Null when there is no navigator or when its first route is not a PolicyGate, so callers
        // check the result before use.
        platform::Navigator *navigator = root->state().navigator();
        return navigator ? qobject_cast<PolicyGate *>(navigator->root()) : nullptr;
    }
};

} // namespace

void TestPolicyGate::rootShowsTheGateAroundTheWorkspace() {
    RootOnService r;
    r.signIn(QStringLiteral("sara"));
    PolicyGate *gate = r.gate();
    QVERIFY(gate);
    QCOMPARE(r.root->tree()->objectName(), QStringLiteral("app-u-sara"));
    QTRY_VERIFY(gate->version().has_value());
    // The workspace already exists behind the terms page and is merely not visible until the
    // acceptance succeeds.
    QWidget *workspace = gate->child();
    QVERIFY(workspace && !workspace->isVisible());
    // A change of language keeps the gate and its state.
    gate->findChild<QCheckBox *>(QStringLiteral("policy-agree"))->setChecked(true);
    r.state().onUserChanged(QJsonObject{{QStringLiteral("language"), QStringLiteral("ar")}});
    // Compares addresses: a gate rebuilt for the new language would have lost the tick and loaded
    // the terms again.
    QCOMPARE(r.gate(), gate);
    QVERIFY(gate->agreed());
    QCOMPARE(gate->findChild<QPushButton *>(QStringLiteral("policy-accept"))->text(), QStringLiteral("موافقة ومتابعة"));
    QTest::mouseClick(gate->findChild<QPushButton *>(QStringLiteral("policy-accept")), Qt::LeftButton);
    QTRY_VERIFY(gate->accepted());
    QVERIFY(workspace->isVisible());
    // The terms page's "Sign out" is the root's exit.
    r.state().exit();
    QVERIFY(!r.state().user());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

void TestPolicyGate::rootLateAnswerForUserADoesNotSignOutUserB() {
    RootOnService r;
    // Only one answer is scripted, so the first user's GET uses it up and the second user's GET
    // gets the service's normal answer.
    r.fx.service->script(kGet, kPolicy, delayed(Answer::fail(401, QStringLiteral("Session expired")), 400));
    r.signIn(QStringLiteral("sara"));
    QPointer<PolicyGate> gateOfA = r.gate();
    QVERIFY(gateOfA && gateOfA->busy());
    // A signs out and B signs in while A's answer is still on its way.
    r.state().exit();
    r.signIn(QStringLiteral("lina"));
    QCOMPARE(r.state().treeKey(), QStringLiteral("u-lina"));
    // One GET from each user's gate, which confirms that the first request really was sent before
    // the switch.
    QTRY_COMPARE(r.fx.service->receivedFor(kGet, kPolicy).size(), 2);
    // Outlasts the 400 ms delay, so the first user's 401 falls due before the session is checked
    // again.
    QTest::qWait(600);
    QCOMPARE(r.state().treeKey(), QStringLiteral("u-lina"));
    QVERIFY(r.state().api().token());
    // The second user's own load worked: their gate is in place and knows the version.
    QVERIFY(r.gate() && r.gate()->version().has_value());
}

// Takes four pictures, one for each mix of theme and language, for example policy_gate_en.png and
// policy_gate_ar_dark.png. Without the environment variable they go to the temporary folder.
void TestPolicyGate::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
        AppTheme::install(dark);
        for (bool arabic : {false, true}) {
            QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
            Gate g;
            // Makes the save fail so that the picture shows the error message together with a
            // ticked box.
            g.fx.service->script(kPost, kPolicy, Answer::fail(500, QStringLiteral("nope")));
            g.openLoaded(arabic);
            g.tick();
            await(g.gate->accept());
            g.gate->resize(900, 1000);
            // Lets the new size and the pending layout work take effect before the picture is
            // taken.
            QTest::qWait(20);
            const QString name = QStringLiteral("/policy_gate_%1%2.png")
                                     .arg(arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                          dark ? QStringLiteral("_dark") : QString());
            QVERIFY(g.gate->grab().save(dir + name));
        }
    }
    AppTheme::install(false);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

QTEST_MAIN(TestPolicyGate)
#include "tst_policy_gate.moc"
