// Message search: the filter under a zone with daylight-saving changes, the body on the wire,
// paging with the stored filters, failures that keep the hits, the popped conversation and the
// date range, against the stand-in service on loopback; screenshots in both languages.
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/message_search.h"
#include "platform/widgets/date_range_dialog.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/message_search.h"
#include "zentaro/features/paged_records.h"
#include "zentaro/features/search_audit_records.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using platform::DateRange;
using testing::await;

// Test data travels in QVariants, so the optional range must be a known meta type before it can be
// a column or be fetched. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<DateRange>)

namespace {

// A fixed zone keeps the expected times the same on any machine. Berlin is one hour ahead of UTC
// in winter and two in summer, and in 2026 it changes on 29 March and 25 October.
const QTimeZone kBerlin("Europe/Berlin");

// Whole hours in UTC as seconds since the epoch, so the expected values below are written without
// using the zone under test.
double utc(int y, int m, int d, int h) {
    return double(QDateTime(QDate(y, m, d), QTime(h, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

// A logged-in client with its own service. The order of the members matters: `api` takes its
// address from `fx`, so `fx` must be declared, and so built, first.
struct Session {
    Session() : api(fx.base()) {
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        // Forgets the login traffic, so tests look at what was sent after the session was ready.
        fx.service->clearReceived();
    }
    // The bodies of the searches sent, as the wire carried them.
    QList<QByteArray> bodies() const {
        QList<QByteArray> out;
        for (const devservice::Request &r : fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("message-search")))
            out << r.body;
        return out;
    }
    // With no search sent yet the index is -1, value() gives an empty array and the result is an
    // empty object rather than a crash.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(bodies().value(bodies().size() - 1)).object(); }
    testing::ServiceFixture fx;
    Api api;
    int exits = 0;
    // Stands in for signing out and counts the calls. It holds `this`, so a Session must stay
    // where it was built and not be copied or moved.
    std::function<void()> exit = [this] { ++exits; };
};

// The page inside a navigator, as the workspace pushes it.
struct Page {
    // Pushes the page over an empty root, sets the Berlin zone before any search and shows the
    // window, since the tests ask about visibility and send real clicks.
    explicit Page(Session &s, bool arabic = false) : root(new QWidget), navigator(root) {
        navigator.resize(720, 900);
        page = new MessageSearch(s.api, arabic, s.exit);
        page->setTimeZone(kBerlin);
        // The waiter takes what push() returns, so a test can look at the result after the page
        // has closed.
        waiter = std::make_unique<testing::PageWaiter>(navigator.push(page));
        navigator.show();
    }
    // Looks below the page by object name and type, and gives null when nothing matches; the
    // default type finds any widget.
    template <typename T = QWidget> T *find(const char *name) const { return page->findChild<T *>(QString::fromUtf8(name)); }
    // Fills both fields, so a sender left out clears the one from an earlier search. It returns
    // once the page is no longer busy, whether the search worked or failed.
    void search(const QString &query, const QString &sender = {}) {
        find<QLineEdit>("search-query")->setText(query);
        find<QLineEdit>("search-sender")->setText(sender);
        QTest::mouseClick(find<QPushButton>("search-run"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }, 10000));
    }
    void more() {
        QPushButton *button = find<QPushButton>("search-more");
        // The check makes each call a test in itself: after a failed page, calling more() again
        // proves that the button is still offered.
        QVERIFY(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }, 10000));
    }
    QWidget *root;
    platform::Navigator navigator;
    // Popping the page can delete it, and a QPointer then turns null instead of dangling.
    QPointer<MessageSearch> page;
    std::unique_ptr<testing::PageWaiter> waiter;
};

// The number goes into the id, the name and the body, so hits with different numbers compare as
// different while the rest stays constant.
QJsonObject hit(int i) {
    return {{QStringLiteral("target_id"), QStringLiteral("u-%1").arg(i)},
            {QStringLiteral("chat_name"), QStringLiteral("Chat %1").arg(i)},
            {QStringLiteral("kind"), QStringLiteral("direct")},
            {QStringLiteral("sender_name"), QStringLiteral("Sender")},
            {QStringLiteral("created"), 1.8e9},
            {QStringLiteral("body"), QStringLiteral("text %1").arg(i)}};
}

// The variable names the folder and the temporary folder is used when it is unset. Missing parents
// are created, and files from an earlier run are overwritten because their names are fixed.
QString screenshotDir() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Most tests build a fresh Session and Page, so scripted answers and recorded requests do not leak
// from one to the next. The filter and text tables call the functions directly, and the picker
// tests use the widgets alone.
class TestMessageSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A closed page hands back its result from the event loop: let it, so no waiter is left over.
    void cleanup() { QTest::qWait(100); }
    // A failure here stops the whole run. Without the zone data the date rows would fail one by
    // one with misleading numbers.
    void initTestCase() {
        AppTheme::install(false);
        QVERIFY2(kBerlin.isValid(), "the time zone data is installed");
    }

    void filters_data();
    void filters();
    void dateRangeText_data();
    void dateRangeText();

    void wireBodyKeepsTheKeysInOrder();
    void emptyFilterShowsOnlyTheError();
    void morePagesWithTheStoredFilters();
    void newSearchReplacesOnlyWhenItsAnswerArrives();
    void failedPageKeepsTheHitsAndCanBeAskedAgain();
    void hasMoreOnlyWhenTrue_data();
    void hasMoreOnlyWhenTrue();
    void unauthorizedSignsOut();
    void openConversationPopsOnlyItsMap();
    void bodyIsSelectablePlainText();

    void datesPickedCancelledAndCleared();
    void calendarPicksARange();
    void pickerDialog();

    void screenshots();
};

// A range runs from midnight at the start of its first day to one millisecond before the midnight
// after its last, both in Berlin time. Rows without a range put 0.0 in the time columns, which are
// then not compared.
void TestMessageSearch::filters_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<std::optional<DateRange>>("range");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");

    const std::optional<DateRange> none;
    // The keys column proves that the dates are left out altogether and not sent as null or 0.
    QTest::newRow("empty fields send no dates") << QStringLiteral("  ") << QString() << none
                                                << QByteArray("query,sender") << 0.0 << 0.0;
    QTest::newRow("fields are trimmed") << QStringLiteral("  report\t") << QStringLiteral(" omar ") << none
                                        << QByteArray("query,sender") << 0.0 << 0.0;
    // In summer Berlin is two hours ahead, so 10 June starts at 22:00 UTC on the 9th and ends just
    // before 22:00 on the 10th.
    QTest::newRow("one summer day") << QString() << QString() << std::optional(DateRange{{2026, 6, 10}, {2026, 6, 10}})
                                    << QByteArray("query,sender,from,to") << utc(2026, 6, 9, 22)
                                    << utc(2026, 6, 10, 22) - 0.001;
    // The closing midnight belongs to 1 January of the next year, so the end must step over month
    // and year; in winter time that is 23:00 UTC on the 31st.
    QTest::newRow("a range ending 31 December") << QString() << QString()
                                                << std::optional(DateRange{{2026, 12, 30}, {2026, 12, 31}})
                                                << QByteArray("query,sender,from,to") << utc(2026, 12, 29, 23)
                                                << utc(2026, 12, 31, 23) - 0.001;
    // The day starts at 23:00 UTC in winter time and ends at 22:00 in summer time. Adding 24 hours
    // to its start would take in an hour of the next day.
    QTest::newRow("the 23-hour day") << QString() << QString() << std::optional(DateRange{{2026, 3, 29}, {2026, 3, 29}})
                                     << QByteArray("query,sender,from,to") << utc(2026, 3, 28, 23)
                                     << utc(2026, 3, 29, 22) - 0.001;
    // The opposite change: from 22:00 to 23:00 UTC is 25 hours, and a fixed 24 would lose the last
    // hour of the day.
    QTest::newRow("the 25-hour day") << QString() << QString() << std::optional(DateRange{{2026, 10, 25}, {2026, 10, 25}})
                                     << QByteArray("query,sender,from,to") << utc(2026, 10, 24, 22)
                                     << utc(2026, 10, 25, 23) - 0.001;
    // Three days here last 71 hours, because the change lies inside the range and not at either
    // end.
    QTest::newRow("three days across the change") << QString() << QString()
                                                  << std::optional(DateRange{{2026, 3, 28}, {2026, 3, 30}})
                                                  << QByteArray("query,sender,from,to") << utc(2026, 3, 27, 23)
                                                  << utc(2026, 3, 30, 22) - 0.001;
}

void TestMessageSearch::filters() {
    QFETCH(QString, query);
    QFETCH(QString, sender);
    QFETCH(std::optional<DateRange>, range);
    QFETCH(QByteArray, keys);
    QFETCH(double, from);
    QFETCH(double, to);
    const JsonBody body = searchFilters(query, sender, range, kBerlin);
    // The order is read from the JsonBody itself, since a QJsonObject sorts its keys and would
    // hide a change in it.
    QCOMPARE(body.keys().join(u',').toUtf8(), keys);
    const QJsonObject o = body.toObject();
    QCOMPARE(o.value("query").toString(), query.trimmed());
    QCOMPARE(o.value("sender").toString(), sender.trimmed());
    if (range) {
        QVERIFY(o.value("from").isDouble() && o.value("to").isDouble());
        QCOMPARE(o.value("from").toDouble(), from);
        // QCOMPARE allows doubles a relative difference of about 1e-12, nearly 2 ms at these
        // values, so it would miss the millisecond taken off the end. The explicit bound sees it.
        QVERIFY2(qAbs(o.value("to").toDouble() - to) < 1e-6, qPrintable(QString::number(o.value("to").toDouble(), 'f', 4)));
    }
}

// Dates are written as day/month, in that order for both languages; only the text shown without a
// range is translated.
void TestMessageSearch::dateRangeText_data() {
    QTest::addColumn<std::optional<DateRange>>("range");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("text");
    QTest::newRow("none, English") << std::optional<DateRange>() << false << QStringLiteral("Date range");
    QTest::newRow("none, Arabic") << std::optional<DateRange>() << true << QStringLiteral("الفترة الزمنية");
    QTest::newRow("no leading zeros, en dash") << std::optional(DateRange{{2026, 3, 3}, {2026, 3, 5}}) << false
                                               << QStringLiteral("3/3 \u2013 5/3");
    // 28 December 2025 to 11 January 2026 reads 28/12 to 11/1, with nothing to show that the year
    // changes.
    QTest::newRow("no year across years") << std::optional(DateRange{{2025, 12, 28}, {2026, 1, 11}}) << true
                                          << QStringLiteral("28/12 \u2013 11/1");
}

void TestMessageSearch::dateRangeText() {
    QFETCH(std::optional<DateRange>, range);
    QFETCH(bool, arabic);
    QFETCH(QString, text);
    // The qualified name is needed: inside the class, the test slot of the same name hides the
    // function under test.
    QCOMPARE(zentaro::dateRangeText(range, arabic), text);
}

// Checks the bytes as sent, because parsing them would lose both the order of the keys and the way
// the numbers are written.
void TestMessageSearch::wireBodyKeepsTheKeysInOrder() {
    Session s;
    Page p(s);
    p.page->setRange(DateRange{{2026, 3, 29}, {2026, 3, 29}});
    p.search(QStringLiteral(" report "), QStringLiteral(" omar "));
    const QByteArray body = s.bodies().value(0);
    QVERIFY2(body.startsWith(R"({"query":"report","sender":"omar","from":)"), body.constData());
    const qsizetype from = body.indexOf("\"from\""), to = body.indexOf("\"to\""), offset = body.indexOf("\"offset\"");
    // The filter comes first and the offset closes the body, so the page adds the offset after the
    // keys made by searchFilters().
    QVERIFY2(from < to && to < offset && body.endsWith(R"("offset":0})"), body.constData());
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    // 29 March has 23 hours in Berlin, so the two ends lie 82,799.999 seconds apart.
    QCOMPARE(o.value("to").toDouble() - o.value("from").toDouble(), 23 * 3600 - 0.001);
    // Midnight is a whole second and still goes out as a floating-point number.
    QVERIFY2(QRegularExpression(QStringLiteral(R"("from":\d+\.0,)")).match(QString::fromUtf8(body)).hasMatch(), body.constData());
}

// The page does not hold back an empty filter: the request goes out and the service's refusal
// becomes the error text. A refused search does not count as searched, which keeps the text for no
// results hidden.
void TestMessageSearch::emptyFilterShowsOnlyTheError() {
    Session s;
    Page p(s);
    p.search(QString());
    QCOMPARE(s.bodies().value(0), QByteArray(R"({"query":"","sender":"","offset":0})"));
    QCOMPARE(p.page->error(), QStringLiteral("Enter a word, sender or date and try again."));
    QVERIFY(p.find<QLabel>("search-error")->isVisible());
    QVERIFY(!p.find<QLabel>("search-empty")->isVisible());
    QVERIFY(!p.page->searched());

    // Enter in the word field searches; a word that nothing holds gives the empty text.
    QTest::keyClicks(p.find<QLineEdit>("search-query"), QStringLiteral("nothing-holds-this"));
    QTest::keyClick(p.find<QLineEdit>("search-query"), Qt::Key_Return);
    // searched() was just shown to be false, so its change marks the arrival of this answer.
    QVERIFY(QTest::qWaitFor([&] { return p.page->searched(); }, 10000));
    QVERIFY(p.find<QLabel>("search-empty")->isVisible());
    QVERIFY(!p.find<QLabel>("search-error")->isVisible());
    // Enter in the sender field does nothing.
    QTest::keyClick(p.find<QLineEdit>("search-sender"), Qt::Key_Return);
    QTest::qWait(50);
    // One body from the empty search and one from the word; a search started by the sender field
    // would make three.
    QCOMPARE(s.bodies().size(), 2);
}

void TestMessageSearch::morePagesWithTheStoredFilters() {
    Session s;
    Page p(s);
    // Watches the model through the whole test and reports broken signals or indexes as test
    // failures, above all around the insertion of the second page.
    QAbstractItemModelTester tester(p.page->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    p.search(QStringLiteral("report"));
    QCOMPARE(p.page->hits().size(), 20);
    QVERIFY(p.page->hasMore());
    const QJsonObject first = p.page->hits().first();

    // The fields change; "More results" still asks for the last search, after the shown hits.
    p.find<QLineEdit>("search-query")->setText(QStringLiteral("other"));
    p.find<QLineEdit>("search-sender")->setText(QStringLiteral("lina"));
    // Both spies start after the first page is in, so they record the second one alone.
    QSignalSpy resets(p.page->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(p.page->model(), &QAbstractItemModel::rowsInserted);
    p.more();
    // The offset is the number of hits already shown, and the word is the one last searched for,
    // not the "other" now in the field.
    QCOMPARE(s.bodies().value(1), QByteArray(R"({"query":"report","sender":"","offset":20})"));
    QCOMPARE(p.page->hits().size(), 26);
    QCOMPARE(p.page->hits().first(), first);
    // The new hits are added in a single insertion. A model reset would make the view drop its
    // selection and current row.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserted.size(), 1);
    QVERIFY(!p.page->hasMore());
    QVERIFY(!p.find<QPushButton>("search-more")->isVisible());
}

// Starts from two loaded pages, so the test can tell replacing from adding: the 26 old hits must
// give way to the single new one.
void TestMessageSearch::newSearchReplacesOnlyWhenItsAnswerArrives() {
    Session s;
    Page p(s);
    p.search(QStringLiteral("report"));
    p.more();
    QCOMPARE(p.page->hits().size(), 26);
    Answer slow = Answer::ok(QJsonObject{{"items", QJsonArray{hit(1)}}, {"has_more", false}});
    // The delay leaves time to look at the page while it waits: the checks start 150 ms after the
    // click, well before the 400 ms are over.
    slow.delayMs = 400;
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("message-search"), slow);
    p.find<QLineEdit>("search-query")->setText(QStringLiteral("status"));
    QTest::mouseClick(p.find<QPushButton>("search-run"), Qt::LeftButton);
    QVERIFY(p.page->busy());
    QTest::qWait(150);
    // A new search starts from 0 again, although 26 hits are still on screen.
    QCOMPARE(s.lastBody().value("offset"), QJsonValue(0));
    // Until the answer: the old hits, the progress bar, every control of the form disabled.
    QCOMPARE(p.page->hits().size(), 26);
    QVERIFY(p.find<QProgressBar>("search-progress")->isVisible());
    for (const char *name : {"search-query", "search-sender", "search-dates", "search-run"})
        QVERIFY2(!p.find(name)->isEnabled(), name);
    QVERIFY(QTest::qWaitFor([&] { return !p.page->busy(); }, 5000));
    QCOMPARE(p.page->hits(), QList<QJsonObject>{hit(1)});
    QVERIFY(!p.find<QProgressBar>("search-progress")->isVisible());
    QVERIFY(p.find("search-run")->isEnabled());
}

// Puts three kinds of failure in a row on the same second page, then lets it succeed. Each
// scripted answer serves one request, so the last call reaches the normal answers of the service.
void TestMessageSearch::failedPageKeepsTheHitsAndCanBeAskedAgain() {
    Session s;
    Page p(s);
    p.search(QStringLiteral("report"));
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("message-search"), Answer::fail(500, QStringLiteral("Down")));
    p.more();
    QCOMPARE(p.page->hits().size(), 20);
    QVERIFY(p.page->hasMore());
    // A server fault shows the same text as an empty filter.
    QCOMPARE(p.page->error(), QStringLiteral("Enter a word, sender or date and try again."));
    // So does an answer of the wrong shape, and a network failure.
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("message-search"), Answer::ok(QJsonObject{{"items", "x"}, {"has_more", true}}));
    // A true has_more does not rescue the answer when its items are not a list; the hits and the
    // error are handled as for a failed request.
    p.more();
    QCOMPARE(p.page->hits().size(), 20);
    QVERIFY(p.page->error().has_value());
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("message-search"), Answer{.drop = true});
    p.more();
    QCOMPARE(p.page->hits().size(), 20);
    QVERIFY(p.page->error().has_value());
    p.more();
    // The failures did not move the offset: the last request still asks from 20, and the 6 hits it
    // brings make 26.
    QCOMPARE(s.lastBody().value("offset"), QJsonValue(20));
    QCOMPARE(p.page->hits().size(), 26);
    QVERIFY(!p.page->error());
}

// Only the boolean true offers another page; the text "true" and the number 1 do not. Undefined
// stands for an answer without the key.
void TestMessageSearch::hasMoreOnlyWhenTrue_data() {
    QTest::addColumn<QJsonValue>("hasMore");
    QTest::addColumn<bool>("shown");
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("the text true") << QJsonValue(QStringLiteral("true")) << false;
    QTest::newRow("one") << QJsonValue(1) << false;
    QTest::newRow("true") << QJsonValue(true) << true;
}

void TestMessageSearch::hasMoreOnlyWhenTrue() {
    QFETCH(QJsonValue, hasMore);
    QFETCH(bool, shown);
    Session s;
    Page p(s);
    QJsonObject answer{{"items", QJsonArray{hit(1), hit(2)}}};
    if (!hasMore.isUndefined()) answer.insert("has_more", hasMore);
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("message-search"), Answer::ok(answer));
    p.search(QStringLiteral("x"));
    QCOMPARE(p.page->hits().size(), 2);
    QCOMPARE(p.find<QPushButton>("search-more")->isVisible(), shown);
}

// An answer of 401 calls the exit function once and leaves no error on the page, unlike the other
// failures.
void TestMessageSearch::unauthorizedSignsOut() {
    Session s;
    Page p(s);
    s.fx.service->script(QStringLiteral("POST"), QStringLiteral("message-search"), Answer::fail(401, QStringLiteral("Session expired")));
    p.search(QStringLiteral("report"));
    QCOMPARE(s.exits, 1);
    QVERIFY(!p.page->error());
}

// The button is painted by the delegate and is not a widget, so the test asks the delegate where
// it lies and clicks that point in the list's viewport.
void TestMessageSearch::openConversationPopsOnlyItsMap() {
    Session s;
    Page p(s);
    p.search(QStringLiteral("checklist"));
    QCOMPARE(p.page->hits().size(), 1);
    QListView *view = p.page->view();
    QStyleOptionViewItem option;
    option.initFrom(view);
    // parts() works from the row's rectangle and direction, so both must match what the view uses
    // or the click would land beside the button.
    option.rect = view->visualRect(p.page->model()->index(0));
    option.direction = view->layoutDirection();
    auto *delegate = qobject_cast<SearchHitDelegate *>(view->itemDelegate());
    const QRect button = delegate->parts(option, p.page->hits().first()).button;
    // A click on the body opens nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, delegate->parts(option, p.page->hits().first()).body.center());
    QTest::qWait(50);
    QVERIFY(!p.waiter->result);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    // The result is handed back through the event loop, so it is not there right after the click.
    QVERIFY(QTest::qWaitFor([&] { return p.waiter->result.has_value(); }, 5000));
    const QJsonObject popped = (*p.waiter->result)->toJsonObject();
    // The whole object is compared, so an added key, such as the message text, would fail here as
    // much as a wrong value.
    QCOMPARE(popped, QJsonObject({{"id", "g-launch"}, {"name", "Launch planning"}, {"kind", "group"}}));
}

// The text becomes selectable through an item editor, which the view creates as a child of its
// viewport; that is where the test looks for it.
void TestMessageSearch::bodyIsSelectablePlainText() {
    Session s;
    Page p(s);
    p.search(QStringLiteral("checklist"));
    QListView *view = p.page->view();
    const QModelIndex index = p.page->model()->index(0);
    view->edit(index);
    auto *editor = view->viewport()->findChild<QPlainTextEdit *>(QStringLiteral("search-hit-body"));
    QVERIFY(editor);
    QVERIFY(editor->isReadOnly());
    // The tags stay visible as typed, so the body is not read as rich text.
    QCOMPARE(editor->toPlainText(), QStringLiteral("Launch checklist: <b>beta</b> build, release notes, store listing."));
    editor->selectAll();
    // selectedText() replaces line breaks with a special separator, so this comparison holds
    // because the body is a single line.
    QCOMPARE(editor->textCursor().selectedText(), editor->toPlainText());
}

// A picker made by the test takes the place of the dialog. It records what the page asks for and
// answers with whatever `answer` holds at that moment, so changing the variable changes the next
// choice.
void TestMessageSearch::datesPickedCancelledAndCleared() {
    Session s;
    Page p(s);
    QList<std::optional<DateRange>> shown;
    QDate first, last;
    std::optional<DateRange> answer = DateRange{{2026, 3, 3}, {2026, 3, 5}};
    p.page->setPicker([&](QWidget *, QDate f, QDate l, std::optional<DateRange> current)
                          -> QCoro::Task<std::optional<DateRange>> {
        first = f;
        last = l;
        shown << current;
        co_return answer;
    });
    auto *dates = p.find<QPushButton>("search-dates");
    QCOMPARE(dates->text(), QStringLiteral("Date range"));
    QVERIFY(!p.find("search-clear-dates")->isVisible());
    QTest::mouseClick(dates, Qt::LeftButton);
    QTRY_COMPARE(dates->text(), QStringLiteral("3/3 \u2013 5/3"));
    // The page offers dates from the start of 2020 up to the date 24 hours from now.
    QCOMPARE(first, QDate(2020, 1, 1));
    QCOMPARE(last, QDateTime::currentDateTime().addSecs(24 * 3600).date());
    QCOMPARE(shown.value(0), std::optional<DateRange>());
    QVERIFY(p.find("search-clear-dates")->isVisible());
    QCOMPARE(p.find("search-clear-dates")->toolTip(), QStringLiteral("Clear dates"));

    // A cancelled picker keeps the range; it was shown preselected.
    answer.reset();
    QTest::mouseClick(dates, Qt::LeftButton);
    // Cancelling leaves the label as it was, so the test waits for the second call of the picker
    // instead of for a change of text.
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown.value(1), std::optional(DateRange{{2026, 3, 3}, {2026, 3, 5}}));
    QCOMPARE(p.page->range(), std::optional(DateRange{{2026, 3, 3}, {2026, 3, 5}}));

    QTest::mouseClick(p.find<QToolButton>("search-clear-dates"), Qt::LeftButton);
    QCOMPARE(p.page->range(), std::optional<DateRange>());
    QCOMPARE(dates->text(), QStringLiteral("Date range"));
    // Neither starts a search.
    QCOMPARE(s.bodies().size(), 0);
}

// A pick after a complete range starts a new one of a single day, and the next pick sets the other
// end. From 1 to 2 June, picking the 20th gives that day alone and then the 10th gives 10 to 20
// June.
void TestMessageSearch::calendarPicksARange() {
    platform::DateRangeCalendar calendar({2020, 1, 1}, {2026, 6, 30}, DateRange{{2026, 6, 1}, {2026, 6, 2}});
    QCOMPARE(calendar.range(), std::optional(DateRange{{2026, 6, 1}, {2026, 6, 2}}));
    calendar.pick({2026, 6, 20});
    QCOMPARE(calendar.range(), std::optional(DateRange{{2026, 6, 20}, {2026, 6, 20}}));
    calendar.pick({2026, 6, 10});   // before the start: the two swap
    QCOMPARE(calendar.range(), std::optional(DateRange{{2026, 6, 10}, {2026, 6, 20}}));
    calendar.pick({2026, 7, 1});    // after the last day: ignored
    calendar.pick({2019, 12, 31});  // before the first: ignored
    // The range was complete, so a pick that was accepted would have cut it down to one day. That
    // it is unchanged shows that both were ignored.
    QCOMPARE(calendar.range(), std::optional(DateRange{{2026, 6, 10}, {2026, 6, 20}}));
}

// Runs the real dialog twice in each layout direction, once cancelled and once saved.
void TestMessageSearch::pickerDialog() {
    const QString dir = screenshotDir();
    for (const bool arabic : {false, true}) {
        QWidget window;
        window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(720, 700);
        window.show();
        const auto dialog = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == u"date-range-dialog" && w->isVisible()) return w;
            return static_cast<QWidget *>(nullptr);
        };
        const DateRange current{{2026, 3, 3}, {2026, 3, 5}};
        // Cancel answers nothing.
        std::optional<std::optional<DateRange>> answer;
        // The coroutine reads its captures from this lambda, so `ask` has to stay alive until the
        // dialog has answered.
        auto ask = [&]() -> QCoro::Task<void> {
            answer = co_await platform::pickDateRange(&window, {2020, 1, 1}, {2026, 3, 20}, current);
        };
        auto first = ask();
        QTRY_VERIFY(dialog());
        auto *calendar = dialog()->findChild<platform::DateRangeCalendar *>();
        QCOMPARE(calendar->range(), std::optional(current));
        QCOMPARE(calendar->maximumDate(), QDate(2026, 3, 20));
        // Gives the dialog time to lay out and paint before the picture is taken.
        QTest::qWait(100);
        QVERIFY(dialog()->grab().save(dir + QStringLiteral("/date_range_%1.png").arg(arabic ? "ar" : "en")));
        QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("date-range-cancel")), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<DateRange>());
        // Two days and Save answer the range.
        answer.reset();
        auto second = ask();
        QTRY_VERIFY(dialog());
        // Looked up again, because the pointer from the first round belongs to a dialog that has
        // been closed.
        calendar = dialog()->findChild<platform::DateRangeCalendar *>();
        // The preset range is complete, so the 12th starts a new one; the earlier 9th then becomes
        // its start and the saved range is 9 to 12 March.
        calendar->pick({2026, 3, 12});
        calendar->pick({2026, 3, 9});
        QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("date-range-save")), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional(DateRange{{2026, 3, 9}, {2026, 3, 12}}));
    }
}

// Saves one picture with hits and one with an error for each language. The pictures are not
// compared with stored ones, and the dates in them move with the current day; what can fail is a
// search without hits or a file that cannot be written.
void TestMessageSearch::screenshots() {
    const QString dir = screenshotDir();
    for (const bool arabic : {false, true}) {
        Session s;
        Page p(s, arabic);
        // Set on the navigator, so the widgets below it take the direction over from their parent.
        p.navigator.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        p.page->setRange(DateRange{QDate::currentDate().addDays(-40), QDate::currentDate()});
        p.search(arabic ? QStringLiteral("ال") : QStringLiteral("re"));
        QVERIFY(!p.page->hits().isEmpty());
        QTest::qWait(300);   // the list lays out again once the scroll bar shows
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        QVERIFY(p.navigator.grab().save(dir + QStringLiteral("/message_search_%1.png").arg(lang)));
        s.fx.service->script(QStringLiteral("POST"), QStringLiteral("message-search"), Answer::fail(400, "x"));
        p.search(QString());
        QVERIFY(p.navigator.grab().save(dir + QStringLiteral("/message_search_error_%1.png").arg(lang)));
    }
}

// The tests use widgets, and with Qt Widgets included this macro creates a QApplication. The moc
// output follows because the class is declared in this .cpp.
QTEST_MAIN(TestMessageSearch)
#include "tst_message_search.moc"
