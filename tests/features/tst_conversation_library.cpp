// The conversation library: finding and trimming links, the tab split and the search, its list
// model, and the page against the stand-in service (loads, live events, failures, previews, links
// through the host's channel, copying).
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/messaging.h"
#include "platform/channels/messenger.h"
#include "platform/links_channel.h"
#include "platform/url_launcher.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/segmented_control.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/host_links.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/conversation_library.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Builds a message record with an attachment. An undefined `mime` leaves the key out, while a null
// one is stored as null, so the tab test can tell the two cases apart.
QJsonObject file(const QString &id, const QJsonValue &mime, qint64 size = 10, const QString &name = QStringLiteral("f")) {
    QJsonObject attachment{{QStringLiteral("message_id"), id}, {QStringLiteral("name"), name},
                           {QStringLiteral("size"), double(size)}};
    if (!mime.isUndefined()) attachment.insert(QStringLiteral("mime"), mime);
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("created"), 1}, {QStringLiteral("attachment"), attachment}};
}

// Builds a record with a body and no attachment key, so it can reach a tab only through the links
// in its text.
QJsonObject text(const QString &id, const QString &body) {
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("created"), 1}, {QStringLiteral("body"), body}};
}

// Keeps order and repeats, so comparing the result checks the sequence and how many items one
// message gave, not just which ids are present.
QStringList ids(const QList<LibraryItem> &items) {
    QStringList out;
    for (const LibraryItem &item : items) out.append(item.id());
    return out;
}

// A launcher that records what reached it and answers as told.
class RecordingLauncher : public platform::UrlLauncher {
public:
    // Records the address before answering, so a refused launch still shows up in `opened`. The
    // coroutine never suspends, and it takes the address by value, so its frame holds its own
    // copy.
    QCoro::Task<bool> openExternal(QUrl url) override {
        opened.append(url.toString());
        co_return answer;
    }
    QStringList opened;
    bool answer = true;
};

// A signed-in page on a navigator, with the library's exits counted.
struct LibraryPage {
    explicit LibraryPage(testing::ServiceFixture &fx, QString kind = QStringLiteral("direct"),
                         QString target = QStringLiteral("u-lina"), bool arabic = false, bool signIn = true)
        : api(fx.base()), root(new QWidget), navigator(root) {
        // Signing in comes before the page is built, so its first request already has a session.
        // Passing `signIn` as false gives a page whose requests are unauthorized.
        if (signIn) await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        navigator.resize(720, 900);
        page = new ConversationLibrary(api, kind, target, arabic, [this] { ++exits; }, AttachmentFiles());
        // The waiter takes over the pending push, so a test can later read the value the page was
        // popped with while the event loop keeps running.
        waiter.emplace(navigator.push(page));
        // Checks with `isVisible()` need a shown window, since Qt reports a child as visible only
        // when its ancestors are shown too.
        navigator.show();
    }
    // True only while the page exists and has no load running. It says nothing about success, so
    // tests that need data also wait for a non-empty list.
    bool settled() const { return page && !page->loading(); }

    Api api;
    QWidget *root;
    platform::Navigator navigator;
    // Becomes null when the page is deleted, which makes `settled()` return false instead of
    // touching a dead object.
    QPointer<ConversationLibrary> page;
    std::optional<testing::PageWaiter> waiter;
    int exits = 0;
};

} // namespace

// QtTest runs the private slots in declaration order and feeds each `_data` slot's rows to the
// slot of the same name. The class has no fields, and tests that need the service build their own
// fixture, so no result is passed from one to the next.
class TestConversationLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    // Waiters of pages that closed with their navigator resume from the event loop.
    void cleanup() { QTest::qWait(20); }

    void findsLinks_data();
    void findsLinks();
    void trimsLinks_data();
    void trimsLinks();
    void splitsTabs();
    void searchIgnoresCaseAndBlanks();
    void kilobytes_data();
    void kilobytes();
    void keepsMessagesNotDeleted();
    void modelFollowsReloadsByKey();

    void loadsTheDemoConversation();
    void threeEventsDuringALoadGiveOneMoreRequest();
    void failedLoadEmptiesAndALaterOneClears();
    void liveErrorKeepsTheList();
    void unauthorizedSignsOutWithoutText();
    void previewShowsAnEmptyFileAndRefusesAnOversizedOne();
    void secondTapDuringAPreviewOpensNothing();
    void liveEventUnderAPreviewStillReloads();
    void groupPreviewTakesTheGroupPath();
    void viewMessagePopsItsId();
    void linksOpenThroughTheHost();
    void copyPutsPlainText();
    void screenshots();
};

void TestConversationLibrary::findsLinks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    QTest::newRow("in parentheses before a full stop") << "See (https://a.example/x)." << QStringList{"https://a.example/x"};
    // The link holds one opener and one closer, so the last bracket belongs to it and must survive
    // the trimming.
    QTest::newRow("balanced parentheses stay")
        << "https://en.example.org/wiki/Tree_(graph) is it" << QStringList{"https://en.example.org/wiki/Tree_(graph)"};
    QTest::newRow("trailing question mark") << "up? https://s.example/up?" << QStringList{"https://s.example/up"};
    QTest::newRow("Arabic comma") << QStringLiteral("هنا https://d.example/guide، شكرا") << QStringList{"https://d.example/guide"};
    QTest::newRow("trailing slash stays") << "https://s.example/" << QStringList{"https://s.example/"};
    QTest::newRow("scheme in capitals") << "HTTPS://S.EXAMPLE/UP" << QStringList{"HTTPS://S.EXAMPLE/UP"};
    // Both have a scheme but an empty host: nothing follows the slashes in the first, and a third
    // slash follows in the second.
    QTest::newRow("no host is dropped") << "http:// and https:///path" << QStringList{};
    // Repeats are dropped within one message only. `splitsTabs` shows the same link in two
    // messages giving two items.
    QTest::newRow("twice in one message counts once")
        << "https://a.example/ and https://a.example/" << QStringList{"https://a.example/"};
    QTest::newRow("angle bracket ends a link") << "<https://a.example/b>c" << QStringList{"https://a.example/b"};
    QTest::newRow("double quote ends a link") << "\"https://a.example/q\"x" << QStringList{"https://a.example/q"};
    // A hex escape takes in as many hex digits as follow it. The `r` of `rest` is not one, so this
    // is character 1 and then `rest`; a word starting with a letter from a to f would change the
    // character.
    QTest::newRow("control character ends a link") << "https://a.example/t\x01rest" << QStringList{"https://a.example/t"};
    // The order is that of appearance in the text, not alphabetical, so `b.example` comes first.
    QTest::newRow("two different links in order")
        << "http://b.example then https://a.example" << QStringList{"http://b.example", "https://a.example"};
    QTest::newRow("other schemes are not links") << "ftp://a.example javascript:alert(1)" << QStringList{};
}

void TestConversationLibrary::findsLinks() {
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QCOMPARE(messageLinks(text), links);
}

// The rows fix the order of the steps: end punctuation goes first, then closing brackets without
// an opener, and punctuation is not looked at again afterwards.
void TestConversationLibrary::trimsLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("punctuation run") << "https://a.example/x!?.," << "https://a.example/x";
    QTest::newRow("closer without opener") << "https://a.example/x)" << "https://a.example/x";
    // The last character is a bracket, so the punctuation step removes nothing. The bracket step
    // then leaves `x.`, and the stop stays because there is no second pass.
    QTest::newRow("stop before a removed bracket stays") << "https://a.example/x.)" << "https://a.example/x.";
    QTest::newRow("balanced brackets stay") << "https://a.example/[x]" << "https://a.example/[x]";
    // With two closers and one opener, only the surplus closer goes, leaving the balanced `(x)`.
    QTest::newRow("two closers, one opener") << "https://a.example/(x))" << "https://a.example/(x)";
    QTest::newRow("braces") << "https://a.example/x}" << "https://a.example/x";
    QTest::newRow("Arabic semicolon and ideographic stop") << QStringLiteral("https://a.example/x؛。") << "https://a.example/x";
    // Trimming may use up the whole string, so it has to stop at the empty string rather than read
    // a last character that is not there.
    QTest::newRow("only punctuation") << "..." << "";
}

void TestConversationLibrary::trimsLinks() {
    QFETCH(QString, link);
    QFETCH(QString, trimmed);
    QCOMPARE(trimLink(link), trimmed);
}

void TestConversationLibrary::splitsTabs() {
    QJsonObject captioned = file(QStringLiteral("photo"), QStringLiteral("image/png"));
    // The photo has a link in its caption, so it must appear under media and under links. A
    // message is not limited to one tab.
    captioned.insert(QStringLiteral("caption"), QStringLiteral("at https://p.example/a"));
    captioned.insert(QStringLiteral("body"), QStringLiteral("https://ignored.example"));
    // Media needs a type starting with lower-case `image/` or `video/`. A missing type, a null
    // type and `Image/png` all fall to files, so an attachment is not lost for having an odd type.
    const LibraryTabs tabs = libraryTabs({captioned, file(QStringLiteral("video"), QStringLiteral("video/mp4")),
                                          file(QStringLiteral("nomime"), QJsonValue::Undefined),
                                          file(QStringLiteral("nullmime"), QJsonValue::Null),
                                          file(QStringLiteral("capital"), QStringLiteral("Image/png")),
                                          text(QStringLiteral("t1"), QStringLiteral("https://a.example https://b.example")),
                                          text(QStringLiteral("t2"), QStringLiteral("https://a.example"))});
    QCOMPARE(ids(tabs.media), (QStringList{"photo", "video"}));
    QCOMPARE(ids(tabs.files), (QStringList{"nomime", "nullmime", "capital"}));
    // The caption wins over the body; one link in two messages is two items.
    QCOMPARE(ids(tabs.links), (QStringList{"photo", "t1", "t1", "t2"}));
    QCOMPARE(tabs.links.at(0).url(), QStringLiteral("https://p.example/a"));
    // The link items are photo, t1, t1, t2, so index 2 is the second link in t1's body. Links keep
    // message order first and text order within a message.
    QCOMPARE(tabs.links.at(2).url(), QStringLiteral("https://b.example"));
}

void TestConversationLibrary::searchIgnoresCaseAndBlanks() {
    QJsonObject plan = file(QStringLiteral("plan"), QStringLiteral("application/pdf"), 1, QStringLiteral("Quarterly Plan.pdf"));
    QJsonObject notes = file(QStringLiteral("notes"), QStringLiteral("text/plain"), 1, QStringLiteral("notes.txt"));
    notes.insert(QStringLiteral("caption"), QStringLiteral("for the quarterly review"));
    const LibraryTabs tabs = libraryTabs({plan, notes, file(QStringLiteral("x"), QStringLiteral("text/plain"))});
    // The query is trimmed and compared without case. `plan` matches by its file name and `notes`
    // by its caption, so both fields are searched.
    QCOMPARE(ids(searchLibrary(tabs.files, QStringLiteral("  QUARTERLY "))), (QStringList{"plan", "notes"}));
    // A query of blanks counts as no query and keeps the three files, rather than looking for
    // spaces in names.
    QCOMPARE(ids(searchLibrary(tabs.files, QStringLiteral("   "))).size(), 3);
    QCOMPARE(ids(searchLibrary(tabs.files, QStringLiteral("nothing"))).size(), 0);
}

void TestConversationLibrary::kilobytes_data() {
    // The column type must match the type fetched in the test, so the rows wrap their numbers in
    // `qint64`; a plain `int` would not match it.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0 bytes") << qint64(0) << "0 KB";
    QTest::newRow("1 byte") << qint64(1) << "1 KB";
    // Sizes round up: 1536 / 1024 is 1.5, shown as 2. One byte therefore shows as 1 KB, and only
    // zero or a negative size shows 0.
    QTest::newRow("1,536 bytes") << qint64(1536) << "2 KB";
    QTest::newRow("exactly 1 KB") << qint64(1024) << "1 KB";
    QTest::newRow("negative") << qint64(-5) << "0 KB";
    // The largest value is 2^63 - 1, which rounds up to 2^53 KB. Adding 1023 before dividing would
    // overflow here, so the rounding has to be done another way.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9007199254740992 KB";
}

void TestConversationLibrary::kilobytes() {
    QFETCH(qint64, size);
    QFETCH(QString, shown);
    QCOMPARE(kilobytesText(size), shown);
}

void TestConversationLibrary::keepsMessagesNotDeleted() {
    QJsonObject a = text(QStringLiteral("A"), {});
    a.insert(QStringLiteral("deleted"), false);
    QJsonObject b = text(QStringLiteral("B"), {});
    QJsonObject c = text(QStringLiteral("C"), {});
    c.insert(QStringLiteral("deleted"), true);
    QJsonObject d = text(QStringLiteral("D"), {});
    // A numeric 1 counts as deleted just like true, while false, null and a missing key keep the
    // message.
    d.insert(QStringLiteral("deleted"), 1);
    QJsonObject e = text(QStringLiteral("E"), {});
    e.insert(QStringLiteral("deleted"), QJsonValue::Null);
    const auto kept = libraryMessages(QJsonObject{{QStringLiteral("messages"), QJsonArray{a, b, c, d, e}}});
    QStringList order;
    for (const QJsonObject &m : kept) order.append(m.value(QStringLiteral("id")).toString());
    // C and D are dropped and the rest come out in reverse of the order received: A, B, E becomes
    // E, B, A.
    QCOMPARE(order, (QStringList{"E", "B", "A"}));

    // The three wrong shapes are an array at the top, `messages` as an object, and a list entry
    // that is not an object. One bad entry rejects the whole answer instead of being skipped.
    for (const QJsonValue &wrong : {QJsonValue(QJsonArray{}), QJsonValue(QJsonObject{{"messages", QJsonObject{}}}),
                                    QJsonValue(QJsonObject{{"messages", QJsonArray{1}}})}) {
        bool threw = false;
        try {
            libraryMessages(wrong);
        } catch (const TypeError &) {
            threw = true;
        }
        QVERIFY(threw);
    }
}

void TestConversationLibrary::modelFollowsReloadsByKey() {
    LibraryItemsModel model;
    // The tester listens to the model's signals and checks its structure on each change, so a
    // wrong row range in an insert or removal fails the test even where no line below looks at it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto items = [](const QStringList &names) {
        QList<QJsonObject> messages;
        for (const QString &n : names) messages.append(file(n, QStringLiteral("text/plain")));
        return libraryTabs(messages).files;
    };
    model.setItems(items({"a", "b", "c"}), false);
    QPersistentModelIndex b = model.index(1);
    // The spy is made after the first fill, so only the later calls to `setItems` are counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // From a, b, c to new, a, b, the kept rows a and b stay in the same relative order. The model
    // can therefore remove c and insert new without a reset, which would make the persistent index
    // invalid.
    model.setItems(items({"new", "a", "b"}), false);
    QCOMPARE(resets.size(), 0);
    QVERIFY(b.isValid());
    // The index followed its item from row 1 to row 2, as a view's selection and current row
    // would.
    QCOMPARE(b.row(), 2);
    model.setItems(items({"b", "a"}), false);   // order changed: a reset
    QCOMPARE(resets.size(), 1);
    model.setBusy({QStringLiteral("a")});
    // After the reset the rows are b, a, so the busy item is at row 1.
    QVERIFY(model.index(1).data(LibraryItemsModel::BusyRole).toBool());
    // The same link twice as two link rows of one message stays two rows.
    model.setItems(libraryTabs({text(QStringLiteral("m"), QStringLiteral("https://x.example https://y.example"))}).links, true);
    QCOMPARE(model.rowCount(), 2);
}

void TestConversationLibrary::loadsTheDemoConversation() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    const LibraryTabs &tabs = p.page->tabs();
    QCOMPARE(ids(tabs.media), (QStringList{"m-lib-video", "m-lib-photo"}));
    QVERIFY(ids(tabs.files).contains(QStringLiteral("m-lib-oversized")));
    QVERIFY(!ids(tabs.links).contains(QStringLiteral("m-lib-deleted")));
    auto *tabsControl = p.page->findChild<platform::SegmentedControl *>(QStringLiteral("library-tabs"));
    QCOMPARE(tabsControl->segment(0)->text(), QStringLiteral("Photos (2)"));
    QCOMPARE(tabsControl->segment(1)->text(), QStringLiteral("Files (6)"));
    // The label is saved before the search text is set. Tab counts describe the whole
    // conversation, so a search that hides each row must leave them as they were.
    const QString linksLabel = tabsControl->segment(2)->text();
    p.page->findChild<QLineEdit *>(QStringLiteral("library-search"))->setText(QStringLiteral("nothing matches this"));
    QCOMPARE(tabsControl->segment(2)->text(), linksLabel);
    QVERIFY(p.page->findChild<QLabel *>(QStringLiteral("library-empty"))->isVisible());
    QCOMPARE(p.page->model()->rowCount(), 0);
    const auto asked = fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("messages/u-lina"));
    // Still one request after the search, which shows that filtering works on the messages already
    // loaded.
    QCOMPARE(asked.size(), 1);
}

void TestConversationLibrary::threeEventsDuringALoadGiveOneMoreRequest() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    // The live stream must be open before the first poke, or the event would have no listener and
    // no load would start.
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && fx.service->openStreams() > 0; }));
    fx.service->clearReceived();
    Answer slow = Answer::ok(QJsonObject{{QStringLiteral("messages"), QJsonArray{}}});
    // The delay keeps the first load running long enough for three more events to arrive during
    // it.
    slow.delayMs = 600;
    fx.service->script(QStringLiteral("GET"), QStringLiteral("messages/{peer}"), slow);
    fx.service->poke();
    // Poking again before this load has begun could merge the events into it, and the test would
    // then prove nothing about events during a load.
    QVERIFY(QTest::qWaitFor([&] { return p.page->loading(); }));
    fx.service->poke();
    fx.service->poke();
    fx.service->poke();
    QTest::qWait(200);
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }, 5000));
    // The page may look settled for a moment between the slow load and the one that follows. The
    // pause lets the follow-up start before the second wait.
    QTest::qWait(300);
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }, 5000));
    // One request is the slow load, and the other is the single reload that stands for the three
    // events.
    QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("messages/u-lina")).size(), 2);
}

void TestConversationLibrary::failedLoadEmptiesAndALaterOneClears() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    fx.service->script(QStringLiteral("GET"), QStringLiteral("messages/{peer}"), Answer::fail(500, QStringLiteral("Broken")));
    // A failed load empties the list, unlike the live error in `liveErrorKeepsTheList`, which
    // leaves it alone.
    await(p.page->load());
    QVERIFY(p.page->items().isEmpty());
    QCOMPARE(p.page->error(), std::optional(ConversationLibrary::failureText(false)));
    QVERIFY(p.page->findChild<QLabel *>(QStringLiteral("library-error"))->isVisible());
    // The two labels exclude each other: a list emptied by a failure must not read as a
    // conversation without items.
    QVERIFY(!p.page->findChild<QLabel *>(QStringLiteral("library-empty"))->isVisible());
    // An answer of the wrong shape fails the same way.
    fx.service->script(QStringLiteral("GET"), QStringLiteral("messages/{peer}"), Answer::ok(QJsonArray{}));
    await(p.page->load());
    QVERIFY(p.page->error().has_value());
    // The scripted answers are used up, so the service answers with its own data again. A
    // successful load both clears the error and refills the list.
    await(p.page->load());
    QVERIFY(!p.page->error().has_value());
    QVERIFY(!p.page->items().isEmpty());
}

void TestConversationLibrary::liveErrorKeepsTheList() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty() && fx.service->openStreams() > 0; }));
    const qsizetype before = p.page->items().size();
    // This fails the event stream, not a message request. The items on screen are still valid, so
    // the page reports the error and keeps them.
    fx.service->pokeStatus(500);
    QVERIFY(QTest::qWaitFor([&] { return p.page->error().has_value(); }));
    QCOMPARE(p.page->items().size(), before);
    QCOMPARE(p.exits, 0);
}

void TestConversationLibrary::unauthorizedSignsOutWithoutText() {
    testing::ServiceFixture fx;
    LibraryPage p(fx, QStringLiteral("direct"), QStringLiteral("u-lina"), false, false);
    // Without a session the first load is refused, and the page leaves through its exit callback.
    // It shows no error text, since the user is leaving the page anyway.
    QVERIFY(QTest::qWaitFor([&] { return p.exits == 1; }));
    QVERIFY(!p.page->error().has_value());
}

void TestConversationLibrary::previewShowsAnEmptyFileAndRefusesAnOversizedOne() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    // Looks in the files tab only and returns an empty record for an unknown id.
    const auto item = [&](const QString &id) {
        for (const LibraryItem &i : p.page->tabs().files)
            if (i.id() == id) return i.record;
        return QJsonObject{};
    };
    // The task is kept rather than awaited, because it finishes only when the preview is popped.
    // Awaiting it here would wait for a pop that comes further down.
    auto opening = p.page->preview(item(QStringLiteral("m-lib-empty")));
    QVERIFY(QTest::qWaitFor([&] { return qobject_cast<AttachmentPreview *>(p.navigator.current()); }));
    // The id stays busy for as long as the preview is open, not just during the download.
    QVERIFY(p.page->busy().contains(QStringLiteral("m-lib-empty")));
    p.navigator.pop();
    await(std::move(opening));
    QVERIFY(p.page->busy().isEmpty());
    QVERIFY(!p.page->error().has_value());

    // Awaiting directly works here because no page is opened. The refusal must leave the library
    // on top, set the error and release the busy id, or that row could not be opened again.
    await(p.page->preview(item(QStringLiteral("m-lib-oversized"))));
    QCOMPARE(p.navigator.current(), p.page.data());
    QCOMPARE(p.page->error(), std::optional(ConversationLibrary::failureText(false)));
    QVERIFY(p.page->busy().isEmpty());
}

void TestConversationLibrary::secondTapDuringAPreviewOpensNothing() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->tabs().media.isEmpty(); }));
    // Index 1 is `m-lib-photo`, as the demo media are the video and then the photo.
    const QJsonObject photo = p.page->tabs().media.at(1).record;
    // A QCoro task starts running when called, so the id is already busy when the second call is
    // made on the next line.
    auto first = p.page->preview(photo);
    await(p.page->preview(photo));   // returns at once: its id is busy
    QVERIFY(QTest::qWaitFor([&] { return qobject_cast<AttachmentPreview *>(p.navigator.current()); }));
    // The three levels are the root widget, the library and one preview; a second preview would
    // make it four.
    QCOMPARE(p.navigator.depth(), 3);
    // The path names `msg-demo-photo` while the record's id is `m-lib-photo`, so the download is
    // not addressed by the record's id.
    QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("files/msg-demo-photo")).size(), 1);
    p.navigator.pop();
    await(std::move(first));
}

void TestConversationLibrary::liveEventUnderAPreviewStillReloads() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->tabs().media.isEmpty() && fx.service->openStreams() > 0; }));
    auto opening = p.page->preview(p.page->tabs().media.at(1).record);
    QVERIFY(QTest::qWaitFor([&] { return qobject_cast<AttachmentPreview *>(p.navigator.current()); }));
    // Cleared after the preview has opened, so the count below covers only what the live event
    // causes.
    fx.service->clearReceived();
    // A new file arrives in the conversation while the preview covers the page.
    QJsonArray messages{file(QStringLiteral("m-new"), QStringLiteral("application/pdf"), 2048, QStringLiteral("New.pdf"))};
    // The conversation is replaced rather than extended, so the files tab must end up with exactly
    // `m-new`.
    devservice::messaging::setMessages(*fx.service, QStringLiteral("direct"), QStringLiteral("u-sara"), QStringLiteral("u-lina"), messages);
    fx.service->poke();
    QVERIFY(QTest::qWaitFor([&] { return ids(p.page->tabs().files) == QStringList{"m-new"}; }));
    QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("messages/u-lina")).size(), 1);
    // The reload changes the covered page only and must not close or replace the preview on top.
    QVERIFY(qobject_cast<AttachmentPreview *>(p.navigator.current()));
    p.navigator.pop();
    await(std::move(opening));
}

void TestConversationLibrary::groupPreviewTakesTheGroupPath() {
    testing::ServiceFixture fx;
    LibraryPage p(fx, QStringLiteral("group"), QStringLiteral("g-launch"));
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->tabs().files.isEmpty(); }));
    // A group is loaded from `groups/`, not `messages/`, and the download below sits under the
    // same group path.
    QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("groups/g-launch")).size(), 1);
    auto opening = p.page->preview(p.page->tabs().files.at(0).record);
    QVERIFY(QTest::qWaitFor([&] { return qobject_cast<AttachmentPreview *>(p.navigator.current()); }));
    QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("groups/g-launch/files/msg-demo-plan")).size(), 1);
    p.navigator.pop();
    await(std::move(opening));
}

void TestConversationLibrary::viewMessagePopsItsId() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && p.page->model()->rowCount() > 0; }));
    QListView *list = p.page->list();
    const QModelIndex first = p.page->model()->index(0);
    const QString id = first.data(LibraryItemsModel::IdRole).toString();
    // The rectangle is in viewport coordinates, which is why the click goes to the viewport and
    // not to the list widget.
    const QRect rect = list->visualRect(first);
    // "View message" sits at the end of the row under the tile: bottom right in English.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 40, rect.bottom() - 22));
    QVERIFY(QTest::qWaitFor([&] { return p.waiter->result.has_value(); }));
    // There are two levels of optional: the outer one says the page has closed, the inner one
    // holds what it was closed with. A close without a value becomes an empty string and fails the
    // comparison.
    QCOMPARE(p.waiter->result->value_or(QVariant()).toString(), id);
}

void TestConversationLibrary::linksOpenThroughTheHost() {
    testing::ServiceFixture fx;
    platform::channels::Messenger messenger;
    // The handler sits on the host end of the messenger and `HostLinks` gets the app end, so a
    // link takes the full path: page, channel, handler, launcher.
    platform::channels::MethodChannel served(messenger.host(), platform::kLinksChannel);
    served.setHandler([](const platform::channels::MethodCall &call, platform::channels::MethodReply reply) {
        platform::handleLinksCall(call, std::move(reply));
    });
    HostLinks::connectHost(&messenger.app());
    RecordingLauncher launcher;
    // Declared after the launcher, so it is destroyed first and does not outlast the object it
    // points to.
    platform::UrlLauncherOverride installed(&launcher);

    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    await(p.page->openLink(QStringLiteral("https://status.korvane.example/")));
    // The address passes through the channel unchanged, including its trailing slash.
    QCOMPARE(launcher.opened, QStringList{"https://status.korvane.example/"});
    QVERIFY(!p.page->error().has_value());

    // The call still reaches the launcher but is answered with false, which the page must report
    // as a failure and not take as success.
    launcher.answer = false;
    await(p.page->openLink(QStringLiteral("https://status.korvane.example/")));
    QCOMPARE(p.page->error(), std::optional(ConversationLibrary::failureText(false)));

    // Nobody serving the channel is a failure too.
    HostLinks::connectHost(nullptr);
    // The load clears the error left by the refused launch, so the error checked at the end can
    // only come from the link opened without a host.
    await(p.page->load());
    QVERIFY(!p.page->error().has_value());
    await(p.page->openLink(QStringLiteral("https://status.korvane.example/")));
    QVERIFY(p.page->error().has_value());
}

void TestConversationLibrary::copyPutsPlainText() {
    testing::ServiceFixture fx;
    LibraryPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }));
    // The link contains markup on purpose. It must reach the clipboard as written, with no HTML
    // form that a rich text editor would paste as bold.
    p.page->copyLink(QStringLiteral("https://a.example/<b>bold</b>"));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->text(), QStringLiteral("https://a.example/<b>bold</b>"));
    QVERIFY(!data->hasHtml());
    auto *host = platform::SnackBarHost::of(p.page);
    QVERIFY(host->current());
    QCOMPARE(host->current()->text(), QStringLiteral("Link copied"));
}

void TestConversationLibrary::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    testing::ServiceFixture fx;
    for (const bool arabic : {false, true}) {
        // The language is given at construction, so each one gets a new page. Both use the same
        // service and show the same conversation.
        LibraryPage p(fx, QStringLiteral("direct"), QStringLiteral("u-lina"), arabic);
        QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
        const QString language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        for (const QString &tab : {QStringLiteral("media"), QStringLiteral("files"), QStringLiteral("links")}) {
            p.page->setTab(tab);
            // Gives the event loop time to lay out and paint the new tab before it is grabbed.
            QTest::qWait(50);
            // Two languages and three tabs give six images. They are not compared with anything;
            // the test itself only requires that the pages load.
            p.navigator.grab().save(dir + QStringLiteral("/library-%1-%2.png").arg(tab, language));
        }
    }
}

// Creates the application object that the widgets need and runs the slots. The include below it is
// required because the `Q_OBJECT` class is declared in a source file.
QTEST_MAIN(TestConversationLibrary)
#include "tst_conversation_library.moc"
