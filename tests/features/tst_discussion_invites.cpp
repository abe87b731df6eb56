// Invitations into a group against the stand-in service: the preselection of "Invite again",
// "Retry" starting the selection anew, removing people, the sorted list with its request id,
// the count handed back, the failure texts, the page held while sending; screenshots in both
// languages.
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/groups.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/discussion_invites.h"
#include "zentaro/features/workspace_pages.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;
namespace groups = devservice::groups;

// Registers Answer with Qt's meta-type system so that failureTexts can keep answers in a data
// column and get them back with QFETCH. The macro has to stand at global scope and before the
// first use of the type in a QVariant.
Q_DECLARE_METATYPE(devservice::Answer)

namespace {

// Paths carry no leading slash, the same form in which the service reports received requests. The
// two constants serve both to script answers and to look up requests, so they have to match what
// the page asks for when opened with groups::kLaunch.
const QString kInvitations = QStringLiteral("groups/g-launch/invitations");
const QString kAudience = QStringLiteral("groups/g-launch/invite-audience");

// One signed-in connection to a service of its own. fx is declared before api because api is built
// from fx.base(), and members are destroyed in reverse order. exit captures this, so a Session has
// to stay where it was built.
struct Session {
    Session() : api(fx.base()) {
        // Login is awaited before the received requests are cleared, so the lists the tests read
        // hold only what came after it.
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        // Launch planning: Hani declined and Rania was never asked, so both may be invited.
        fx.service->clearReceived();
    }
    // Returns the raw bodies in the order received. They stay unparsed so that a test can compare
    // the exact bytes, including the order of keys and people.
    QList<QByteArray> sends() const {
        QList<QByteArray> out;
        for (const devservice::Request &r : fx.service->receivedFor(QStringLiteral("POST"), kInvitations)) out << r.body;
        return out;
    }
    testing::ServiceFixture fx;
    Api api;
    int exits = 0;
    // Stands in for signing out: it only counts, so a test can tell one call from none or several.
    std::function<void()> exit = [this] { ++exits; };
};

// Opens the page in a navigator and returns once its first load has ended, whether that load
// succeeded or failed. Answers for the load therefore have to be scripted before a Page is built.
// It uses the Session's api and exit, so the Session is declared first and outlives it.
struct Page {
    Page(Session &s, QJsonValue personId, bool arabic = false, QString groupId = groups::kLaunch)
        : root(new QWidget), navigator(root) {
        navigator.resize(720, 700);
        navigator.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        page = qobject_cast<DiscussionInvites *>(discussionInvitesPage(s.api, groupId, personId, arabic, s.exit));
        // The waiter is made from what push returns, hence the pointer filled in here instead of a
        // plain member. Its result stays empty as long as the page is open.
        waiter = std::make_unique<testing::PageWaiter>(navigator.push(page));
        navigator.show();
        QTRY_VERIFY(!page->loading());
    }
    template <typename T = QWidget> T *find(const char *name) const { return page->findChild<T *>(QString::fromUtf8(name)); }
    // Reads the ids from the list on the page, not from selected(), so it gives the displayed
    // order and leaves out selected ids that have no row.
    QStringList rows() const {
        QStringList out;
        for (const QJsonObject &p : page->chosenList()->people()->people()) out << p.value(QStringLiteral("id")).toString();
        return out;
    }
    // Clicks the button as a user would and waits for the answer. The button is checked first
    // because a click on a disabled one would do nothing and the wait would pass at once.
    void send() {
        QPushButton *button = find<QPushButton>("invites-send");
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        // A successful send closes the page and may delete it, which turns the QPointer null; that
        // counts as finished too.
        QTRY_VERIFY(!page || !page->sending());
    }
    QWidget *root;
    platform::Navigator navigator;
    QPointer<DiscussionInvites> page;
    std::unique_ptr<testing::PageWaiter> waiter;
};

// Gives an empty string when the body is no JSON object or has no such text field.
QString requestIdOf(const QByteArray &body) { return QJsonDocument::fromJson(body).object().value(QStringLiteral("request_id")).toString(); }

} // namespace

class TestDiscussionInvites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    // Runs the event loop briefly after each test and each data row, so that posted events and
    // deferred deletions are dealt with before the next one starts.
    void cleanup() { QTest::qWait(50); }

    void preselection_data();
    void preselection();
    void loadAgainStartsTheSelectionAnew();
    void removingTheLastPersonDisablesSending();
    void sentListIsSortedAndKeepsItsId();
    void invitedCountIsHandedBack();
    void failureTexts_data();
    void failureTexts();
    void unauthorizedSignsOut();
    void failedLoadOffersRetry();
    void everyoneEligibleIsInvited();
    void pageIsHeldWhileSending();
    void chosenRowsModel();
    void groupIdIsOnePathSegment();
    void screenshots();
};

void TestDiscussionInvites::preselection_data() {
    QTest::addColumn<QJsonValue>("personId");
    QTest::addColumn<QStringList>("selected");
    // The audience holds u-hani and u-rania. An id is preselected only if it is among them, so
    // u-omar and u-nobody lead to an empty selection rather than an error.
    QTest::newRow("invite again someone still eligible") << QJsonValue(QStringLiteral("u-hani")) << QStringList{"u-hani"};
    QTest::newRow("invite again a member") << QJsonValue(QStringLiteral("u-omar")) << QStringList{};
    QTest::newRow("invite again someone unknown") << QJsonValue(QStringLiteral("u-nobody")) << QStringList{};
    // A default QJsonValue is null, which means the page was opened without a person.
    QTest::newRow("no one to preselect") << QJsonValue() << QStringList{};
}

void TestDiscussionInvites::preselection() {
    QFETCH(QJsonValue, personId);
    QFETCH(QStringList, selected);
    Session s;
    Page p(s, personId);
    QCOMPARE(p.page->audience().size(), 2);
    QCOMPARE(p.rows(), selected);
    // The count is shown even at zero: one preselected person gives "Choose people (1)", none
    // gives "Choose people (0)".
    QCOMPARE(p.find<QPushButton>("invites-choose")->text(), QStringLiteral("Choose people (%1)").arg(selected.size()));
    QCOMPARE(p.find<QPushButton>("invites-send")->isEnabled(), !selected.isEmpty());
    QCOMPARE(p.find<QPushButton>("invites-send")->text(), QStringLiteral("Send invitations"));
}

void TestDiscussionInvites::loadAgainStartsTheSelectionAnew() {
    Session s;
    Page p(s, QJsonValue(QStringLiteral("u-hani")));
    // setSelected replaces the selection instead of adding to it, so the preselected u-hani is
    // gone and only u-rania is left.
    p.page->setSelected({QStringLiteral("u-rania")});
    QCOMPARE(p.rows(), QStringList{QStringLiteral("u-rania")});
    // A new load drops the choice made by hand and applies the person the page was opened with
    // once more.
    await(p.page->load());
    QCOMPARE(p.rows(), QStringList{QStringLiteral("u-hani")});
    // Once Hani was invited meanwhile, a new load preselects nobody.
    groups::invite(*s.fx.service, groups::kLaunch, QStringLiteral("u-hani"));
    await(p.page->load());
    QVERIFY(p.page->selected().isEmpty());
    QCOMPARE(p.find<QPushButton>("invites-choose")->text(), QStringLiteral("Choose people (0)"));
}

void TestDiscussionInvites::removingTheLastPersonDisablesSending() {
    Session s;
    Page p(s, QJsonValue(QStringLiteral("u-hani")));
    p.page->setSelected({QStringLiteral("u-hani"), QStringLiteral("u-rania"), QStringLiteral("u-gone")});
    // In the audience's order; ids that are not in the audience get no row.
    QCOMPARE(p.rows(), (QStringList{QStringLiteral("u-rania"), QStringLiteral("u-hani")}));
    ChosenPeopleList *list = p.page->chosenList();
    // The rectangle is empty until the list has laid out its rows, so the click has to wait for
    // it.
    QTRY_VERIFY(!list->removeRect(QStringLiteral("u-hani")).isEmpty());
    // Item views receive the mouse on their viewport, and the rectangle is in its coordinates.
    // Clicking there removes u-hani and leaves u-rania as row 0.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->removeRect(QStringLiteral("u-hani")).center());
    QCOMPARE(p.rows(), QStringList{QStringLiteral("u-rania")});
    QVERIFY(p.find<QPushButton>("invites-send")->isEnabled());
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(p.rows(), QStringList{});
    // u-gone never had a row but is still selected, so an empty list does not yet mean an empty
    // selection. It has to be removed by id before selected() is empty.
    p.page->remove(QStringLiteral("u-gone"));
    QVERIFY(p.page->selected().isEmpty());
    QVERIFY(!p.find<QPushButton>("invites-send")->isEnabled());
    // Calls send() directly, past the disabled button, to show that an empty selection sends
    // nothing by itself. The wait gives a wrongly sent request time to arrive.
    auto nothing = p.page->send();
    QTest::qWait(100);
    QVERIFY(s.sends().isEmpty());
}

void TestDiscussionInvites::sentListIsSortedAndKeepsItsId() {
    Session s;
    // All three sends fail, which keeps the page open so that the same page can send again.
    s.fx.service->script(QStringLiteral("POST"), kInvitations, Answer::fail(500, QStringLiteral("busy")), 3);
    Page p(s, QJsonValue());
    // The same two people are inserted in opposite orders in the two sets. QSet promises no order,
    // so the sorted list in the body has to come from the page.
    QSet<QString> first;
    first.insert(QStringLiteral("u-rania"));
    first.insert(QStringLiteral("u-hani"));
    p.page->setSelected(first);
    p.send();
    QSet<QString> reordered;
    reordered.insert(QStringLiteral("u-hani"));
    reordered.insert(QStringLiteral("u-rania"));
    p.page->setSelected(reordered);
    p.send();
    // Changing who is invited makes it a different request, so the third send needs a new id,
    // while the repeated send of the same two people keeps the first one.
    p.page->remove(QStringLiteral("u-rania"));
    p.send();
    const QList<QByteArray> bodies = s.sends();
    QCOMPARE(bodies.size(), 3);
    // The expected text is built around the id found in the body itself, so the comparison fixes
    // everything else: the key order, the sorted people and the absence of other fields.
    QCOMPARE(bodies[0], QStringLiteral(R"({"people":["u-hani","u-rania"],"request_id":")").toUtf8() + requestIdOf(bodies[0]).toUtf8() + "\"}");
    QCOMPARE(requestIdOf(bodies[0]).size(), 32);
    QCOMPARE(requestIdOf(bodies[1]), requestIdOf(bodies[0]));
    QVERIFY(requestIdOf(bodies[2]) != requestIdOf(bodies[0]));
}

void TestDiscussionInvites::invitedCountIsHandedBack() {
    Session s;
    Page p(s, QJsonValue(QStringLiteral("u-hani")));
    p.page->setSelected({QStringLiteral("u-hani"), QStringLiteral("u-rania")});
    p.send();
    // The result has two layers: the outer optional is filled once the page has closed, the inner
    // one holds the value handed back.
    QTRY_VERIFY(p.waiter->result.has_value());
    const platform::PageResult result = *p.waiter->result;
    // The type is checked as well because toInt() would also accept a text such as "2".
    QVERIFY(result && result->typeId() == QMetaType::Int);
    QCOMPARE(result->toInt(), 2);
}

// The page picks its text by status and ignores the service's own message: a 403 saying "Only the
// owner invites" shows the sentence about changed permission. Failures without a text of their own
// share the general one.
void TestDiscussionInvites::failureTexts_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("arabic");
    QTest::newRow("403") << Answer::fail(403, QStringLiteral("Only the owner invites"))
                         << "Your permission or the eligible members changed. Reopen invitations to refresh the list."
                         << "تغيّرت صلاحيتك أو قائمة المسموح بدعوتهم. أعد فتح الدعوات لتحديث القائمة.";
    QTest::newRow("409") << Answer::fail(409, QStringLiteral("closed"), QStringLiteral("group_closed"))
                         << "The group is closed or this request changed. Reopen invitations."
                         << "القروب مغلق أو تغيّر الطلب. أعد فتح الدعوات.";
    QTest::newRow("429") << Answer::fail(429, QStringLiteral("Too many")) << "Too many invitations. Try again later."
                         << "بلغت حد الدعوات. حاول لاحقًا.";
    QTest::newRow("500") << Answer::fail(500, QStringLiteral("down")) << "Could not complete the request. You can try again."
                         << "تعذر إكمال الطلب. يمكنك إعادة المحاولة.";
    Answer dropped;
    dropped.drop = true;
    QTest::newRow("no answer") << dropped << "Could not complete the request. You can try again."
                               << "تعذر إكمال الطلب. يمكنك إعادة المحاولة.";
    // A successful answer without the invited list counts as a failure, since there is nothing to
    // take the count from.
    QTest::newRow("no invited list") << Answer::ok(QJsonObject{{QStringLiteral("ok"), true}})
                                     << "Could not complete the request. You can try again."
                                     << "تعذر إكمال الطلب. يمكنك إعادة المحاولة.";
}

void TestDiscussionInvites::failureTexts() {
    QFETCH(Answer, answer);
    QFETCH(QString, english);
    QFETCH(QString, arabic);
    // Each language gets a fresh Session, so the scripted answer is there again for the second
    // round.
    for (const bool ar : {false, true}) {
        Session s;
        s.fx.service->script(QStringLiteral("POST"), kInvitations, answer);
        Page p(s, QJsonValue(QStringLiteral("u-hani")), ar);
        p.send();
        QCOMPARE(p.page->notice(), std::optional<QString>(ar ? arabic : english));
        QVERIFY(p.find<QLabel>("invites-notice")->isVisible());
        // The selection stays for another try; the page stays open.
        QCOMPARE(p.rows(), QStringList{QStringLiteral("u-hani")});
        QVERIFY(p.find<QPushButton>("invites-send")->isEnabled());
        QVERIFY(!p.waiter->result);
        // These failures only show a notice; signing out is left to a 401, as unauthorizedSignsOut
        // checks.
        QCOMPARE(s.exits, 0);
    }
}

void TestDiscussionInvites::unauthorizedSignsOut() {
    {
        Session s;
        s.fx.service->script(QStringLiteral("GET"), kAudience, Answer::fail(401, QStringLiteral("Session expired")));
        Page p(s, QJsonValue());
        // Building the Page already waited for the load, so the count can be read at once. It has
        // to be exactly one.
        QCOMPARE(s.exits, 1);
    }
    Session s;
    s.fx.service->script(QStringLiteral("POST"), kInvitations, Answer::fail(401, QStringLiteral("Session expired")));
    Page p(s, QJsonValue(QStringLiteral("u-hani")));
    p.send();
    QCOMPARE(s.exits, 1);
    QVERIFY(!p.page->notice());
}

void TestDiscussionInvites::failedLoadOffersRetry() {
    Session s;
    // The load needs the departments as well as the audience. When only the departments fail, the
    // audience stays empty and the whole load counts as failed.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("departments"), Answer::fail(500, QStringLiteral("down")));
    Page p(s, QJsonValue(QStringLiteral("u-hani")));
    QVERIFY(p.page->audience().isEmpty());
    QCOMPARE(p.page->notice(), std::optional<QString>(QStringLiteral("Could not complete the request. You can try again.")));
    QVERIFY(p.find<QPushButton>("invites-retry")->isVisible());
    // An empty audience after a failed load must not be presented as everyone having been invited
    // already.
    QVERIFY(!p.find<QLabel>("invites-empty")->isVisible());
    QVERIFY(!p.find<QPushButton>("invites-choose")->isVisible());
    QTest::mouseClick(p.find<QPushButton>("invites-retry"), Qt::LeftButton);
    // Waiting for loading() to end is not enough, as it could be false before the retry has begun;
    // the filled audience shows that the new load is through. The scripted failure was used up by
    // the first load.
    QTRY_VERIFY(!p.page->loading() && !p.page->audience().isEmpty());
    QVERIFY(!p.page->notice());
    QVERIFY(!p.find<QPushButton>("invites-retry")->isVisible());
    QCOMPARE(p.rows(), QStringList{QStringLiteral("u-hani")});
}

void TestDiscussionInvites::everyoneEligibleIsInvited() {
    Session s;
    // Here the load succeeds with nobody in it. That shows the explanation instead of a retry
    // button, and u-hani is not preselected because the audience lacks that id.
    s.fx.service->script(QStringLiteral("GET"), kAudience, Answer::ok(QJsonArray{}));
    Page p(s, QJsonValue(QStringLiteral("u-hani")));
    QVERIFY(p.find<QLabel>("invites-empty")->isVisible());
    QCOMPARE(p.find<QLabel>("invites-empty")->text(), QStringLiteral("Everyone eligible is already a member or has a pending invitation."));
    QVERIFY(!p.find<QPushButton>("invites-choose")->isVisible());
    QVERIFY(!p.find<QPushButton>("invites-retry")->isVisible());
    QVERIFY(!p.find<QPushButton>("invites-send")->isEnabled());
}

void TestDiscussionInvites::pageIsHeldWhileSending() {
    Session s;
    Answer slow = Answer::ok(QJsonObject{{QStringLiteral("invited"), QJsonArray{QStringLiteral("u-hani")}}});
    // The delay keeps sending() true long enough for the checks below to run before the answer
    // comes.
    slow.delayMs = 800;
    s.fx.service->script(QStringLiteral("POST"), kInvitations, slow);
    Page p(s, QJsonValue(QStringLiteral("u-hani")));
    // Clicks directly because Page::send() would return only after sending has ended.
    QTest::mouseClick(p.find<QPushButton>("invites-send"), Qt::LeftButton);
    QTRY_VERIFY(p.page->sending());
    QCOMPARE(p.find<QPushButton>("invites-send")->text(), QStringLiteral("Sending…"));
    QVERIFY(!p.find<QPushButton>("invites-send")->isEnabled());
    QVERIFY(!p.find<QPushButton>("invites-choose")->isEnabled());
    QVERIFY(!p.find<QPushButton>("invites-back")->isEnabled());
    // Escape and remove() both have to have no effect while the request is under way: the page
    // stays current and u-hani keeps the row, so what is shown still matches what was sent.
    QTest::keyClick(p.page, Qt::Key_Escape);
    p.page->remove(QStringLiteral("u-hani"));
    QCOMPARE(p.navigator.current(), p.page.data());
    QCOMPARE(p.rows(), QStringList{QStringLiteral("u-hani")});
    QTRY_VERIFY(p.waiter->result.has_value());
    // The count is the length of the invited list in the answer, here one entry.
    QCOMPARE(p.waiter->result->value_or(QVariant()).toInt(), 1);
}

void TestDiscussionInvites::chosenRowsModel() {
    ChosenPeopleModel model;
    // Watches the model's signals during each change below and fails the test if they contradict
    // its rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto person = [](const char *id) {
        return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)}, {QStringLiteral("name"), QString::fromUtf8(id).toUpper()}};
    };
    model.setPeople({person("a"), person("c")});
    // The spies are attached after the first setPeople, so they count only the later changes.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // From a, c to a, b, c the existing rows keep their order, so b is inserted as row 1 with a
    // single signal. The reset count of one further down also proves that this step did not reset
    // the model.
    model.setPeople({person("a"), person("b"), person("c")});
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.index(1).data().toString(), QStringLiteral("B"));
    model.setPeople({person("c"), person("a")});   // another order: the rows start over
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.index(0).data(ChosenPeopleModel::IdRole).toString(), QStringLiteral("c"));
    model.setPeople({});
    QCOMPARE(model.rowCount(), 0);
}

void TestDiscussionInvites::groupIdIsOnePathSegment() {
    Session s;
    // The id contains characters that would otherwise change the path or begin a query or
    // fragment. Encoded, "/" becomes %2F, "?" %3F, "=" %3D and "#" %23, so the id remains one
    // segment in front of invite-audience.
    Page p(s, QJsonValue(), false, QStringLiteral("../g-launch?x=1#y"));
    QStringList paths;
    for (const devservice::Request &r : s.fx.service->received())
        if (r.method == u"GET" && r.path.startsWith(u"groups/")) paths << r.path;
    QCOMPARE(paths, QStringList{QStringLiteral("groups/..%2Fg-launch%3Fx%3D1%23y/invite-audience")});
    // No such group: the failure text, nothing preselected, nothing to send.
    QCOMPARE(p.page->notice(), std::optional<QString>(QStringLiteral("Could not complete the request. You can try again.")));
    QVERIFY(p.page->audience().isEmpty());
}

void TestDiscussionInvites::screenshots() {
    // The pictures go to the directory named by the environment variable, or to the temporary
    // directory when it is not set.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        // As the program runs in Arabic: the whole application right to left.
        QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        {
            Session s;
            // A failed send keeps the page open, so the picture shows the notice together with two
            // chosen people.
            s.fx.service->script(QStringLiteral("POST"), kInvitations, Answer::fail(429, QStringLiteral("Too many")));
            Page p(s, QJsonValue(QStringLiteral("u-hani")), arabic);
            p.page->setSelected({QStringLiteral("u-hani"), QStringLiteral("u-rania")});
            p.send();
            QTest::qWait(100);
            // save() returns false when the file cannot be written, which fails the test.
            QVERIFY(p.navigator.grab().save(dir + QStringLiteral("/discussion_invites_%1.png").arg(lang)));
        }
        Session s;
        s.fx.service->script(QStringLiteral("GET"), kAudience, Answer::fail(500, QStringLiteral("down")));
        Page p(s, QJsonValue(), arabic);
        QTest::qWait(100);
        QVERIFY(p.navigator.grab().save(dir + QStringLiteral("/discussion_invites_retry_%1.png").arg(lang)));
    }
    // The direction applies to the whole application, so it is put back for whatever runs
    // afterwards.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// Supplies main() with an application object. The moc file is included below because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(TestDiscussionInvites)
#include "tst_discussion_invites.moc"
