// The forward sheet: which people and groups it offers, its list model and name filter, the
// twenty-target limit, the request id across ticks and failures, and the forward itself against
// the stand-in service on loopback.
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/forwarding.h"
#include "platform/widgets/bottom_sheet.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/forward_message_sheet.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

// QJsonObject is used as a column type in offered_data, and test columns have to be types known to
// Qt's meta-type system.
Q_DECLARE_METATYPE(QJsonObject)

namespace {

// The route is used both to script answers and to collect what was sent, so the two always speak
// of the same request.
const QString kForward = QStringLiteral("message-forward");

// A colleague is online unless extra says otherwise, while id, name and role replace anything
// extra holds under those keys. A null in extra is kept as null, unlike in group().
QJsonObject person(const QString &id, const QString &name, QJsonObject extra = {}) {
    extra.insert(QStringLiteral("id"), id);
    extra.insert(QStringLiteral("name"), name);
    extra.insert(QStringLiteral("role"), QStringLiteral("employee"));
    if (!extra.contains(QStringLiteral("status"))) extra.insert(QStringLiteral("status"), QStringLiteral("online"));
    return extra;
}

// An accepted, open group that extra can change. The row's own id gets a "row-" prefix so that it
// differs from peer_id, and a target built from the wrong one is noticed: for "a" they are "row-a"
// and "a".
QJsonObject group(const QString &id, const QString &name, QJsonObject extra = {}) {
    QJsonObject o{{QStringLiteral("kind"), QStringLiteral("group")},
                  {QStringLiteral("id"), QStringLiteral("row-") + id},
                  {QStringLiteral("peer_id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("state"), QStringLiteral("accepted")},
                  {QStringLiteral("open"), true}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // Null stands for "without this key" here, which lets a test row describe a record that
        // lacks a field. The key is removed and not stored as null.
        if (it.value().isUndefined() || it.value().isNull())
            o.remove(it.key());
        else
            o.insert(it.key(), it.value());
    }
    return o;
}

// The demo people of the stand-in (Hani refuses forwards) and two open groups.
QJsonArray demoPeople() {
    // The order matters to tests that use row numbers: Omar is 0, Lina 1, Hani 2 and Nadia 3,
    // followed by the groups of demoChats() at 4 and 5.
    return {person(QStringLiteral("u-omar"), QStringLiteral("Omar Nasser")),
            person(QStringLiteral("u-lina"), QStringLiteral("Lina Farouk")),
            person(QStringLiteral("u-hani"), QStringLiteral("Hani Mansour")),
            person(QStringLiteral("u-nadia"), QStringLiteral("Nadia Saleh"), {{"status", "busy"}})};
}

QJsonArray demoChats() {
    // The direct conversation is there to be left out, since people come from the employees list.
    // The last group shares the id u-omar with a person, so code that told targets apart by id
    // alone would mix them up.
    return {QJsonObject{{"kind", "direct"}, {"peer_id", "u-omar"}, {"name", "Omar Nasser"}},
            group(QStringLiteral("g-launch"), QStringLiteral("Launch review")),
            group(QStringLiteral("u-omar"), QStringLiteral("Omar's circle"))};
}

// Many colleagues, named so that a query narrows them step by step.
QJsonArray manyPeople(int n) {
    QJsonArray out;
    // Number, id and row agree: row 22 is "Colleague 22" with id p22, which the tests rely on.
    for (int i = 0; i < n; ++i)
        out.append(person(QStringLiteral("p%1").arg(i), QStringLiteral("Colleague %1").arg(i)));
    return out;
}

// A signed-in sheet in a plain window, without the bottom sheet around it, so it stays open after
// a successful forward and a test can go on using it. The service, the client and the window are
// declared before the sheet pointer, and the destructor deletes the sheet first, while all three
// still exist.
struct Sheet {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    QWidget window;
    ForwardMessageSheet *sheet = nullptr;

    // The order of the steps counts: log in, script both lists, then create the sheet. The sheet
    // loads by itself, so a list scripted later would miss that first load.
    explicit Sheet(QJsonArray people = demoPeople(), QJsonArray chats = demoChats(), bool arabic = false,
                   QString kind = QStringLiteral("direct"), QString messageId = devservice::forwarding::kDemoDirectMessage) {
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        serve(people, chats);
        window.resize(720, 800);
        window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        sheet = new ForwardMessageSheet(api, kind, messageId, arabic, &window);
        sheet->setGeometry(window.rect());
        window.show();
        // Only waits until the window is on screen, which mouse clicks and visibility checks
        // depend on. The result is not checked here.
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&window);
    }
    // Deleting the sheet takes it out of the window's children, so the window does not delete it
    // again. A test that deletes it earlier sets the pointer to null, and this line then does
    // nothing.
    ~Sheet() { delete sheet; }

    // Scripts one answer for each of the two lists. Calling it twice queues two pairs, which are
    // handed out in the order of the requests. The delay applies to the employees only, so a held
    // load is one that waits for them.
    void serve(const QJsonArray &people, const QJsonArray &chats, int delayMs = 0) {
        Answer a = Answer::ok(people);
        a.delayMs = delayMs;
        fx.service->script(QStringLiteral("GET"), QStringLiteral("employees"), a);
        fx.service->script(QStringLiteral("GET"), QStringLiteral("conversations"), Answer::ok(chats));
    }
    // targets() is unset until the first load succeeds and stays set afterwards, so this is of use
    // for the first load only and says nothing about a later one.
    bool loaded() { return QTest::qWaitFor([this] { return sheet->targets().has_value(); }, 10000); }

    // This and the getters below look the widget up by object name on every call. They need a
    // living sheet and give null if no such widget exists.
    QLabel *title() const { return sheet->findChild<QLabel *>(QStringLiteral("forward-title")); }
    QLineEdit *search() const { return sheet->findChild<QLineEdit *>(QStringLiteral("forward-search")); }
    QLabel *error() const { return sheet->findChild<QLabel *>(QStringLiteral("forward-error")); }
    QPushButton *retry() const { return sheet->findChild<QPushButton *>(QStringLiteral("forward-retry")); }
    QWidget *progress() const { return sheet->findChild<QWidget *>(QStringLiteral("forward-progress")); }
    QListView *list() const { return sheet->findChild<QListView *>(QStringLiteral("forward-targets")); }
    QPushButton *forward() const { return sheet->findChild<QPushButton *>(QStringLiteral("forward-send")); }

    // The raw bodies in the order they arrived. Keeping the bytes and not parsed objects lets a
    // test compare two attempts exactly, including the order of the keys.
    QList<QByteArray> sent() const {
        QList<QByteArray> out;
        for (const auto &r : fx.service->receivedFor(QStringLiteral("POST"), kForward)) out.append(r.body);
        return out;
    }
    // Empty when nothing has been sent, so a comparison with a real id fails cleanly instead of
    // reading from an empty list.
    QString lastRequestId() const {
        const QList<QByteArray> bodies = sent();
        return bodies.isEmpty() ? QString()
                                : QJsonDocument::fromJson(bodies.last()).object().value(QStringLiteral("request_id")).toString();
    }
    // Clicks the row showing name.
    void click(const QString &name) {
        // Searches the model the list shows, which is the filtered one. A row hidden by the
        // current search is not found, even if it is ticked.
        const QModelIndexList found = list()->model()->match(list()->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                             Qt::MatchExactly);
        // A failure here is recorded and leaves this helper only; the calling test carries on with
        // its next line.
        QVERIFY2(!found.isEmpty(), qPrintable(name));
        // A row further down has its rectangle outside the viewport until it is scrolled into
        // view, and a click there would hit nothing.
        list()->scrollTo(found.first());
        const QRect rect = list()->visualRect(found.first());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

// Writes the expected body by hand because the order of the keys is part of the check: QJsonObject
// would sort them and put id before kind. Nothing is escaped, so it suits only plain ids without
// quotes or backslashes.
QByteArray forwardBody(const QString &kind, const QString &messageId, const QString &requestId,
                       const QList<QPair<QString, QString>> &targets) {
    QByteArray out = "{\"kind\":\"" + kind.toUtf8() + "\",\"message_id\":\"" + messageId.toUtf8() +
                     "\",\"request_id\":\"" + requestId.toUtf8() + "\",\"targets\":[";
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (i) out += ',';
        out += "{\"kind\":\"" + targets[i].first.toUtf8() + "\",\"id\":\"" + targets[i].second.toUtf8() + "\"}";
    }
    return out + "]}";
}

} // namespace

class TestForwardMessageSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }

    void offered_data();
    void offered();
    void peopleFirstThenGroupsInTheServicesOrder();
    void modelAndFilterHoldTheirContracts();
    void searchIgnoresCase_data();
    void searchIgnoresCase();
    void loadsIntoTheListWithEveryText();
    void failedFirstLoadThenRetry_data();
    void failedFirstLoadThenRetry();
    void firstFailureEndsTheLoad();
    void lastAnswerWinsWithoutAGuard();
    void tickingChangesTheRequestIdEveryTime();
    void twentyFirstTickIsRefusedButTakesANewId();
    void failedForwardKeepsTicksSearchAndId_data();
    void failedForwardKeepsTicksSearchAndId();
    void hiddenTargetsAreSentInListOrder();
    void rowsAndButtonLockWhileSending();
    void successClosesTheSheetWithTrue();
    void refusedColleagueShowsTheFailureText();
    void chatScreensOpenItAtTwoThirdsOfTheWindow();
    void sheetClosedMidLoadOrSendChangesNothing();
    void keyboardTicksTheCurrentRow();
    void pressOnOneRowReleaseOnAnotherTicksNothing();
    void arabicTexts();
    void screenshots();
};

// Each row changes one field of an otherwise acceptable record, so a wrong result points to the
// rule for that field. The record goes in alone, either as a colleague or as a conversation.
void TestForwardMessageSheet::offered_data() {
    QTest::addColumn<bool>("employee");   // else a conversation record
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("offered");

    const QString a = QStringLiteral("a");
    QTest::newRow("online colleague") << true << person(a, "A") << true;
    QTest::newRow("busy colleague") << true << person(a, "A", {{"status", "busy"}}) << true;
    QTest::newRow("offline colleague") << true << person(a, "A", {{"status", "offline"}}) << false;
    // Only the text "offline" rules a colleague out, so a status nobody has heard of still counts
    // as reachable.
    QTest::newRow("unknown status is not offline") << true << person(a, "A", {{"status", "away"}}) << true;
    QTest::newRow("left the company") << true << person(a, "A", {{"deleted", 1}}) << false;
    // JSON has a single number type, so 1 and 1.0 have to mean the same. The next row shows that
    // true is a different type and does not count as 1.
    QTest::newRow("deleted as a real one") << true << person(a, "A", {{"deleted", 1.0}}) << false;
    QTest::newRow("deleted true is not the number 1") << true << person(a, "A", {{"deleted", true}}) << true;
    QTest::newRow("deleted 0") << true << person(a, "A", {{"deleted", 0}}) << true;
    QTest::newRow("can_contact false") << true << person(a, "A", {{"can_contact", false}}) << false;
    QTest::newRow("can_contact true") << true << person(a, "A", {{"can_contact", true}}) << true;
    QTest::newRow("without can_contact") << true << person(a, "A") << true;
    // person() keeps the null, so this is a present but null field. Only a real false blocks a
    // colleague; null and the text "false" do not.
    QTest::newRow("can_contact null") << true << person(a, "A", {{"can_contact", QJsonValue::Null}}) << true;
    QTest::newRow("can_contact text false") << true << person(a, "A", {{"can_contact", "false"}}) << true;
    QTest::newRow("colleague without id") << true << QJsonObject{{"name", "A"}, {"status", "online"}} << false;

    // Groups are judged the other way round from colleagues: everything must be positively right.
    // Kind "group", state "accepted", open exactly true and a peer_id are all needed, so an absent
    // field leaves the group out.
    QTest::newRow("accepted open group") << false << group(a, "G") << true;
    QTest::newRow("invitation") << false << group(a, "G", {{"state", "pending"}}) << false;
    QTest::newRow("group left") << false << group(a, "G", {{"state", "left"}}) << false;
    QTest::newRow("group declined") << false << group(a, "G", {{"state", "declined"}}) << false;
    QTest::newRow("closed group") << false << group(a, "G", {{"open", false}}) << false;
    // The null makes group() drop the key, so this row and the others with null test an absent
    // field.
    QTest::newRow("open missing") << false << group(a, "G", {{"open", QJsonValue::Null}}) << false;
    QTest::newRow("open 1 is not true") << false << group(a, "G", {{"open", 1}}) << false;
    QTest::newRow("state missing") << false << group(a, "G", {{"state", QJsonValue::Null}}) << false;
    QTest::newRow("direct conversation") << false << group(a, "G", {{"kind", "direct"}}) << false;
    QTest::newRow("kind missing") << false << group(a, "G", {{"kind", QJsonValue::Null}}) << false;
    QTest::newRow("group without peer_id") << false << group(a, "G", {{"peer_id", QJsonValue::Null}}) << false;
}

void TestForwardMessageSheet::offered() {
    QFETCH(bool, employee);
    QFETCH(QJsonObject, record);
    QFETCH(bool, offered);
    // The other list is left empty, so a target that comes out can only stem from this record.
    const QList<ForwardTarget> targets =
        employee ? forwardTargets({record}, {}) : forwardTargets({}, {record});
    QCOMPARE(targets.size(), offered ? 1 : 0);
    if (!offered) return;
    // A group is named by its peer_id, never by the conversation row's own id.
    const ForwardTarget expected = employee ? ForwardTarget{QStringLiteral("a"), QStringLiteral("direct"), QStringLiteral("A")}
                                            : ForwardTarget{QStringLiteral("a"), QStringLiteral("group"), QStringLiteral("G")};
    QCOMPARE(targets.first(), expected);
}

void TestForwardMessageSheet::peopleFirstThenGroupsInTheServicesOrder() {
    // A number among the people and a text among the chats are skipped without upsetting the
    // records around them. Bea is left out because she is offline.
    const QJsonArray people{person("z", "Zed"), QJsonValue(3), person("b", "Bea", {{"status", "offline"}}),
                            person("a", "Amal")};
    const QJsonArray chats{group("g2", "Second"), QJsonObject{{"kind", "direct"}, {"peer_id", "x"}, {"name", "X"}},
                           QJsonValue("not a map"), group("z", "Zed's group"), group("g1", "First")};
    const QList<ForwardTarget> targets = forwardTargets(people, chats);
    QStringList keys;
    // A key is the kind and the id joined by a colon, as in "direct:z". That keeps the person z
    // and the group z apart.
    for (const ForwardTarget &t : targets) keys << t.key();
    // People come only from the employees answer, then the groups; nobody is sorted, and a
    // person and a group sharing an id are two targets.
    QCOMPARE(keys, (QStringList{"direct:z", "direct:a", "group:g2", "group:z", "group:g1"}));
}

void TestForwardMessageSheet::modelAndFilterHoldTheirContracts() {
    ForwardTargetsModel model;
    ForwardTargetsFilter filter;
    // The source is set before the testers are attached, so they watch the filter in the
    // arrangement the sheet uses.
    filter.setSourceModel(&model);
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester filterTester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.setTargets(forwardTargets(demoPeople(), demoChats()));
    // Four people and two groups. Hani is among them, because nothing in his record tells that he
    // refuses forwards; only the service's answer does.
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.index(0).data(ForwardTargetsModel::KeyRole).toString(), QStringLiteral("direct:u-omar"));
    QCOMPARE(model.index(5).data(ForwardTargetsModel::KindRole).toString(), QStringLiteral("group"));
    QCOMPARE(model.index(5).data(ForwardTargetsModel::IdRole).toString(), QStringLiteral("u-omar"));
    QCOMPARE(model.index(0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // A tick on the person leaves the group of the same id alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setSelected({QStringLiteral("direct:u-omar")});
    // One signal for the one row whose tick changed, although the whole set was passed in.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.index(0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.index(5).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    QVERIFY(model.index(0).flags().testFlag(Qt::ItemIsEnabled));
    model.setLocked(true);
    // Locking takes the enabled flag from the rows, and this is what stops clicks and keys while a
    // forward is being sent.
    QVERIFY(!model.index(0).flags().testFlag(Qt::ItemIsEnabled));
    model.setLocked(false);

    filter.setQuery(QStringLiteral("OMAR"));
    // "OMAR" finds the person Omar Nasser and the group Omar's circle, so the filter covers both
    // kinds.
    QCOMPARE(filter.rowCount(), 2);
    filter.setQuery(QStringLiteral("launch"));
    QCOMPARE(filter.rowCount(), 1);
    QCOMPARE(filter.index(0, 0).data().toString(), QStringLiteral("Launch review"));
    filter.setQuery(QStringLiteral("nobody"));
    QCOMPARE(filter.rowCount(), 0);
    // The query "nobody" is still set, so none of the 300 new rows may show. The filter has to
    // apply to a replaced list without being told again.
    model.setTargets(forwardTargets(manyPeople(300), {}));   // replaced while filtered
    QCOMPARE(filter.rowCount(), 0);
    filter.setQuery(QStringLiteral("colleague 29"));
    QCOMPARE(filter.rowCount(), 11);   // 29 and 290..299
    filter.setQuery(QString());
    QCOMPARE(filter.rowCount(), 300);
    model.setTargets({});
    QCOMPARE(filter.rowCount(), 0);
}

void TestForwardMessageSheet::searchIgnoresCase_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("shown");
    QTest::newRow("upper query, lower name") << "sara haddad" << "SARA" << true;
    QTest::newRow("lower query, upper name") << "SARA HADDAD" << "sara" << true;
    // The query runs across the space between the two names, so the name is searched as one text
    // and not word by word.
    QTest::newRow("inside the name") << "Sara Haddad" << "a h" << true;
    QTest::newRow("mixed case both") << "McKenzie" << "mCkEN" << true;
    QTest::newRow("accented capitals") << "ÉLODIE" << "élo" << true;
    QTest::newRow("Arabic name") << "عمر ناصر" << "ناصر" << true;
    QTest::newRow("not in the name") << "Sara Haddad" << "omar" << false;
    QTest::newRow("empty query shows all") << "Sara Haddad" << "" << true;
    // The query ends in two spaces while the name has only one after Sara. A filter that trimmed
    // its query would find the row.
    QTest::newRow("spaces are kept") << "Sara Haddad" << "sara  " << false;
}

// With a single target in the model, the row count is one if the name matches and zero if not.
void TestForwardMessageSheet::searchIgnoresCase() {
    QFETCH(QString, name);
    QFETCH(QString, query);
    QFETCH(bool, shown);
    ForwardTargetsModel model;
    ForwardTargetsFilter filter;
    filter.setSourceModel(&model);
    model.setTargets({ForwardTarget{QStringLiteral("x"), QStringLiteral("direct"), name}});
    filter.setQuery(query);
    QCOMPARE(filter.rowCount() == 1, shown);
}

void TestForwardMessageSheet::loadsIntoTheListWithEveryText() {
    Sheet s;
    QVERIFY(s.progress()->isVisible());
    QVERIFY(s.loaded());
    // Both lists asked for, with the session's token.
    for (const QString &path : {QStringLiteral("employees"), QStringLiteral("conversations")}) {
        const auto asked = s.fx.service->receivedFor(QStringLiteral("GET"), path);
        // Exactly one request for each list, so showing the sheet does not load twice.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().bearer(), s.api.token().value());
    }
    QCOMPARE(s.title()->text(), QStringLiteral("Forward · 0/20"));
    QCOMPARE(s.title()->textFormat(), Qt::PlainText);
    QCOMPARE(s.search()->placeholderText(), QStringLiteral("Search conversations"));
    QVERIFY(s.error()->isHidden());
    QVERIFY(s.list()->isVisible());
    QCOMPARE(s.list()->model()->rowCount(), 6);
    QCOMPARE(s.forward()->text(), QStringLiteral("Forward"));
    // An empty selection keeps the button off; the first tick below turns it on, and taking the
    // tick away turns it off again.
    QVERIFY(!s.forward()->isEnabled());   // nothing ticked

    s.click(QStringLiteral("Launch review"));
    // The selection holds the group's peer_id with its kind in front, not the conversation row's
    // id.
    QCOMPARE(s.sheet->selected(), (QSet<QString>{QStringLiteral("group:g-launch")}));
    QCOMPARE(s.title()->text(), QStringLiteral("Forward · 1/20"));
    QVERIFY(s.forward()->isEnabled());
    s.click(QStringLiteral("Launch review"));
    QVERIFY(s.sheet->selected().isEmpty());
    QVERIFY(!s.forward()->isEnabled());

    // Typing in the search field filters the rows.
    QTest::keyClicks(s.search(), QStringLiteral("OMAR"));
    QCOMPARE(s.sheet->query(), QStringLiteral("OMAR"));
    QCOMPARE(s.list()->model()->rowCount(), 2);
}

// The path says which of the two lists fails, since one failure is enough to fail the load. A 401
// is treated like the others here and does not close the sheet. In the last row the status is 200
// but the list is wrapped in an object.
void TestForwardMessageSheet::failedFirstLoadThenRetry_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("notAList");
    QTest::newRow("employees fail") << "employees" << 500 << false;
    QTest::newRow("conversations fail") << "conversations" << 503 << false;
    QTest::newRow("401 is one more failure") << "employees" << 401 << false;
    QTest::newRow("403") << "conversations" << 403 << false;
    QTest::newRow("an answer that is not a list") << "employees" << 200 << true;
}

void TestForwardMessageSheet::failedFirstLoadThenRetry() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, notAList);
    // Built by hand and not with Sheet, because Sheet scripts good answers before the first load
    // and this load has to fail.
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    const QString other = path == u"employees" ? QStringLiteral("conversations") : QStringLiteral("employees");
    fx.service->script(QStringLiteral("GET"), path,
                       notAList ? Answer::ok(QJsonObject{{"employees", demoPeople()}})
                                : Answer::fail(status, QStringLiteral("Nope")));
    // The other list gets a good answer, so the failure seen below comes from the scripted path
    // alone.
    fx.service->script(QStringLiteral("GET"), other, Answer::ok(other == u"employees" ? demoPeople() : demoChats()));

    QWidget window;
    window.resize(600, 700);
    auto *sheet = new ForwardMessageSheet(api, QStringLiteral("group"), QStringLiteral("m1"), false, &window);
    sheet->setGeometry(window.rect());
    window.show();
    auto *error = sheet->findChild<QLabel *>(QStringLiteral("forward-error"));
    auto *retry = sheet->findChild<QPushButton *>(QStringLiteral("forward-retry"));
    QTRY_VERIFY(sheet->error().has_value());
    QCOMPARE(error->text(), QStringLiteral("Unable to load conversations."));
    QVERIFY(error->isVisible());
    QVERIFY(retry->isVisible());
    // Half a result is not shown: the good list is dropped along with the failed one, and the
    // targets stay unset.
    QVERIFY(!sheet->targets());
    QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("forward-progress"))->isVisible());
    QVERIFY(sheet->isVisible());   // the sheet stays, whatever the status

    // Retry: both again, and the list replaces the button and the line.
    fx.service->script(QStringLiteral("GET"), QStringLiteral("employees"), Answer::ok(demoPeople()));
    fx.service->script(QStringLiteral("GET"), QStringLiteral("conversations"), Answer::ok(demoChats()));
    // Both lists are scripted again because retry asks for both, including the one that had
    // answered well the first time.
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(sheet->targets().has_value());
    QVERIFY(!sheet->error());
    QVERIFY(error->isHidden());
    QVERIFY(sheet->findChild<QListView *>(QStringLiteral("forward-targets"))->isVisible());
    QCOMPARE(sheet->targets()->size(), 6);
}

void TestForwardMessageSheet::firstFailureEndsTheLoad() {
    // The conversations fail at once while the employees answer is held back: the line shows
    // before that answer comes, and its late arrival changes nothing.
    Sheet s;
    QVERIFY(s.loaded());
    // Long enough that the error clearly comes before the held answer, even on a slow machine.
    const int held = 2500;
    Answer late = Answer::ok(demoPeople());
    late.delayMs = held;
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("employees"), late);
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("conversations"), Answer::fail(500, QStringLiteral("x")));
    QElapsedTimer clock;
    clock.start();
    auto loading = s.sheet->load();
    // May wait up to twice the held time, so that a load which does wait for the late answer fails
    // at the clock check below, with its message, and not by a timeout here.
    QTRY_VERIFY_WITH_TIMEOUT(s.sheet->error().has_value(), held * 2);
    QVERIFY2(clock.elapsed() < held, "the load waited for the held answer");
    QCOMPARE(s.error()->text(), QStringLiteral("Unable to load conversations."));
    await(std::move(loading));
    // Sleeps for what is left of the held time and 300 ms more. If 100 ms have passed, that is
    // 2400 + 300, so the late answer has arrived before the state is checked again.
    QTest::qWait(int(held - clock.elapsed()) + 300);
    QVERIFY(s.sheet->error().has_value());
    QCOMPARE(s.sheet->targets()->size(), 6);   // the list of the earlier load stays
}

void TestForwardMessageSheet::lastAnswerWinsWithoutAGuard() {
    Sheet s;
    QVERIFY(s.loaded());
    // Two loads at once: the first answers late, so its list is the one that stays.
    s.serve(QJsonArray{person("late", "Late list")}, {}, 400);
    s.serve(QJsonArray{person("early", "Early list")}, {});
    // Answers are handed out in the order of the requests: this load gets the list held for 400 ms
    // and the next one the list that comes at once.
    auto first = s.sheet->load();
    auto second = s.sheet->load();
    await(std::move(second));
    // At this point the second load is finished and the first is still waiting. The late list then
    // replaces this one, because the sheet does not check whether an answer belongs to the newest
    // load.
    QCOMPARE(s.sheet->targets()->first().id, QStringLiteral("early"));
    await(std::move(first));
    QCOMPARE(s.sheet->targets()->size(), 1);
    QCOMPARE(s.sheet->targets()->first().id, QStringLiteral("late"));
}

void TestForwardMessageSheet::tickingChangesTheRequestIdEveryTime() {
    Sheet s;
    QVERIFY(s.loaded());
    // 48 hex digits in lower case, which is 24 bytes.
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{48}$"));
    QStringList ids{s.sheet->requestId()};
    // Lina is ticked, the group is ticked, then Lina is unticked and ticked again. The same two
    // targets are thus selected after the second and the fourth step, yet the ids must differ, so
    // the id cannot be worked out from the selection.
    for (const QString &key : {QStringLiteral("direct:u-lina"), QStringLiteral("group:g-launch"),
                               QStringLiteral("direct:u-lina"), QStringLiteral("direct:u-lina")}) {
        s.sheet->toggle(key);
        ids << s.sheet->requestId();
    }
    for (const QString &id : ids) QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
    // Five ids, the one the sheet starts with included. In a set, any repeated id would make the
    // count smaller.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    // Typing a search is no change of the selection.
    const QString id = s.sheet->requestId();
    QTest::keyClicks(s.search(), QStringLiteral("li"));
    QCOMPARE(s.sheet->requestId(), id);
}

void TestForwardMessageSheet::twentyFirstTickIsRefusedButTakesANewId() {
    Sheet s(manyPeople(25));
    QVERIFY(s.loaded());
    // Ticks through toggle(), the same path a click on a row takes to the selection, and stops
    // exactly at the limit.
    for (int i = 0; i < 20; ++i) s.sheet->toggle(QStringLiteral("direct:p%1").arg(i));
    QCOMPARE(s.sheet->selected().size(), 20);
    QCOMPARE(s.title()->text(), QStringLiteral("Forward · 20/20"));
    const QString before = s.sheet->requestId();

    s.click(QStringLiteral("Colleague 22"));
    QCOMPARE(s.sheet->selected().size(), 20);
    QVERIFY(!s.sheet->selected().contains(QStringLiteral("direct:p22")));
    QCOMPARE(s.title()->text(), QStringLiteral("Forward · 20/20"));
    // The refused row must also look unticked, not just be absent from the selection.
    QCOMPARE(s.sheet->model()->index(22).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The id changes although the selection did not, so a test or caller must not take a new id as
    // proof of a new selection.
    const QString refused = s.sheet->requestId();
    QVERIFY(refused != before);

    // The refused tick's id is the one the forward carries.
    await(s.sheet->send());
    QCOMPARE(s.sent().size(), 1);
    QCOMPARE(s.lastRequestId(), refused);
    // The request keeps to the limit too: twenty targets, without the refused one.
    QCOMPARE(QJsonDocument::fromJson(s.sent().last()).object().value("targets").toArray().size(), 20);

    // Unticking one makes room again.
    s.sheet->toggle(QStringLiteral("direct:p3"));
    // Taking p3 away leaves 19, so this tick is accepted and brings the count back to 20.
    s.sheet->toggle(QStringLiteral("direct:p22"));
    QVERIFY(s.sheet->selected().contains(QStringLiteral("direct:p22")));
    QCOMPARE(s.sheet->selected().size(), 20);
}

// In the last row the status is not used, since the connection is closed before any answer. The
// sheet is expected to react in the same way to all of these.
void TestForwardMessageSheet::failedForwardKeepsTicksSearchAndId_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::newRow("server error") << 500 << false;
    QTest::newRow("401 is one more failure") << 401 << false;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("409") << 409 << false;
    QTest::newRow("connection dropped") << 0 << true;
}

void TestForwardMessageSheet::failedForwardKeepsTicksSearchAndId() {
    QFETCH(int, status);
    QFETCH(bool, drop);
    Sheet s;
    QVERIFY(s.loaded());
    s.click(QStringLiteral("Lina Farouk"));
    s.click(QStringLiteral("Launch review"));
    // The search hides "Launch review" while it stays ticked, so the checks below can tell a kept
    // selection from the visible rows.
    QTest::keyClicks(s.search(), QStringLiteral("lina"));
    const QString id = s.sheet->requestId();
    Answer failure = Answer::fail(status, QStringLiteral("Nope"));
    failure.drop = drop;
    s.fx.service->script(QStringLiteral("POST"), kForward, failure);

    QTest::mouseClick(s.forward(), Qt::LeftButton);
    // send() raises sending() as soon as it starts, so once it is down again the answer has been
    // dealt with.
    QTRY_VERIFY(!s.sheet->sending());
    QCOMPARE(s.error()->text(),
             QStringLiteral("Forwarding failed. Check recipient availability and permissions, then retry."));
    QVERIFY(s.error()->isVisible());
    QVERIFY(s.sheet->isVisible());
    // Two are still selected although only one row is showing.
    QCOMPARE(s.sheet->selected().size(), 2);
    QCOMPARE(s.search()->text(), QStringLiteral("lina"));
    QCOMPARE(s.list()->model()->rowCount(), 1);
    QCOMPARE(s.sheet->requestId(), id);
    QVERIFY(s.forward()->isEnabled());

    // Pressing again repeats the very same request, which now goes through (a 401 has cost
    // the client its token, so the service's answer is scripted here).
    s.fx.service->script(QStringLiteral("POST"), kForward, Answer::ok());
    // Attached before the click so that the signal cannot be missed.
    QSignalSpy forwarded(s.sheet, &ForwardMessageSheet::forwarded);
    QTest::mouseClick(s.forward(), Qt::LeftButton);
    QTRY_COMPARE(forwarded.size(), 1);
    QCOMPARE(s.sent().size(), 2);
    // Comparing the bytes covers the request id, the targets and their order in one go. The retry
    // has to be the same request, not a new one with the same targets.
    QCOMPARE(s.sent().at(0), s.sent().at(1));
    QCOMPARE(s.lastRequestId(), id);
    QVERIFY(!s.sheet->error());

    // After untick and tick of the same row, a new id.
    s.sheet->toggle(QStringLiteral("direct:u-lina"));
    // The two calls end with the selection they began with, but each of them takes a new id.
    s.sheet->toggle(QStringLiteral("direct:u-lina"));
    QVERIFY(s.sheet->requestId() != id);
}

void TestForwardMessageSheet::hiddenTargetsAreSentInListOrder() {
    Sheet s(demoPeople(), demoChats(), false, QStringLiteral("group"), devservice::forwarding::kDemoGroupMessage);
    QVERIFY(s.loaded());
    // Ticked in another order than the list's; then a search hides two of them.
    s.click(QStringLiteral("Omar's circle"));
    s.click(QStringLiteral("Nadia Saleh"));
    s.click(QStringLiteral("Omar Nasser"));
    QTest::keyClicks(s.search(), QStringLiteral("nadia"));
    // Only Nadia is still showing, while three targets are ticked.
    QCOMPARE(s.list()->model()->rowCount(), 1);
    const QString id = s.sheet->requestId();
    await(s.sheet->send());
    QCOMPARE(s.sent().size(), 1);
    // The targets follow the rows of the full list: Omar at 0, Nadia at 3 and the group at 5. They
    // were ticked in the reverse order, and two are hidden by the search, but neither matters.
    QCOMPARE(s.sent().first(), forwardBody(QStringLiteral("group"), devservice::forwarding::kDemoGroupMessage, id,
                                           {{"direct", "u-omar"}, {"direct", "u-nadia"}, {"group", "u-omar"}}));

    // The service copied the message to each of them, marked forwarded, and poked.
    const auto copies = devservice::forwarding::deliveries(*s.fx.service);
    // One copy for each target, in the order of the request, so index 2 is the group. It shares
    // its id with the person at index 0, and only the kind tells them apart.
    QCOMPARE(copies.size(), 3);
    QCOMPARE(copies.at(2).kind, QStringLiteral("group"));
    QCOMPARE(copies.at(2).targetId, QStringLiteral("u-omar"));
    QCOMPARE(copies.at(2).message.value("forwarded").toInt(), 1);
    QCOMPARE(copies.at(2).message.value("sender_id").toString(), QStringLiteral("u-sara"));
    QCOMPARE(copies.at(0).message.value("body"), copies.at(2).message.value("body"));
}

void TestForwardMessageSheet::rowsAndButtonLockWhileSending() {
    Sheet s;
    QVERIFY(s.loaded());
    s.click(QStringLiteral("Lina Farouk"));
    // A slow answer leaves time to look at the locked state, and a failing one brings the sheet
    // back to where a forward can be tried again.
    Answer slow = Answer::fail(500, QStringLiteral("Slow"));
    slow.delayMs = 500;
    s.fx.service->script(QStringLiteral("POST"), kForward, slow);
    // The call runs up to its first wait at once, so the lock can be checked on the next line
    // without running the event loop.
    auto sending = s.sheet->send();
    QVERIFY(s.sheet->sending());
    QCOMPARE(s.forward()->text(), QStringLiteral("Sending…"));
    QVERIFY(!s.forward()->isEnabled());
    QVERIFY(!s.list()->model()->index(0, 0).flags().testFlag(Qt::ItemIsEnabled));
    // Neither a click, a toggle nor a second send gets through meanwhile.
    const QString id = s.sheet->requestId();
    s.click(QStringLiteral("Omar Nasser"));
    // The disabled rows stop clicks, but toggle() does not go through them, so the sheet has to
    // refuse it as well. If it went through, Lina would be unticked and the id would change under
    // a running request.
    s.sheet->toggle(QStringLiteral("direct:u-lina"));
    QCOMPARE(s.sheet->selected(), (QSet<QString>{QStringLiteral("direct:u-lina")}));
    QCOMPARE(s.sheet->requestId(), id);
    // Returns without posting because a send is already running, which is why only one request is
    // counted below.
    await(s.sheet->send());
    await(std::move(sending));
    QCOMPARE(s.sent().size(), 1);
    QCOMPARE(s.forward()->text(), QStringLiteral("Forward"));
    QVERIFY(s.list()->model()->index(0, 0).flags().testFlag(Qt::ItemIsEnabled));
}

void TestForwardMessageSheet::successClosesTheSheetWithTrue() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    fx.service->script(QStringLiteral("GET"), QStringLiteral("employees"), Answer::ok(demoPeople()));
    fx.service->script(QStringLiteral("GET"), QStringLiteral("conversations"), Answer::ok(demoChats()));
    QWidget window;
    window.resize(800, 900);
    window.show();
    // Created without a parent, since the bottom sheet takes it in as its content.
    auto *sheet = new ForwardMessageSheet(api, QStringLiteral("direct"), devservice::forwarding::kDemoDirectMessage, false);
    // Becomes null when the sheet is deleted, which is how the test notices that closing also
    // cleans up. After that, the plain pointer must not be used.
    QPointer<ForwardMessageSheet> guard(sheet);
    testing::PageWaiter waiter(platform::BottomSheet::show(&window, sheet));
    QTRY_VERIFY(sheet->targets().has_value());
    sheet->toggle(QStringLiteral("direct:u-lina"));
    await(sheet->send());
    QTRY_VERIFY(waiter.result.has_value());
    // Two levels: the outer value says that the bottom sheet has closed, the inner one that it
    // closed with a result and was not merely dismissed.
    QVERIFY(waiter.result->has_value());
    QCOMPARE(waiter.result->value(), QVariant(true));
    QTRY_VERIFY(!guard);
    QCOMPARE(devservice::forwarding::deliveries(*fx.service).size(), 1);
}

void TestForwardMessageSheet::refusedColleagueShowsTheFailureText() {
    // The stand-in's own answer: Hani's contact rules refuse the forward, and nobody gets a copy.
    Sheet s;
    QVERIFY(s.loaded());
    s.click(QStringLiteral("Lina Farouk"));
    s.click(QStringLiteral("Hani Mansour"));
    await(s.sheet->send());
    QCOMPARE(s.error()->text(),
             QStringLiteral("Forwarding failed. Check recipient availability and permissions, then retry."));
    // Lina could have received it, but one refused target stops the forward for everybody.
    QVERIFY(devservice::forwarding::deliveries(*s.fx.service).isEmpty());
    // Without him it goes through.
    s.click(QStringLiteral("Hani Mansour"));
    QSignalSpy forwarded(s.sheet, &ForwardMessageSheet::forwarded);
    await(s.sheet->send());
    QCOMPARE(forwarded.size(), 1);
    // Only Lina's copy, so the refused attempt left nothing behind.
    QCOMPARE(devservice::forwarding::deliveries(*s.fx.service).size(), 1);
}

void TestForwardMessageSheet::chatScreensOpenItAtTwoThirdsOfTheWindow() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    fx.service->script(QStringLiteral("GET"), QStringLiteral("employees"), Answer::ok(demoPeople()));
    fx.service->script(QStringLiteral("GET"), QStringLiteral("conversations"), Answer::ok(demoChats()));
    QWidget window;
    window.resize(700, 1000);
    window.show();
    bool finished = false;
    // The call is wrapped so that a flag shows when the caller gets to go on. The lambda's
    // captures are references, so run and finished must outlive the task.
    auto run = [&]() -> QCoro::Task<void> {
        co_await showForwardMessageSheet(&window, api, QStringLiteral("direct"), QStringLiteral("m1"), true);
        finished = true;
    };
    auto task = run();
    // Found without waiting, because the coroutine has already built the sheet by the time run()
    // returns.
    auto *sheet = window.findChild<platform::BottomSheet *>(QStringLiteral("forward-bottom-sheet"));
    QVERIFY(sheet);
    // 65 % of the window's 1000 pixels.
    QCOMPARE(sheet->panel()->height(), 650);
    auto *content = qobject_cast<ForwardMessageSheet *>(sheet->content());
    QVERIFY(content);
    // The window itself is not set to right-to-left, so the direction comes from the Arabic
    // argument.
    QVERIFY(content->isRightToLeft());
    QTRY_VERIFY(content->targets().has_value());
    // Dismissed without a result; the caller goes on all the same.
    QTest::keyClick(content->findChild<QLineEdit *>(QStringLiteral("forward-search")), Qt::Key_Escape);
    QTRY_VERIFY(finished);
}

void TestForwardMessageSheet::sheetClosedMidLoadOrSendChangesNothing() {
    {
        Sheet s;
        // The answer is held for 300 ms so that the load is surely still waiting when the sheet is
        // deleted.
        s.serve(demoPeople(), demoChats(), 300);
        auto late = s.sheet->load();
        delete s.sheet;
        // Keeps the Sheet helper's destructor from deleting it a second time.
        s.sheet = nullptr;
        // The coroutine goes on after its sheet is gone. It has to notice that and end without
        // touching the sheet, otherwise this wait would work on freed memory.
        await(std::move(late));
    }
    {
        Sheet s;
        QVERIFY(s.loaded());
        s.sheet->toggle(QStringLiteral("direct:u-lina"));
        Answer slow = Answer::ok();
        slow.delayMs = 300;
        s.fx.service->script(QStringLiteral("POST"), kForward, slow);
        // The same for a forward: the answer is a good one, but there is no sheet left to close or
        // to report it.
        auto late = s.sheet->send();
        delete s.sheet;
        s.sheet = nullptr;
        await(std::move(late));
    }
}

void TestForwardMessageSheet::keyboardTicksTheCurrentRow() {
    Sheet s;
    QVERIFY(s.loaded());
    s.list()->setFocus();
    // Row 1 is Lina. The current row is what Space acts on, and it is set here without ticking
    // anything.
    s.list()->setCurrentIndex(s.list()->model()->index(1, 0));
    QTest::keyClick(s.list(), Qt::Key_Space);
    QCOMPARE(s.sheet->selected(), (QSet<QString>{QStringLiteral("direct:u-lina")}));
    // Moves to row 2, Hani. The move itself ticks nothing; it is the Space after it that makes the
    // second tick, and another Space takes it away again.
    QTest::keyClick(s.list(), Qt::Key_Down);
    QTest::keyClick(s.list(), Qt::Key_Space);
    QCOMPARE(s.sheet->selected().size(), 2);
    QTest::keyClick(s.list(), Qt::Key_Space);
    QCOMPARE(s.sheet->selected().size(), 1);
}

void TestForwardMessageSheet::pressOnOneRowReleaseOnAnotherTicksNothing() {
    Sheet s;
    QVERIFY(s.loaded());
    QWidget *viewport = s.list()->viewport();
    const QPoint first = s.list()->visualRect(s.list()->model()->index(0, 0)).center();
    const QPoint third = s.list()->visualRect(s.list()->model()->index(2, 0)).center();
    // The press and the release fall on different rows, so no row was really clicked and neither
    // may change.
    QTest::mousePress(viewport, Qt::LeftButton, {}, first);
    QTest::mouseMove(viewport, third);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, third);
    QVERIFY(s.sheet->selected().isEmpty());
    // A double click is two ticks: back where it started.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, third);
    QVERIFY(s.sheet->selected().isEmpty());
    // A plain click on the same point does tick the row, so the empty selections before it are not
    // due to a point that misses.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, third);
    QCOMPARE(s.sheet->selected(), (QSet<QString>{QStringLiteral("direct:u-hani")}));
}

void TestForwardMessageSheet::arabicTexts() {
    Sheet s(demoPeople(), demoChats(), true);
    QVERIFY(s.loaded());
    QVERIFY(s.sheet->isRightToLeft());
    QCOMPARE(s.title()->text(), QStringLiteral("إعادة توجيه · 0/20"));
    QCOMPARE(s.search()->placeholderText(), QStringLiteral("ابحث في المحادثات"));
    QCOMPARE(s.forward()->text(), QStringLiteral("إعادة توجيه"));
    s.click(QStringLiteral("Lina Farouk"));
    QCOMPARE(s.title()->text(), QStringLiteral("إعادة توجيه · 1/20"));
    // Scripted for one request only, so that the forward further down meets its own answer.
    s.fx.service->script(QStringLiteral("POST"), kForward, Answer::fail(500, QStringLiteral("Nope")), 1);
    await(s.sheet->send());
    QCOMPARE(s.error()->text(),
             QStringLiteral("تعذرت إعادة التوجيه. تحقق من توفر المستلمين وصلاحيات التواصل ثم حاول مجددًا."));

    // A failed load after a good one: the line shows above the list it keeps.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("employees"), Answer::fail(500, QStringLiteral("x")));
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("conversations"), Answer::ok(demoChats()));
    // The error text and the old list are shown together, unlike after a failed first load, when
    // there is no list to keep.
    await(s.sheet->load());
    QCOMPARE(s.error()->text(), QStringLiteral("تعذر تحميل المحادثات."));
    QCOMPARE(s.list()->model()->rowCount(), 6);
    QCOMPARE(s.retry()->text(), QStringLiteral("إعادة المحاولة"));

    Answer slow = Answer::ok();
    slow.delayMs = 300;
    s.fx.service->script(QStringLiteral("POST"), kForward, slow);
    auto sending = s.sheet->send();
    // Read while the answer is still held back, since the label returns to its usual text once the
    // send is over.
    QCOMPARE(s.forward()->text(), QStringLiteral("جارٍ الإرسال…"));
    await(std::move(sending));
}

void TestForwardMessageSheet::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
        // Installed before the sheet is built, so that its widgets are created in the theme being
        // pictured.
        AppTheme::install(dark);
        for (const bool arabic : {false, true}) {
            QJsonArray people = demoPeople();
            // An Arabic name in a left-to-right list and a very long one, the two cases most
            // likely to upset the layout of a row.
            people.append(person(QStringLiteral("u-arabic"), QStringLiteral("عمر ناصر")));
            people.append(person(QStringLiteral("u-long"),
                                 QStringLiteral("Alexandria Konstantinopoulou-Vanderbilt of the Regional Office")));
            Sheet s(people, demoChats(), arabic);
            QVERIFY(s.loaded());
            s.click(QStringLiteral("Lina Farouk"));
            s.click(QStringLiteral("Launch review"));
            // The refused forward puts the error line into the picture together with the ticks,
            // which stay after a failure.
            s.fx.service->script(QStringLiteral("POST"), kForward, Answer::fail(403, QStringLiteral("No")));
            await(s.sheet->send());
            QTest::qWait(30);
            const QString name = QStringLiteral("/forward_sheet_%1_%2.png")
                                     .arg(arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            QVERIFY(s.sheet->grab().save(dir + name));
        }
    }
    // The theme is shared by the whole program, so the light one the tests started with is put
    // back.
    AppTheme::install(false);

    // As the chat screens open it: a bottom sheet over the window, 65 % of its height.
    for (const bool arabic : {false, true}) {
        testing::ServiceFixture fx;
        Api api(fx.base());
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        fx.service->script(QStringLiteral("GET"), QStringLiteral("employees"), Answer::ok(demoPeople()));
        fx.service->script(QStringLiteral("GET"), QStringLiteral("conversations"), Answer::ok(demoChats()));
        QWidget window;
        window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(900, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto opened = showForwardMessageSheet(&window, api, QStringLiteral("group"), QStringLiteral("m1"), arabic);
        // The sheet is already in the window when the call above returns, because the coroutine
        // runs until it has to wait.
        auto *sheet = window.findChild<ForwardMessageSheet *>();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->targets().has_value());
        sheet->toggle(QStringLiteral("direct:u-omar"));
        QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("forward-search")), QStringLiteral("om"));
        // Gives the sheet time to come to rest before the picture is taken.
        QTest::qWait(300);
        const QString name = QStringLiteral("/forward_sheet_window_%1.png").arg(arabic ? u"ar" : u"en");
        QVERIFY(window.grab().save(dir + name));
        QTest::keyClick(sheet->findChild<QLineEdit *>(QStringLiteral("forward-search")), Qt::Key_Escape);
        // Escape closed the sheet, so the call can finish. It is awaited here, while the window
        // and the client it uses still exist.
        await(std::move(opened));
    }
}

// Sets up the application object and runs the slots. The moc include below belongs to the Q_OBJECT
// class defined in this source file.
QTEST_MAIN(TestForwardMessageSheet)
#include "tst_forward_message_sheet.moc"
