// Announcements: the receipt texts and recipient rows, the details page's read mark, pin, files
// and failures, and the list's single flight with one follow-up fetch, against the stand-in
// service on loopback; screenshots of the list and both details views in both languages.
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/announcements.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/announcement_details.h"
#include "zentaro/features/announcement_message.h"
#include "zentaro/features/announcement_records.h"
#include "zentaro/features/announcements_list.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/safety_report.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;
namespace an = devservice::announcements;

// Drives the announcement pages and their helper classes from outside and checks them by the
// requests that reach the service, the state of the widgets and the calls to exit. A Session
// starts a service, signs in and empties the request log; a case then scripts answers or pokes a
// live event, builds a page on the session's api and waits for it to settle before comparing. The
// Session is declared first in those cases, so it outlives the page that uses its api. Receipt
// texts, recipient rows, card texts and the row model are checked directly, without a service.
Q_DECLARE_METATYPE(QJsonObject)

namespace {

// Text that does not parse, or is not an object, gives an empty object and no error, so a typo in
// a literal shows up as missing fields in the case that uses it.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// A signed-in Sara (or another demo person) against a fresh stand-in service.
struct Session {
    // The login has to finish before the log is cleared: its own requests would otherwise count in
    // the exact request lists that the cases compare.
    explicit Session(const QString &user = QStringLiteral("sara")) : api(fx.base()) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
        fx.service->clearReceived();
    }
    int count(const QString &method, const QString &path) const {
        return int(fx.service->receivedFor(method, path).size());
    }
    // Requests as "METHOD path" in order of arrival. The events request is left out, because it
    // would otherwise turn up inside lists that are compared exactly.
    QStringList sent() const {
        QStringList out;
        for (const devservice::Request &r : fx.service->received())
            if (r.path != u"events") out << r.method + u' ' + r.path;
        return out;
    }
    // Declared before api, because api is built from fx.base(); destruction runs the other way
    // round, so the service is still there when api goes.
    testing::ServiceFixture fx;
    Api api;
    int exits = 0;
    // Holds this, so a Session must stay where it was built and must outlive the pages that were
    // given exit. Cases read exits to tell a sign-out from an ordinary failure.
    std::function<void()> exit = [this] { ++exits; };
};

// A details page inside a navigator, so that previews can be pushed over it.
struct DetailsPage {
    // The size is set before the page is pushed and shown, so layout starts from fixed dimensions.
    // root must stay declared ahead of navigator, which is built from it.
    DetailsPage(Session &s, const QString &id, bool arabic = false) : root(new QWidget), navigator(root) {
        navigator.resize(720, 900);
        page = new AnnouncementDetails(s.api, id, arabic, s.exit);
        waiter = std::make_unique<testing::PageWaiter>(navigator.push(page));
        navigator.show();
    }
    // True means only that loading ended within 10 seconds, not that it worked: callers check
    // announcement() and error() themselves. A page that has been deleted gives false after the
    // timeout rather than a crash.
    bool settled() { return QTest::qWaitFor([&] { return page && !page->loading(); }, 10000); }
    // Searches again at every call, so no pointer to a card is held across a reload of the page.
    QList<AttachmentCard *> cards() const { return page->findChildren<AttachmentCard *>(); }
    QWidget *root;
    platform::Navigator navigator;
    // A QPointer turns null when the page is deleted, which is what the check in settled() relies
    // on.
    QPointer<AnnouncementDetails> page;
    std::unique_ptr<testing::PageWaiter> waiter;
};

// The temporary directory serves only when the variable is not set. Missing parent directories are
// created as well, since saving a picture does not create them.
QString screenshotDir() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Every case that needs a service builds its own Session, so read marks, pins and scripted answers
// do not carry over and the cases can run alone or in any order.
class TestAnnouncements : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first case, so every widget built later already gets the theme.
    void initTestCase() { AppTheme::install(false); }
    // Closed pages hand their results back from the event loop: let them, before the next case.
    void cleanup() { QTest::qWait(100); }

    // Qt Test calls a slot ending in _data to fill the table, then runs the slot of the same name
    // once per row; the two names must stay in step.
    void summary_data();
    void summary();
    void recipientRows_data();
    void recipientRows();
    void cardTexts();

    void recipientReadMarkIsSentOnce();
    void ownAnnouncementSendsNoReadMarkAndShowsReceipts_data();
    void ownAnnouncementSendsNoReadMarkAndShowsReceipts();
    void failedReadMarkShowsOnlyTheTextAndIsSentAgain();
    void notFoundOnRefreshDropsTheShownOne();
    void unauthorizedSignsOut();
    void loadAskedForDuringALoadIsDropped();
    void pinForMe();
    void reportGoesToTheSafetyDialog();
    void files_data();
    void files();
    void cardsAreInertWhileAPreviewIsOpen();

    void listEventsDuringAFetchCauseOneFollowUp();
    void reloadDuringTheFirstFetchCompletesAfterTheFollowUp();
    void listFailuresKeepTheRows();
    void listUnauthorizedSignsOut();
    void listReloadsAfterTheDetailsPagePops();
    void listModelChangesRowsInPlace();

    void screenshots();
};

// The viewed field picks the wording: any number, 0 included, gives "Viewed by", while a missing
// or null one gives the acknowledgement text with confirmed as the count.
void TestAnnouncements::summary_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("expected");
    QTest::newRow("views") << obj(R"({"sent":true,"total":5,"viewed":3})") << false << QStringLiteral("Viewed by 3 of 5");
    QTest::newRow("views in Arabic") << obj(R"({"sent":true,"total":5,"viewed":3})") << true
                                     << QStringLiteral("اطّلع 3 من 5");
    QTest::newRow("acknowledgements") << obj(R"({"sent":true,"total":5,"confirmed":3})") << false
                                      << QStringLiteral("3 of 5 acknowledged");
    QTest::newRow("confirmed missing counts 0") << obj(R"({"sent":true,"total":5})") << false
                                                << QStringLiteral("0 of 5 acknowledged");
    // Null counts as missing in both fields: viewed does not select the view wording, and
    // confirmed falls back to 0, giving "0 of 5 acknowledged".
    QTest::newRow("viewed null is acknowledgements") << obj(R"({"sent":true,"total":5,"viewed":null,"confirmed":null})")
                                                     << false << QStringLiteral("0 of 5 acknowledged");
    QTest::newRow("acknowledgements in Arabic") << obj(R"({"sent":true,"total":5})") << true
                                                << QStringLiteral("أكّد 0 من 5 الاطلاع");
    // Guards against testing viewed for being non-zero: with 0 of 4 the wording must still be the
    // one for views.
    QTest::newRow("viewed 0 is still view receipts") << obj(R"({"sent":true,"total":4,"viewed":0})") << false
                                                     << QStringLiteral("Viewed by 0 of 4");
}

// Each row also serves as the base for three altered records, so the conditions for having
// receipts are checked with both kinds of receipt.
void TestAnnouncements::summary() {
    QFETCH(QJsonObject, record);
    QFETCH(bool, arabic);
    QFETCH(QString, expected);
    QCOMPARE(announcementReceiptSummary(record, arabic), expected);
    // The sent line is the summary with a prefix, for example "Sent · Viewed by 3 of 5".
    QCOMPARE(announcementSentLine(record, arabic),
             (arabic ? QStringLiteral("مرسل") : QStringLiteral("Sent")) + QStringLiteral(" · ") + expected);

    // Without total, or not sent, there are no receipts at all.
    QJsonObject noTotal = record;
    noTotal.remove(QStringLiteral("total"));
    QVERIFY(!AnnouncementRecord(noTotal).showsReceipts());
    QVERIFY(announcementSentLine(noTotal, arabic).isEmpty());
    noTotal.insert(QStringLiteral("total"), QJsonValue::Null);
    QVERIFY(!AnnouncementRecord(noTotal).showsReceipts());
    QJsonObject received = record;
    // The number 1 does not pass for true: sent has to be the JSON boolean.
    received.insert(QStringLiteral("sent"), 1);
    QVERIFY(!AnnouncementRecord(received).showsReceipts());
}

// The three results follow different rules. The view subtitle needs read to be exactly true, and
// the acknowledgement subtitle needs any acknowledged value that is not null. done follows read
// when it is true or false, and falls back to acknowledged when read is missing or null.
void TestAnnouncements::recipientRows_data() {
    QTest::addColumn<QJsonObject>("recipient");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("viewSubtitle");
    QTest::addColumn<QString>("ackSubtitle");
    QTest::newRow("read, acknowledged") << obj(R"({"read":true,"acknowledged":"x"})") << true << "Viewed" << "Acknowledged";
    QTest::newRow("read, not acknowledged") << obj(R"({"read":true})") << true << "Viewed" << "Awaiting acknowledgement";
    // An explicit false in read wins over the acknowledgement, so done is false although the
    // subtitle says "Acknowledged".
    QTest::newRow("read false, acknowledged: clock") << obj(R"({"read":false,"acknowledged":"x"})") << false
                                                     << "Not viewed yet" << "Acknowledged";
    QTest::newRow("read false, nothing") << obj(R"({"read":false})") << false << "Not viewed yet"
                                         << "Awaiting acknowledgement";
    // With read missing, acknowledged decides, and 0 is a value that is not null: done is true
    // while the view subtitle still says "Not viewed yet".
    QTest::newRow("read missing, acknowledged: double check") << obj(R"({"acknowledged":0})") << true
                                                              << "Not viewed yet" << "Acknowledged";
    QTest::newRow("read null, acknowledged false still counts") << obj(R"({"read":null,"acknowledged":false})") << true
                                                                << "Not viewed yet" << "Acknowledged";
    QTest::newRow("read missing, acknowledged null") << obj(R"({"acknowledged":null})") << false << "Not viewed yet"
                                                     << "Awaiting acknowledgement";
    QTest::newRow("read 1 is not true") << obj(R"({"read":1})") << false << "Not viewed yet" << "Awaiting acknowledgement";
}

void TestAnnouncements::recipientRows() {
    QFETCH(QJsonObject, recipient);
    QFETCH(bool, done);
    QFETCH(QString, viewSubtitle);
    QFETCH(QString, ackSubtitle);
    const AnnouncementRecipientRecord r(recipient);
    QCOMPARE(r.done(), done);
    // The first argument picks the wording, true for views and false for acknowledgements; the
    // same record can therefore read "Not viewed yet" in one and "Acknowledged" in the other.
    QCOMPARE(r.subtitle(true, false), viewSubtitle);
    QCOMPARE(r.subtitle(false, false), ackSubtitle);
}

void TestAnnouncements::cardTexts() {
    // The body falls back from message_body to body; null counts as missing.
    QCOMPARE(AnnouncementRecord(obj(R"({"message_body":null,"body":"B"})")).body(), QStringLiteral("B"));
    QCOMPARE(AnnouncementRecord(obj(R"({"message_body":"M","body":"B"})")).body(), QStringLiteral("M"));
    QCOMPARE(AnnouncementRecord(obj(R"({"title":null})")).title(), QString());
    // A sender that is null and one whose name is empty both end in the same fallback text,
    // checked here in one language each.
    QCOMPARE(announcementSenderName(AnnouncementRecord(obj(R"({"sender":null})")), false),
             QStringLiteral("Sender unavailable"));
    QCOMPARE(announcementSenderName(AnnouncementRecord(obj(R"({"sender":{"name":""}})")), true),
             QStringLiteral("بيانات المرسل غير متوفرة"));

    // Text from the service stays plain: markup shows as written.
    AnnouncementMessage card(obj(R"({"id":"a1","title":"<b>T</b>","body":"<i>x</i>","unread":true,
                                     "sender":{"name":"<u>N</u>","title":"Lead","department_path":"Ops / Site"}})"),
                             false, true, {}, {});
    // Checks every label, because a QLabel left on its default format guesses from the content and
    // would render "<b>T</b>" as bold text.
    for (QLabel *label : card.findChildren<QLabel *>()) QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("announcement-title"))->text(), QStringLiteral("<b>T</b>"));
    QVERIFY(card.findChild<QLabel *>(QStringLiteral("announcement-body"))->textInteractionFlags() &
            Qt::TextSelectableByMouse);
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("announcement-reference"))->text(), QStringLiteral("a1"));
    QCOMPARE(card.findChild<QWidget *>(QStringLiteral("announcement-unread"))->accessibleName(), QStringLiteral("Unread"));
    // This sender carries both a title and a department path, and two sender lines are expected.
    QCOMPARE(card.findChildren<QLabel *>(QStringLiteral("announcement-sender-line")).size(), 2);

    // The list form carries no reference and a plain body.
    AnnouncementMessage row(obj(R"({"id":"a1","body":"x"})"), false, false, [] {}, {});
    QVERIFY(!row.findChild<QLabel *>(QStringLiteral("announcement-reference")));
    QVERIFY(!(row.findChild<QLabel *>(QStringLiteral("announcement-body"))->textInteractionFlags() &
              Qt::TextSelectableByMouse));
}

// Follows one unread announcement through its whole life: fetched, marked as read, shown,
// refreshed by a live event, then opened again in a second page.
void TestAnnouncements::recipientReadMarkIsSentOnce() {
    Session s;
    {
        DetailsPage d(s, an::kWelcome);
        QVERIFY(d.settled());
        QVERIFY(d.page->announcement());
        // The mark's live poke may load the page once more, never with a second mark.
        QCOMPARE(s.sent().mid(0, 2), (QStringList{"GET announcements/an-welcome", "POST announcements/an-welcome/read"}));
        // Counted over the whole log, unlike the comparison above, which looks at the first two
        // requests and leaves room for a further GET.
        QCOMPARE(s.count("POST", "announcements/an-welcome/read"), 1);
        // The page's own copy must change along with the service's state, which is checked
        // separately below; otherwise the unread dot would stay after a successful mark.
        QVERIFY(!AnnouncementRecord(*d.page->announcement()).unread());
        QVERIFY(!d.page->findChild<QWidget *>(QStringLiteral("announcement-unread")));
        QVERIFY(d.page->findChild<QToolButton *>(QStringLiteral("announcement-report"))->isVisibleTo(d.page));
        QVERIFY(!d.page->findChild<QWidget *>(QStringLiteral("announcement-receipts"))->isVisibleTo(d.page));
        QVERIFY(an::isRead(*s.fx.service, an::kWelcome, QStringLiteral("u-sara")));
        // A live event loads it again without a second mark.
        QTest::qWait(100);
        // Together with the wait above, this lets a load started by the mark's own event finish,
        // so that gets is a steady base for the exact count that follows.
        QVERIFY(d.settled());
        const int gets = s.count("GET", "announcements/an-welcome");
        s.fx.service->poke();
        // Polled because the event reaches the page over the stream; exactly one more GET is
        // expected for one poke.
        QTRY_COMPARE(s.count("GET", "announcements/an-welcome"), gets + 1);
        QVERIFY(d.settled());
        QCOMPARE(s.count("POST", "announcements/an-welcome/read"), 1);
    }
    // The first page is gone by now, so the log holds only what the second one sends. The service
    // already has the announcement as read, hence a GET and no POST.
    s.fx.service->clearReceived();
    DetailsPage again(s, an::kWelcome);
    QVERIFY(again.settled());
    QCOMPARE(s.sent(), QStringList{"GET announcements/an-welcome"});
}

void TestAnnouncements::ownAnnouncementSendsNoReadMarkAndShowsReceipts_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("note");
    QTest::addColumn<QStringList>("subtitles");
    QTest::addColumn<QList<bool>>("done");
    // The rows agree with the summary: two of the five recipients have viewed it, giving "Viewed
    // by 2 of 5".
    QTest::newRow("view receipts") << an::kViews << "Viewed by 2 of 5" << true
                                   << QStringList{"Not viewed yet", "Viewed", "Not viewed yet", "Viewed", "Not viewed yet"}
                                   << QList<bool>{false, true, false, true, false};
    // The last recipient has acknowledged but is not done, the case of an explicit false in read.
    // The summary still counts that acknowledgement, giving 2 of 3.
    QTest::newRow("acknowledgement receipts") << an::kAcks << "2 of 3 acknowledged" << false
                                              << QStringList{"Awaiting acknowledgement", "Acknowledged", "Acknowledged"}
                                              << QList<bool>{false, true, false};
}

void TestAnnouncements::ownAnnouncementSendsNoReadMarkAndShowsReceipts() {
    QFETCH(QString, id);
    QFETCH(QString, summary);
    QFETCH(bool, note);
    QFETCH(QStringList, subtitles);
    QFETCH(QList<bool>, done);
    Session s;
    // The service calls its own announcement unread: still no read mark.
    QJsonObject own = await(s.api.request(QStringLiteral("GET"), QStringLiteral("announcements/") + id)).toObject();
    own.insert(QStringLiteral("unread"), true);
    // Drops the GET made just above for the setup, since the page's requests are compared as an
    // exact list.
    s.fx.service->clearReceived();
    // Plays the service's real answer back with only unread changed, so the receipts and
    // recipients checked below are still the service's own data.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements/") + id, Answer::ok(own));
    DetailsPage d(s, id);
    QVERIFY(d.settled());
    QCOMPARE(s.sent(), QStringList{"GET announcements/" + id});
    QVERIFY(!d.page->findChild<QToolButton *>(QStringLiteral("announcement-report"))->isVisibleTo(d.page));
    QVERIFY(d.page->findChild<QWidget *>(QStringLiteral("announcement-receipts"))->isVisibleTo(d.page));
    QCOMPARE(d.page->findChild<QLabel *>(QStringLiteral("announcement-receipt-summary"))->text(), summary);
    QCOMPARE(d.page->findChild<QLabel *>(QStringLiteral("announcement-receipt-note"))->isVisibleTo(d.page), note);
    QCOMPARE(d.page->findChild<QLabel *>(QStringLiteral("announcement-sent"))->text(), "Sent · " + summary);
    AnnouncementRecipientsModel *model = d.page->recipients();
    // Has to come before the loop: a mismatch ends the case here, where at(i) would otherwise run
    // past the end of the expected lists.
    QCOMPARE(model->rowCount(), int(subtitles.size()));
    for (int i = 0; i < model->rowCount(); ++i) {
        QCOMPARE(model->index(i).data(AnnouncementRecipientsModel::SubtitleRole).toString(), subtitles.at(i));
        QCOMPARE(model->index(i).data(AnnouncementRecipientsModel::DoneRole).toBool(), done.at(i));
    }
}

// The read mark is part of the load: the GET succeeds, but the failed POST makes the whole load
// fail and nothing of the announcement is shown.
void TestAnnouncements::failedReadMarkShowsOnlyTheTextAndIsSentAgain() {
    Session s;
    // A scripted answer is used up by one matching request, so the second load below reaches the
    // service's normal behaviour. The {id} in the path stands for whichever announcement is asked
    // for.
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("announcements/{id}/read"),
                         Answer::fail(500, QStringLiteral("Down")));
    DetailsPage d(s, an::kWelcome);
    QVERIFY(d.settled());
    QVERIFY(!d.page->announcement());
    // The page shows its own fixed text, not the "Down" that came with the answer.
    QCOMPARE(d.page->error(), std::optional<QString>(QStringLiteral("Request failed. Try again.")));
    QVERIFY(d.page->findChild<QLabel *>(QStringLiteral("announcement-load-error"))->isVisibleTo(d.page));
    QVERIFY(!an::isRead(*s.fx.service, an::kWelcome, QStringLiteral("u-sara")));
    s.fx.service->clearReceived();
    await(d.page->load());
    // Both requests go out again, because the service never recorded the first mark.
    QCOMPARE(s.sent(), (QStringList{"GET announcements/an-welcome", "POST announcements/an-welcome/read"}));
    QVERIFY(d.page->announcement());
    QVERIFY(!d.page->error());
}

void TestAnnouncements::notFoundOnRefreshDropsTheShownOne() {
    Session s;
    DetailsPage d(s, an::kPolicy);
    QVERIFY(d.settled());
    QVERIFY(d.page->announcement());
    // Any other failure keeps it on screen with the text under it.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements/{id}"), Answer::fail(500, "x"));
    await(d.page->load());
    QVERIFY(d.page->announcement());
    // Two labels share the work: announcement-error sits with an announcement that is kept,
    // announcement-load-error appears when there is none to show.
    QVERIFY(d.page->findChild<QLabel *>(QStringLiteral("announcement-error"))->isVisibleTo(d.page));
    // A 404 says the announcement no longer exists, so the page drops what it had instead of
    // keeping stale text on screen.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements/{id}"), Answer::fail(404, "gone"));
    await(d.page->load());
    QVERIFY(!d.page->announcement());
    QCOMPARE(d.page->findChild<QLabel *>(QStringLiteral("announcement-load-error"))->text(),
             QStringLiteral("Request failed. Try again."));
    // Polled, as the card may leave the widget tree only after the event loop has run.
    QTRY_VERIFY(!d.page->findChild<AnnouncementMessage *>());
    QVERIFY(!d.page->findChild<QToolButton *>(QStringLiteral("announcement-report"))->isVisibleTo(d.page));
    QCOMPARE(s.exits, 0);
}

// A 401 ends the session: exit is called once, loading still ends, and no error text is set.
void TestAnnouncements::unauthorizedSignsOut() {
    Session s;
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements/{id}"), Answer::fail(401, "expired"));
    DetailsPage d(s, an::kPolicy);
    QVERIFY(d.settled());
    QCOMPARE(s.exits, 1);
    QVERIFY(!d.page->error());
}

void TestAnnouncements::loadAskedForDuringALoadIsDropped() {
    Session s;
    Answer slow = Answer::ok(obj(R"({"id":"an-policy","title":"T"})"));
    // The delay has to outlast the opening of the stream, the second load and both pokes;
    // otherwise they would not fall inside the first load.
    slow.delayMs = 300;
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements/{id}"), slow);
    DetailsPage d(s, an::kPolicy);
    // A poke reaches the page only through an open stream, so the pokes below must wait for it.
    QTRY_COMPARE(s.fx.service->openStreams(), 1);
    auto second = d.page->load();
    s.fx.service->poke();
    s.fx.service->poke();
    QVERIFY(d.settled());
    // Gives a load that was wrongly queued time to show up in the count. The list differs here: it
    // does make one follow-up fetch.
    QTest::qWait(200);
    QCOMPARE(s.count("GET", "announcements/an-policy"), 1);
}

void TestAnnouncements::pinForMe() {
    Session s;
    DetailsPage d(s, an::kWelcome);
    QVERIFY(d.settled());
    auto *pin = d.page->findChild<QPushButton *>(QStringLiteral("announcement-pin"));
    QCOMPARE(pin->text(), QStringLiteral("Pin for me"));
    s.fx.service->clearReceived();
    // Sends the opposite of the current state: unpinned gives {"pinned":true}, and the second call
    // further down gives {"pinned":false}.
    await(d.page->togglePin());
    const QList<devservice::Request> patches = s.fx.service->receivedFor("PATCH", "pins/announcement/an-welcome");
    QCOMPARE(patches.size(), 1);
    QCOMPARE(patches.first().body, QByteArray(R"({"pinned":true})"));
    // The reload is the page's own or the one the service's poke starts, whichever comes first.
    QTRY_COMPARE(s.sent().mid(0, 2), (QStringList{"PATCH pins/announcement/an-welcome", "GET announcements/an-welcome"}));
    QTRY_COMPARE(pin->text(), QStringLiteral("Unpin for me"));
    // The reload must be over before the log is cleared and the next toggle starts, or its GET
    // could land in the next step's log.
    QVERIFY(d.settled());
    QVERIFY(pin->isEnabled());
    s.fx.service->clearReceived();
    await(d.page->togglePin());
    QCOMPARE(s.fx.service->receivedFor("PATCH", "pins/announcement/an-welcome").first().body,
             QByteArray(R"({"pinned":false})"));
    QTRY_COMPARE(pin->text(), QStringLiteral("Pin for me"));
    QVERIFY(d.settled());

    // A failed pin shows the text and leaves the announcement and the button usable.
    s.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("pins/announcement/{id}"), Answer::fail(500, "x"));
    await(d.page->togglePin());
    QVERIFY(d.page->announcement());
    QCOMPARE(d.page->error(), std::optional<QString>(QStringLiteral("Request failed. Try again.")));
    QVERIFY(pin->isEnabled());
}

void TestAnnouncements::reportGoesToTheSafetyDialog() {
    Session s;
    DetailsPage d(s, an::kWelcome);
    QVERIFY(d.settled());
    QStringList asked;
    // The replacement records its arguments and ends without suspending, so no dialog opens and
    // the click can be checked by the four recorded strings.
    d.page->setReport([&asked](QWidget *context, Api &, bool arabic, QString kind, QString target) -> QCoro::Task<void> {
        asked << kind << target << (arabic ? "ar" : "en") << (context ? "context" : "none");
        co_return;
    });
    d.page->findChild<QToolButton *>(QStringLiteral("announcement-report"))->click();
    QTRY_COMPARE(asked, (QStringList{"announcement", "an-welcome", "en", "context"}));

    // Unreplaced, it is the safety report dialog for this announcement: no person to choose.
    DetailsPage real(s, an::kWelcome);
    QVERIFY(real.settled());
    real.page->findChild<QToolButton *>(QStringLiteral("announcement-report"))->click();
    ReportDialog *dialog = nullptr;
    // Searched from the window rather than the page, and polled because the dialog appears only
    // after the click has been handled. The inner parentheses keep the assignment as the tested
    // value.
    QTRY_VERIFY((dialog = real.navigator.window()->findChild<ReportDialog *>()));
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("report-person")));
    auto *cancel = real.navigator.window()->findChild<QAbstractButton *>(QStringLiteral("report-cancel"));
    QVERIFY(cancel);
    cancel->click();
    QTRY_VERIFY(!real.navigator.window()->findChild<ReportDialog *>());
}

void TestAnnouncements::files_data() {
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<bool>("opens");
    QTest::newRow("empty file") << QJsonValue(QString()) << false;
    // The smallest content that opens; "x" encodes to "eA==".
    QTest::newRow("one byte") << QJsonValue(QString::fromLatin1(QByteArray("x").toBase64())) << true;
    // The limit is 25 × 1024 × 1024 = 26,214,400 decoded bytes, and it is inclusive.
    QTest::newRow("exactly the limit") << QJsonValue(QString::fromLatin1(QByteArray(26'214'400, 'a').toBase64())) << true;
    // Both sizes encode to 34,952,536 characters, because 26,214,400 and 26,214,401 bytes each
    // need 8,738,134 groups of four. Only the padding differs, so the length of the text alone
    // cannot tell this row from the one above.
    QTest::newRow("one byte over") << QJsonValue(QString::fromLatin1(QByteArray(26'214'401, 'a').toBase64())) << false;
    // This is "eA==" with its last character replaced by one outside the alphabet. Qt's default
    // decoding skips such characters and would still yield "x", so the row demands strict
    // decoding.
    QTest::newRow("bad base64") << QJsonValue(QStringLiteral("eA=*")) << false;
    QTest::newRow("data not text") << QJsonValue(12) << false;
}

void TestAnnouncements::files() {
    QFETCH(QJsonValue, data);
    QFETCH(bool, opens);
    Session s;
    // Added before the page is built, so its first load already sees the file.
    an::addFile(*s.fx.service, an::kWelcome, QStringLiteral("f-case"), QStringLiteral("case.txt"),
                QStringLiteral("text/plain"), data);
    DetailsPage d(s, an::kWelcome);
    QVERIFY(d.settled());
    // Not awaited yet: when the file opens, the task ends only after the preview has been closed,
    // so waiting here would block the case.
    auto opening = d.page->openFile(QStringLiteral("f-case"));
    if (opens) {
        QTRY_VERIFY(qobject_cast<AttachmentPreview *>(d.navigator.current()));
        QVERIFY(d.page->openingFile());
        QVERIFY(!d.page->error());
        // Closing the preview is what lets the task finish; only then does openingFile() turn
        // false.
        d.navigator.pop();
        await(std::move(opening));
        QVERIFY(!d.page->openingFile());
    } else {
        await(std::move(opening));
        // A refused file pushes no preview, and the announcement stays with the error text under
        // it.
        QCOMPARE(d.navigator.current(), d.page.data());
        QCOMPARE(d.page->error(), std::optional<QString>(QStringLiteral("Request failed. Try again.")));
        QVERIFY(d.page->announcement());
        QVERIFY(!d.page->openingFile());
    }
}

void TestAnnouncements::cardsAreInertWhileAPreviewIsOpen() {
    Session s;
    DetailsPage d(s, an::kWelcome);
    QVERIFY(d.settled());
    QCOMPARE(d.cards().size(), 2);
    for (AttachmentCard *card : d.cards()) QVERIFY(card->isEnabled());
    QTest::mouseClick(d.cards().first(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<AttachmentPreview *>(d.navigator.current()));
    QVERIFY(d.page->findChild<QWidget *>(QStringLiteral("announcement-file-progress"))->isVisibleTo(d.page));
    // All cards are disabled, not just the clicked one, because the page opens one file at a time.
    for (AttachmentCard *card : d.cards()) QVERIFY(!card->isEnabled());
    s.fx.service->clearReceived();
    // Calls the page directly, past the disabled cards, to show that openFile itself refuses a
    // second file while one is open. The log was cleared just before, so the first file's GET is
    // not counted.
    auto second = d.page->openFile(an::kWelcomeFile);
    QTest::qWait(50);
    QCOMPARE(s.count("GET", "announcements/an-welcome/files/f-agenda"), 0);
    d.navigator.pop();
    QTRY_VERIFY(!d.page->openingFile());
    for (AttachmentCard *card : d.cards()) QVERIFY(card->isEnabled());
}

// The list's constructor starts the first fetch. Events that arrive during it are merged: three
// pokes lead to one more request, two in all.
void TestAnnouncements::listEventsDuringAFetchCauseOneFollowUp() {
    Session s;
    Answer slow = Answer::ok(QJsonArray{});
    slow.delayMs = 400;
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements"), slow);
    AnnouncementsList list(s.api, false, s.exit);
    QTRY_COMPARE(s.fx.service->openStreams(), 1);
    QVERIFY(list.loading());
    for (int i = 0; i < 3; ++i) s.fx.service->poke();
    QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), 10000);
    // Leaves time for a wrong third fetch to appear before the requests are counted.
    QTest::qWait(200);
    QCOMPARE(s.count("GET", "announcements"), 2);
    QCOMPARE(list.items().size(), 5);   // the follow-up's answer: Sara's demo rows
}

// Calling load() while a fetch is running does not return with that fetch's answer: the task waits
// for the follow-up, whose data is newer than the call.
void TestAnnouncements::reloadDuringTheFirstFetchCompletesAfterTheFollowUp() {
    Session s;
    Answer slow = Answer::ok(QJsonArray{});
    slow.delayMs = 300;
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements"), slow);
    AnnouncementsList list(s.api, false, s.exit);
    QVERIFY(list.waiting());
    await(list.load());
    // Done only once the follow-up answered: two requests, and its rows in place.
    QCOMPARE(s.count("GET", "announcements"), 2);
    QVERIFY(!list.waiting());
    // The first answer was an empty array, so five rows prove that the second one was applied.
    QCOMPARE(list.model()->rowCount(), 5);
}

void TestAnnouncements::listFailuresKeepTheRows() {
    Session s;
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements"), Answer::fail(500, "x"));
    AnnouncementsList list(s.api, false, s.exit);
    // waiting() covers the time up to the first outcome, and a failure ends it as well as an
    // answer does.
    QTRY_VERIFY(!list.waiting());
    auto *error = list.findChild<QLabel *>(QStringLiteral("announcements-error"));
    auto *empty = list.findChild<QLabel *>(QStringLiteral("announcements-empty"));
    QCOMPARE(error->text(), QStringLiteral("Could not load announcements."));
    QVERIFY(error->isVisibleTo(&list));
    // With no rows yet, the error and the empty text show together; once there are rows, a failure
    // shows the error alone.
    QVERIFY(empty->isVisibleTo(&list));
    await(list.load());
    QVERIFY(!error->isVisibleTo(&list));
    QVERIFY(!empty->isVisibleTo(&list));
    QCOMPARE(list.items().size(), 5);
    // A successful status with an object instead of an array is treated as a failure, so the five
    // rows stay.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements"), Answer::ok(QJsonObject{}));
    await(list.load());
    QVERIFY(error->isVisibleTo(&list));   // an answer that is not a list
    QCOMPARE(list.items().size(), 5);
    // A real empty array is an answer, not a failure: it clears the rows, shows the empty text and
    // removes the error.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements"), Answer::ok(QJsonArray{}));
    await(list.load());
    QVERIFY(!error->isVisibleTo(&list));
    QVERIFY(empty->isVisibleTo(&list));
    QCOMPARE(s.exits, 0);
}

void TestAnnouncements::listUnauthorizedSignsOut() {
    Session s;
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("announcements"), Answer::fail(401, "expired"));
    AnnouncementsList list(s.api, false, s.exit);
    QTRY_COMPARE(s.exits, 1);
    QVERIFY(!list.error());
    // The list must also stop waiting on a 401, although it has neither rows nor an error to show.
    QVERIFY(!list.waiting());
}

void TestAnnouncements::listReloadsAfterTheDetailsPagePops() {
    Session s;
    QWidget *root = new QWidget;
    platform::Navigator navigator(root);
    auto *list = new AnnouncementsList(s.api, false, s.exit);
    testing::PageWaiter waiter(navigator.push(list));
    navigator.resize(720, 900);
    navigator.show();
    QTRY_COMPARE(list->items().size(), 5);
    QVERIFY(AnnouncementRecord(list->items().first()).unread());
    // Enter on the first row opens it; it is read once open; back on the list, the dot is gone.
    list->view()->setFocus();
    list->view()->setCurrentIndex(list->model()->index(0));
    QTest::keyClick(list->view(), Qt::Key_Return);
    AnnouncementDetails *details = nullptr;
    QTRY_VERIFY((details = qobject_cast<AnnouncementDetails *>(navigator.current())));
    // The announcement is set only after the read mark has succeeded, so popping from here on
    // cannot overtake the mark.
    QTRY_VERIFY(details->announcement().has_value());
    const int before = s.count("GET", "announcements");
    navigator.pop();
    // More than before, not exactly one more, since the live event caused by the read mark may
    // start a fetch of its own.
    QTRY_VERIFY(s.count("GET", "announcements") > before);
    QTRY_VERIFY(!list->loading());
    QVERIFY(!AnnouncementRecord(list->items().first()).unread());
}

void TestAnnouncements::listModelChangesRowsInPlace() {
    AnnouncementsModel model;
    // Checks the model's signals and indexes while it changes, and reports a violation as a
    // failure of this case.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<QJsonObject> rows;
    for (int i = 0; i < 5; ++i) rows << QJsonObject{{"id", QStringLiteral("a%1").arg(i)}, {"title", "T"}};
    model.setItems(rows);
    // A height is stored for a row at one width, here 600; rows 0 and 3 get one so that a kept and
    // a dropped value can be compared.
    model.cacheHeight(0, 600, 120);
    model.cacheHeight(3, 600, 140);
    // The spies start after the first fill, so they count only what the later setItems calls emit.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Setting equal rows must emit no dataChanged, so a refresh that brings nothing new does not
    // repaint the list.
    model.setItems(rows);
    QCOMPARE(changed.size(), 0);
    rows[3].insert(QStringLiteral("unread"), true);
    model.setItems(rows);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 1);
    // The range runs from row 3 to row 3, so only the changed row is announced and only its cached
    // height is lost.
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 3);
    QCOMPARE(model.cachedHeight(0, 600), std::optional<int>(120));   // kept
    QCOMPARE(model.cachedHeight(3, 600), std::nullopt);              // measured again
    // Taking a1 out of a0 to a4 leaves four rows, and a2 moves up to row 1.
    rows.removeAt(1);
    model.setItems(rows);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(1).data(AnnouncementsModel::IdRole).toString(), QStringLiteral("a2"));
}

// Makes eight pictures, one list and three details views per language. The checks cover loading
// and saving; the pictures are not compared with anything.
void TestAnnouncements::screenshots() {
    const QString dir = screenshotDir();
    for (const bool arabic : {false, true}) {
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        {
            // A new service for each picture keeps the read marks sent by one page from changing
            // what the next one shows.
            Session s;
            QWidget *root = new QWidget;
            platform::Navigator navigator(root);
            navigator.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
            auto *list = new AnnouncementsList(s.api, arabic, s.exit);
            testing::PageWaiter waiter(navigator.push(list));
            navigator.resize(760, 1000);
            navigator.show();
            QTRY_COMPARE(list->items().size(), 5);
            // Gives the event loop a moment to finish layout and painting after the rows arrive,
            // before the picture is taken.
            QTest::qWait(50);
            QVERIFY(navigator.grab().save(dir + QStringLiteral("/announcements_list_%1.png").arg(lang)));
        }
        for (const QString &id : {an::kWelcome, an::kViews, an::kAcks}) {
            Session s;
            DetailsPage d(s, id, arabic);
            // The direction is set on the navigator, separately from the page's own language flag,
            // so that the whole window is mirrored.
            d.navigator.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
            QVERIFY(d.settled());
            QTest::qWait(50);
            QVERIFY(d.navigator.grab().save(dir + QStringLiteral("/announcement_%1_%2.png").arg(id, lang)));
        }
    }
}

// Supplies main with a QApplication, which the widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in a source file rather than a header.
QTEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
