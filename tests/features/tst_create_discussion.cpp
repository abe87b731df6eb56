// Group creation against the stand-in service: the body on the wire and its request id across
// retries and changes, the checks before anything is sent, the confirmation, a failed load, a
// 401, the page held while creating, the topic's limit and the duration labels; screenshots in
// both languages.
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/create_discussion.h"
#include "zentaro/features/workspace_pages.h"

#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

// Drives the group creation page through its widgets against a test service, then checks what the
// user sees and which bodies were received. A test builds a Session first, which signs in and
// clears the request log, then scripts any special answers, and only then builds a Page, whose
// constructor pushes the form and waits for its load. From there it fills in the form, presses the
// button, answers the dialog and reads back the notice, the pop result or the recorded requests. A
// Page keeps a reference to its Session, so the Session has to be declared before it.
Q_DECLARE_METATYPE(devservice::Answer)

namespace {

// Members are built in declaration order: fx has to come before api, which takes its address from
// fx.base(). The lambda in exit captures this, so a Session must stay where it was built and not
// be copied or moved.
struct Session {
    Session() : api(fx.base()) {
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        // Signing in sends requests of its own; with the log cleared here, later counts start from
        // the page's traffic.
        fx.service->clearReceived();
    }
    QList<QByteArray> creations() const {
        QList<QByteArray> out;
        for (const devservice::Request &r : fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups"))) out << r.body;
        return out;
    }
    testing::ServiceFixture fx;
    Api api;
    int exits = 0;
    std::function<void()> exit = [this] { ++exits; };
};

// navigator is built from root, so root has to be declared above it. page is a QPointer because a
// successful creation pops the form, and the pointer then reads as null once the page is deleted.
struct Page {
    explicit Page(Session &s, bool arabic = false) : session(s), root(new QWidget), navigator(root) {
        navigator.resize(720, 760);
        navigator.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        page = qobject_cast<CreateDiscussion *>(createDiscussionPage(s.api, arabic, s.exit));
        waiter = std::make_unique<testing::PageWaiter>(navigator.push(page));
        navigator.show();
        QTRY_VERIFY(!page->loading());
    }
    template <typename T = QWidget> T *find(const char *name) const { return page->findChild<T *>(QString::fromUtf8(name)); }
    platform::ModalDialog *dialog() const {
        // An answered dialog can remain a child of the navigator until it is deleted, so hidden
        // ones are skipped. Otherwise a wait for the dialog to go away could time out on one
        // already closed.
        for (platform::ModalDialog *d : navigator.findChildren<platform::ModalDialog *>(QStringLiteral("create-discussion-confirm")))
            if (d->isVisible()) return d;
        return nullptr;
    }
    // Presses "Review invitations", confirms and waits for the answer.
    void attempt() {
        // Counting from the requests already there makes this usable twice on one page: the first
        // call starts at 0 and waits for one body, the second starts at 1 and waits for two.
        const qsizetype before = session.creations().size();
        QTest::mouseClick(find<QPushButton>("create-discussion-create"), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        QTest::mouseClick(dialog()->button(1), Qt::LeftButton);
        QTRY_VERIFY(session.creations().size() > before);
        // The arrival of the request is not yet its answer. A failure leaves the page open with
        // creating() false again, while a success may already have deleted it, so the null check
        // comes first.
        QTRY_VERIFY(!page || !page->creating());
    }
    Session &session;
    QWidget *root;
    platform::Navigator navigator;
    QPointer<CreateDiscussion> page;
    std::unique_ptr<testing::PageWaiter> waiter;
};

QString requestIdOf(const QByteArray &body) { return QJsonDocument::fromJson(body).object().value(QStringLiteral("request_id")).toString(); }

const QString kCheckNotice = QStringLiteral("Enter a topic and choose members.");

} // namespace

class TestCreateDiscussion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    // Runs after each test and lets the event loop turn for 50 ms, so deferred deletions and
    // queued events do not spill into the next one.
    void cleanup() { QTest::qWait(50); }

    void peopleSortByCodeUnits();
    void createdGroupPopsItsIdAsText();
    void requestIdAcrossAttempts_data();
    void requestIdAcrossAttempts();
    void checksBeforeSending_data();
    void checksBeforeSending();
    void cancelSendsNothing();
    void failedLoadShowsTheFormWithoutRetry_data();
    void failedLoadShowsTheFormWithoutRetry();
    void unauthorizedSignsOut();
    void pageIsHeldWhileCreating();
    void topicLimitAndDurationLabels();
    void screenshots();
};

void TestCreateDiscussion::peopleSortByCodeUnits() {
    // By UTF-16 code units the emoji's surrogate (0xD83D) comes before the full-width letter
    // (0xFF5A); by code points it would come after.
    const JsonBody body = CreateDiscussion::payload(QStringLiteral("  Plan  "), 7,
                                                    {QStringLiteral("ｚ"), QStringLiteral("😀"), QStringLiteral("é"),
                                                     QStringLiteral("a"), QStringLiteral("Z")});
    // The topic goes in with two spaces on either side and comes out trimmed. The first code units
    // run 0x5A, 0x61, 0xE9, 0xD83D, 0xFF5A, which is the expected order. The request id is not
    // part of this payload.
    QCOMPARE(body.toJson(), QStringLiteral(R"({"title":"Plan","days":7,"people":["Z","a","é","😀","ｚ"]})").toUtf8());
}

void TestCreateDiscussion::createdGroupPopsItsIdAsText() {
    Session s;
    Page p(s);
    QCOMPARE(p.page->audience().size(), 3);
    p.find<QLineEdit>("create-discussion-topic")->setText(QStringLiteral("  Release  "));
    p.page->setSelected({QStringLiteral("u-rania"), QStringLiteral("u-omar"), QStringLiteral("u-nadia")});
    p.attempt();
    QTRY_VERIFY(p.waiter->result.has_value());
    // The result is a nested optional: the outer one says that the page was popped, the inner one
    // whether it was popped with a value.
    const platform::PageResult result = *p.waiter->result;
    QVERIFY(result && result->typeId() == QMetaType::QString);
    QVERIFY(result->toString().startsWith(QStringLiteral("g-")));
    const QList<QByteArray> bodies = s.creations();
    QCOMPARE(bodies.size(), 1);
    // The keys in their order, the trimmed topic, a number of days and the ids sorted.
    QCOMPARE(bodies[0], QStringLiteral(R"({"title":"Release","days":1,"people":["u-nadia","u-omar","u-rania"],"request_id":")")
                                .toUtf8() + requestIdOf(bodies[0]).toUtf8() + "\"}");
    // The expected body above takes the id from the request itself, so this length is what the
    // test demands of it.
    QCOMPARE(requestIdOf(bodies[0]).size(), 32);
}

void TestCreateDiscussion::requestIdAcrossAttempts_data() {
    QTest::addColumn<QString>("change");
    // True when the second attempt must carry the first one's request id. The rows that keep it
    // leave the trimmed topic, the days and the set of people as they were; the others alter one
    // of the three.
    QTest::addColumn<bool>("same");
    QTest::newRow("retry after a failure keeps it") << "" << true;
    QTest::newRow("spaces around the topic keep it") << "topic spaces" << true;
    QTest::newRow("the same people picked in another order") << "reorder" << true;
    QTest::newRow("days changed renews it") << "days" << false;
    QTest::newRow("topic changed renews it") << "topic" << false;
    QTest::newRow("another person renews it") << "person" << false;
}

void TestCreateDiscussion::requestIdAcrossAttempts() {
    QFETCH(QString, change);
    QFETCH(bool, same);
    Session s;
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("groups"), Answer::fail(500, QStringLiteral("busy")), 2);
    Page p(s);
    QLineEdit *topic = p.find<QLineEdit>("create-discussion-topic");
    topic->setText(QStringLiteral("Plan"));
    p.page->setSelected({QStringLiteral("u-omar"), QStringLiteral("u-rania")});
    p.attempt();
    QCOMPARE(p.page->notice(), std::optional<QString>(QStringLiteral("Could not complete the request. Check the recipients and try again.")));
    QVERIFY(p.page);   // the page stays open with the form as it was
    QCOMPARE(topic->text(), QStringLiteral("Plan"));

    // The edits come after the first failure, so that a request with an id to compare against has
    // already been sent. An empty change matches none of these, and the second attempt is a plain
    // retry.
    if (change == u"topic spaces") topic->setText(QStringLiteral("  Plan "));
    if (change == u"topic") topic->setText(QStringLiteral("Plan B"));
    // The list starts at one day, so index 4 stands for 5 days, the number checked in the second
    // body below.
    if (change == u"days") p.find<QComboBox>("create-discussion-duration")->setCurrentIndex(4);
    if (change == u"person") p.page->setSelected({QStringLiteral("u-omar"), QStringLiteral("u-rania"), QStringLiteral("u-nadia")});
    if (change == u"reorder") {
        // QSet has no order of its own, so this set equals the first one however it was filled,
        // and the id has to stay the same.
        QSet<QString> other;
        other.insert(QStringLiteral("u-rania"));
        other.insert(QStringLiteral("u-omar"));
        p.page->setSelected(other);
    }
    p.attempt();
    const QList<QByteArray> bodies = s.creations();
    QCOMPARE(bodies.size(), 2);
    QCOMPARE(requestIdOf(bodies[0]) == requestIdOf(bodies[1]), same);
    if (change == u"days") QCOMPARE(QJsonDocument::fromJson(bodies[1]).object().value(QStringLiteral("days")).toInt(), 5);
}

void TestCreateDiscussion::checksBeforeSending_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QStringList>("people");
    QTest::newRow("a topic of spaces") << "   " << QStringList{"u-omar"};
    QTest::newRow("nobody chosen") << "Plan" << QStringList{};
    QTest::newRow("neither") << "" << QStringList{};
}

void TestCreateDiscussion::checksBeforeSending() {
    QFETCH(QString, topic);
    QFETCH(QStringList, people);
    Session s;
    Page p(s);
    p.find<QLineEdit>("create-discussion-topic")->setText(topic);
    p.page->setSelected(QSet<QString>(people.begin(), people.end()));
    QTest::mouseClick(p.find<QPushButton>("create-discussion-create"), Qt::LeftButton);
    // Something that must not happen cannot be waited for, so the event loop gets 100 ms in which
    // a dialog or a request could still turn up.
    QTest::qWait(100);
    QVERIFY(!p.dialog());
    QCOMPARE(p.page->notice(), std::optional<QString>(kCheckNotice));
    QVERIFY(p.find<QLabel>("create-discussion-notice")->isVisible());
    QVERIFY(s.creations().isEmpty());
}

void TestCreateDiscussion::cancelSendsNothing() {
    Session s;
    Page p(s);
    p.find<QLineEdit>("create-discussion-topic")->setText(QStringLiteral("Plan"));
    p.page->setSelected({QStringLiteral("u-omar"), QStringLiteral("u-nadia")});
    p.find<QComboBox>("create-discussion-duration")->setCurrentIndex(13);
    QTest::mouseClick(p.find<QPushButton>("create-discussion-create"), Qt::LeftButton);
    QTRY_VERIFY(p.dialog());
    QCOMPARE(p.dialog()->windowTitle(), QStringLiteral("Create discussion?"));
    QCOMPARE(p.dialog()->textLabel()->text(),
             QStringLiteral("Invite 2 people for 14 days. They choose whether to join. The group closes automatically and keeps its history."));
    QCOMPARE(p.dialog()->button(0)->text(), QStringLiteral("Cancel"));
    QCOMPARE(p.dialog()->button(1)->text(), QStringLiteral("Create"));
    // Escape has to count as Cancel: no request, no creation under way, and the form still open
    // without a pop result.
    QTest::keyClick(p.dialog(), Qt::Key_Escape);
    QTRY_VERIFY(!p.dialog());
    QTest::qWait(100);
    QVERIFY(s.creations().isEmpty());
    QVERIFY(!p.page->creating());
    QVERIFY(!p.waiter->result);
}

void TestCreateDiscussion::failedLoadShowsTheFormWithoutRetry_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("audience refused") << "group-audience" << Answer::fail(403, QStringLiteral("no"));
    // The audience request is not scripted to fail here, yet the audience is expected to stay
    // empty: both requests belong to one load, and a failure of either fails it.
    QTest::newRow("departments fail") << "departments" << Answer::fail(500, QStringLiteral("down"));
    QTest::newRow("audience not a list") << "group-audience" << Answer::ok(QJsonObject{{QStringLiteral("people"), 1}});
}

void TestCreateDiscussion::failedLoadShowsTheFormWithoutRetry() {
    QFETCH(QString, path);
    QFETCH(Answer, answer);
    Session s;
    s.fx.service->script(QStringLiteral("GET"), path, answer);
    Page p(s);
    QVERIFY(p.page->audience().isEmpty());
    QCOMPARE(p.page->notice(), std::optional<QString>(QStringLiteral("Could not complete the request. Check the recipients and try again.")));
    QVERIFY(p.find("create-discussion-form")->isVisible());
    QVERIFY(p.find<QPushButton>("create-discussion-create")->isEnabled());
    QCOMPARE(p.page->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("retry"))).size(), 0);
    QTest::qWait(100);
    // After a further 100 ms there is still one audience request, so the page did not repeat the
    // load by itself. The exit count below stays 0 even for the 403, unlike for a 401.
    QCOMPARE(s.fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("group-audience")).size(), 1);
    QCOMPARE(s.exits, 0);
}

void TestCreateDiscussion::unauthorizedSignsOut() {
    {
        // The block destroys the first Session and Page before the second pair is built. Here the
        // load itself gets the 401, so the exit was already called when the Page constructor
        // returns.
        Session s;
        s.fx.service->script(QStringLiteral("GET"), QStringLiteral("group-audience"), Answer::fail(401, QStringLiteral("Session expired")));
        Page p(s);
        QCOMPARE(s.exits, 1);
    }
    Session s;
    // This time the load succeeds and the POST is refused. The user is signed out once and sees no
    // notice, whereas a 500 to the same request shows one.
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("groups"), Answer::fail(401, QStringLiteral("Session expired")));
    Page p(s);
    p.find<QLineEdit>("create-discussion-topic")->setText(QStringLiteral("Plan"));
    p.page->setSelected({QStringLiteral("u-omar")});
    p.attempt();
    QCOMPARE(s.exits, 1);
    QVERIFY(!p.page->notice());
}

void TestCreateDiscussion::pageIsHeldWhileCreating() {
    Session s;
    Answer slow = Answer::ok(QJsonObject{{QStringLiteral("id"), QStringLiteral("g-slow")}});
    // The delay keeps the request under way while the held page is checked. The steps of attempt()
    // are written out below because that helper waits until creating is over.
    slow.delayMs = 800;
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("groups"), slow);
    Page p(s);
    p.find<QLineEdit>("create-discussion-topic")->setText(QStringLiteral("Plan"));
    p.page->setSelected({QStringLiteral("u-omar")});
    QTest::mouseClick(p.find<QPushButton>("create-discussion-create"), Qt::LeftButton);
    QTRY_VERIFY(p.dialog());
    QTest::mouseClick(p.dialog()->button(1), Qt::LeftButton);
    QTRY_VERIFY(p.page->creating());
    QPushButton *create = p.find<QPushButton>("create-discussion-create");
    QCOMPARE(create->text(), QStringLiteral("Creating…"));
    QVERIFY(!create->isEnabled());
    QVERIFY(p.find<QLineEdit>("create-discussion-topic")->isReadOnly());
    QVERIFY(!p.find<QPushButton>("create-discussion-choose")->isEnabled());
    QVERIFY(!p.find<QPushButton>("create-discussion-back")->isEnabled());
    // Neither Escape nor a direct call may get through. The call goes past the disabled button, so
    // it tests the guard in create() itself, and the single recorded POST at the end confirms it.
    QTest::keyClick(p.page, Qt::Key_Escape);
    auto again = p.page->create();   // a second press does nothing
    QCOMPARE(p.navigator.current(), p.page.data());
    QTRY_VERIFY(p.waiter->result.has_value());
    QCOMPARE(p.waiter->result->value_or(QVariant()).toString(), QStringLiteral("g-slow"));
    QCOMPARE(s.creations().size(), 1);
}

void TestCreateDiscussion::topicLimitAndDurationLabels() {
    for (const bool arabic : {false, true}) {
        Session s;
        Page p(s, arabic);
        QLineEdit *topic = p.find<QLineEdit>("create-discussion-topic");
        topic->setFocus();
        QTest::keyClicks(topic, QString(118, u'x'));
        // The 118 characters leave room for two, so y and z go in and w is dropped, which gives
        // exactly 120.
        QTest::keyClicks(topic, QStringLiteral("yzw"));
        QCOMPARE(topic->text(), QString(118, u'x') + QStringLiteral("yz"));
        QCOMPARE(p.find<QLabel>("create-discussion-topic-counter")->text(), QStringLiteral("120/120"));
        // A character is what the reader sees: an emoji with its modifier counts once.
        topic->setText(QString());
        QString faces;
        // One face is two code points and four UTF-16 units, so 120 of them take 480 units. A
        // limit counted in units would cut the text down to 30 faces.
        for (int i = 0; i < 120; ++i) faces += QStringLiteral("👍🏽");
        topic->setText(faces);
        QCOMPARE(topic->text(), faces);
        topic->setText(faces + QStringLiteral("👍🏽"));
        QCOMPARE(topic->text(), faces);

        QComboBox *duration = p.find<QComboBox>("create-discussion-duration");
        QCOMPARE(duration->count(), 30);
        QCOMPARE(duration->itemText(0), arabic ? QStringLiteral("1 أيام") : QStringLiteral("1 days"));
        QCOMPARE(duration->itemText(29), arabic ? QStringLiteral("30 أيام") : QStringLiteral("30 days"));
        QCOMPARE(p.page->days(), 1);
        // The days are the index plus one, which would give 0 for -1, a duration the list does not
        // offer.
        duration->setCurrentIndex(-1);   // nothing chosen counts as one day
        QCOMPARE(p.page->days(), 1);
        p.page->setSelected({QStringLiteral("u-omar"), QStringLiteral("u-nadia")});
        QCOMPARE(p.find<QLabel>("create-discussion-count")->text(),
                 arabic ? QStringLiteral("تم اختيار 2") : QStringLiteral("2 selected"));
    }
}

void TestCreateDiscussion::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        // As the program runs in Arabic: the whole application right to left.
        QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        Session s;
        Page p(s, arabic);
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        p.find<QLineEdit>("create-discussion-topic")->setText(arabic ? QStringLiteral("خطة الإطلاق") : QStringLiteral("Launch plan"));
        p.find<QComboBox>("create-discussion-duration")->setCurrentIndex(6);
        p.page->setSelected({QStringLiteral("u-omar"), QStringLiteral("u-nadia")});
        QTest::qWait(100);
        QVERIFY(p.navigator.grab().save(dir + QStringLiteral("/create_discussion_%1.png").arg(lang)));
        QTest::mouseClick(p.find<QPushButton>("create-discussion-create"), Qt::LeftButton);
        QTRY_VERIFY(p.dialog());
        QTest::qWait(100);
        QVERIFY(p.dialog()->grab().save(dir + QStringLiteral("/create_discussion_confirm_%1.png").arg(lang)));
        QTest::mouseClick(p.dialog()->button(0), Qt::LeftButton);
        QTRY_VERIFY(!p.dialog());
        QTest::qWait(100);   // the page hears the dialog's answer from the event loop
        // With nobody selected create() stops at its checks, so the third picture shows the notice
        // and no dialog.
        p.page->setSelected({});
        auto checked = p.page->create();
        QTRY_VERIFY(p.page->notice().has_value());
        QTest::qWait(100);
        QVERIFY(p.navigator.grab().save(dir + QStringLiteral("/create_discussion_notice_%1.png").arg(lang)));
    }
    // The direction belongs to the whole application and the last pass left it right to left, so
    // it is put back for whatever runs afterwards.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

QTEST_MAIN(TestCreateDiscussion)
#include "tst_create_discussion.moc"
