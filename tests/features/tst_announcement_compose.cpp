// The announcement composer against the stand-in service on loopback: the audience's limits,
// whom a choice reaches, the body on the wire, the request id's life, file and form failures,
// load and send failures, the closed page's count, and screenshots in both languages.
#include "support/page_waiter.h"
#include "support/recording_toasts.h"
#include "support/scripted_file_dialogs.h"
#include "support/service_fixture.h"

#include "devservice/broadcast.h"
#include "platform/file_dialogs.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/announcement_compose.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QPainter>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;
namespace bc = devservice::broadcast;

// The data tables of limits and pickFailures carry these types as columns, and QtTest passes
// column values through QMetaType.
Q_DECLARE_METATYPE(QJsonValue)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Expected for a failed dialog, an empty file and a single file over 25 MiB. The tests compare the
// page's error with these texts exactly, so a change of wording has to be made here too.
const QString kPickFailure = QStringLiteral("Could not attach the file. Choose a file up to 25 MB.");
// The wording is fixed and does not follow the limit: aFileOverTheTotalIsRefused expects this same
// text with the total lowered to 10,000,000 bytes.
const QString kTooLarge = QStringLiteral("Attachments must total at most 25 MB.");
const QString kIncomplete = QStringLiteral("Enter a title, message and recipients.");

// Lina (department scope: Sales and its North office, contacts protected) signed in against a
// fresh service, and her composer in a navigator.
struct Compose {
    // The optional callback runs before the login and before the page exists, so changed audience
    // keys and scripted answers are in place when the page first asks for them. An empty callback
    // is skipped.
    explicit Compose(bool arabic = false, std::function<void(devservice::DevService &)> before = {}) : api(fx.base()) {
        if (before) before(*fx.service);
        await(api.login(fx.service->company.id, QStringLiteral("lina"), fx.service->password, false, {}));
        // Drops what the login left in the service's record, so that request counts in the tests
        // cover what the page itself sends.
        fx.service->clearReceived();
        navigator.resize(900, 1200);
        page = new AnnouncementCompose(api, arabic, [this] { ++exits; });
        // Picks go to the scripted dialogs member, where a test sets the answer, name and bytes
        // before it attaches.
        page->setFiles(AttachmentFiles(&dialogs));
        // The waiter holds what the page closes with. Its result stays empty while the page is
        // open, which the tests use to tell a finished send from a refused or failed one.
        waiter = std::make_unique<testing::PageWaiter>(navigator.push(page));
        navigator.show();
    }
    // False after ten seconds. After a 401 the page stays in its loading state, so loadFailures
    // does not call this for that status. The check of page guards against a page that has already
    // gone.
    bool loaded() { return QTest::qWaitFor([&] { return page && !page->loading(); }, 10000); }
    template <typename W = QWidget>
    W *find(const QString &name) const { return page->findChild<W *>(name); }
    void write(const QString &title, const QString &message) {
        find<QLineEdit>(QStringLiteral("compose-title"))->setText(title);
        find<platform::LimitedTextEdit>(QStringLiteral("compose-message"))->setPlainText(message);
    }
    // True when the pick has ended and exactly one file was added. A cancelled, failed or refused
    // pick gives false, so tests of those call pickAttachment themselves. The wait looks at
    // picking() straight away, so it relies on the pick having begun by the time pickAttachment
    // returns.
    bool attach() {
        const int before = int(page->attachments().size());
        auto picking = page->pickAttachment();
        return QTest::qWaitFor([&] { return !page->picking(); }, 5000) && page->attachments().size() == before + 1;
    }
    // Null while no confirmation is open. The same lookup therefore serves to wait for the dialog
    // to appear and to wait for it to go.
    platform::ModalDialog *dialog() const { return navigator.findChild<platform::ModalDialog *>(QStringLiteral("compose-confirm")); }
    // Starts a send and answers its confirmation; returns once the send has ended.
    bool sendConfirmed(bool confirm = true) {
        // Button 1 confirms and button 0 cancels. True means that the send has ended, not that it
        // worked: after a scripted 503, or a cancel, it is true as well. False means that no
        // dialog came within five seconds, as with an incomplete form, or that the send did not
        // end in ten.
        auto sending = page->send();
        if (!QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000)) return false;
        dialog()->button(confirm ? 1 : 0)->click();
        // A successful send closes the page, so page may already be null here; a failed or
        // cancelled one leaves it open with sending() false.
        return QTest::qWaitFor([&] { return !dialog() && (!page || !page->sending()); }, 10000);
    }
    QList<devservice::Request> posts() const {
        return fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("announcements"));
    }
    // The bytes as the service received them, unparsed, because body() compares key order as well
    // as values. Empty when nothing was posted.
    QByteArray lastBody() const { return posts().isEmpty() ? QByteArray() : posts().last().body; }
    QString lastRequestId() const {
        return QJsonDocument::fromJson(lastBody()).object().value(QStringLiteral("request_id")).toString();
    }

    // The order of these members matters. The api is built from fx.base(), so fx comes first.
    // Destruction runs backwards: the navigator goes, with a page still on it, before the dialogs,
    // exits and api which that page was given.
    testing::ServiceFixture fx;
    Api api;
    // The attachment data expected in body_data depends on these bytes, so the two change
    // together.
    testing::ScriptedFileDialogs dialogs{QByteArray("%PDF-1.4 plan")};
    int exits = 0;
    platform::Navigator navigator{new QWidget};
    // Turns null when the page is deleted, which is how the tests see that it has closed. Check it
    // before use after any send that may succeed.
    QPointer<AnnouncementCompose> page;
    std::unique_ptr<testing::PageWaiter> waiter;
};

QString screenshotDir() {
    // Falls back to the system's temporary directory when the variable is not set, and creates the
    // directory if needed, since saving a pixmap does not.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

// The name is the id in capitals: "p-ops" gives "P-OPS".
QJsonObject person(const char *id, const char *department) {
    return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                       {QStringLiteral("name"), QString::fromUtf8(id).toUpper()},
                       {QStringLiteral("department_id"), QString::fromUtf8(department)}};
}

// A null parent marks a root and becomes JSON null. Passing it on as a string would give an empty
// string instead, and the isNull check in recipients() would fail.
QJsonObject department(const char *id, const char *name, const char *parent) {
    return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                       {QStringLiteral("name"), QString::fromUtf8(name)},
                       {QStringLiteral("parent_id"), parent ? QJsonValue(QString::fromUtf8(parent)) : QJsonValue()}};
}

// Keeps the order of the rows, so comparing the result checks order as well as membership.
QStringList idsOf(const QList<QJsonObject> &rows) {
    QStringList out;
    for (const QJsonObject &o : rows) out << o.value(QStringLiteral("id")).toString();
    return out;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. Tests that need a page build their own service with it, so scripted answers and changed
// audience keys do not carry over from one test, or row, to the next.
class TestAnnouncementCompose : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    // Runs after each test row. Turning the event loop for a moment handles deferred deletions and
    // queued calls from the finished row before the next one starts.
    void cleanup() { QTest::qWait(50); }

    void limits_data();
    void limits();
    void aFileOverTheTotalIsRefused();
    void recipients_data();
    void recipients();
    void choiceListFiltersAndKeepsTicks();
    void body_data();
    void body();
    void targetsSortByCodeUnits();
    void requestId_data();
    void requestId();
    void pickFailures_data();
    void pickFailures();
    void fiveAttachedDisablesAttach();
    void incompleteFormIsRefused_data();
    void incompleteFormIsRefused();
    void loadFailures_data();
    void loadFailures();
    void confirmationText_data();
    void confirmationText();
    void sendClosesWithTheCountAndCancelSendsNothing();
    void backIsRefusedWhileSending();
    void failedSendKeepsTheFormAndSignsOutOn401();
    void switchingModeEmptiesTicksAndSearch();
    void dashboardEntrySendsAndTheWorkspaceReloads();
    void screenshots();
};

// The last two columns are what the page must make of the first two. A count above 5 is lowered to
// 5, and one that is absent, null or not a number is 0. A byte limit is capped at 25 x 1024 x 1024
// = 26,214,400, which is also its value when the service gives no number.
void TestAnnouncementCompose::limits_data() {
    QTest::addColumn<QJsonValue>("attachmentLimit");
    QTest::addColumn<QJsonValue>("bytesLimit");
    QTest::addColumn<int>("limit");
    QTest::addColumn<qint64>("bytes");
    // Undefined stands for a key that is absent, as distinct from the JSON null of the second row.
    // Both must lead to the same limits.
    const QJsonValue missing(QJsonValue::Undefined);
    QTest::newRow("both missing") << missing << missing << 0 << qint64(26'214'400);
    QTest::newRow("null limits") << QJsonValue() << QJsonValue() << 0 << qint64(26'214'400);
    QTest::newRow("9 is taken as 5, 40,000,000 as 25 MiB") << QJsonValue(9) << QJsonValue(40'000'000) << 5 << qint64(26'214'400);
    QTest::newRow("0 hides the section") << QJsonValue(0) << QJsonValue(10'000'000) << 0 << qint64(10'000'000);
    // The count is capped above but not raised to 0 below, so -1 comes through as -1. Code that
    // reads the limit has to test for "above 0", not for "not 0".
    QTest::newRow("negative hides the section") << QJsonValue(-1) << QJsonValue(26'214'400) << -1 << qint64(26'214'400);
    QTest::newRow("3 holds") << QJsonValue(3) << QJsonValue(1) << 3 << qint64(1);
    QTest::newRow("text is not a number") << QJsonValue(QStringLiteral("4")) << QJsonValue(QStringLiteral("9")) << 0
                                          << qint64(26'214'400);
}

void TestAnnouncementCompose::limits() {
    QFETCH(QJsonValue, attachmentLimit);
    QFETCH(QJsonValue, bytesLimit);
    QFETCH(int, limit);
    QFETCH(qint64, bytes);
    Compose c(false, [&](devservice::DevService &s) {
        bc::setAudienceKey(s, QStringLiteral("u-lina"), QStringLiteral("attachment_limit"), attachmentLimit);
        bc::setAudienceKey(s, QStringLiteral("u-lina"), QStringLiteral("attachment_bytes_limit"), bytesLimit);
    });
    QVERIFY(c.loaded());
    QCOMPARE(c.page->attachmentLimit(), limit);
    QCOMPARE(c.page->bytesLimit(), bytes);
    // isVisibleTo asks whether the section itself is hidden within the page, whatever the state of
    // the windows around it.
    QCOMPARE(c.find(QStringLiteral("compose-attachments"))->isVisibleTo(c.page), limit > 0);
    if (limit <= 0) {
        // Nothing opens the dialog, whatever asks.
        auto picking = c.page->pickAttachment();
        // A dialog might open only once the event loop runs, so the count is read after a short
        // wait; read at once, it could be 0 for the wrong reason.
        QTest::qWait(50);
        QCOMPARE(c.dialogs.opened, 0);
    }
}

void TestAnnouncementCompose::aFileOverTheTotalIsRefused() {
    Compose c(false, [](devservice::DevService &s) {
        bc::setAudienceKey(s, QStringLiteral("u-lina"), QStringLiteral("attachment_bytes_limit"), 10'000'000);
    });
    QVERIFY(c.loaded());
    c.dialogs.bytes = QByteArray(6'000'000, 'a');
    QVERIFY(c.attach());
    // The revision goes up by one for each file taken here. The refused file below must leave it
    // at 1, and the next accepted one brings it to 2.
    QCOMPARE(c.page->fileRevision(), 1);
    // 6,000,000 + 4,000,001 is one byte over.
    c.dialogs.bytes = QByteArray(4'000'001, 'b');
    // Compose::attach() is of no use here, as it reports a refusal as false without telling it
    // from a timeout.
    auto picking = c.page->pickAttachment();
    QTRY_VERIFY(!c.page->picking());
    QCOMPARE(c.page->attachments().size(), 1);
    QCOMPARE(c.page->error(), kTooLarge);
    QCOMPARE(c.find<QLabel>(QStringLiteral("compose-error"))->text(), kTooLarge);
    QCOMPARE(c.page->fileRevision(), 1);
    // Exactly up to the total is taken, and clears the error.
    c.dialogs.bytes = QByteArray(4'000'000, 'c');
    QVERIFY(c.attach());
    // error() is an optional, so this checks that no error is set at all, not that its text is
    // empty. 6,000,000 + 4,000,000 equals the limit, so the comparison must let equality through.
    QVERIFY(!c.page->error());
    QCOMPARE(c.page->fileRevision(), 2);
}

void TestAnnouncementCompose::recipients_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("reached");
    // Company tree: ops > site > desk, ops > lab, hr. The audience may target ops, desk, lab and
    // hr, not site: desk is a grandchild of ops whose parent is not in the choice list.
    QTest::newRow("all reaches everyone, ticks ignored") << "all" << QStringList{"hr"}
                                                         << QStringList{"p-ops", "p-site", "p-desk", "p-lab", "p-hr"};
    // Ticks are a set and have no order, so the result follows the list of people: p-ops comes
    // before p-hr although p-hr is named first. An id that matches no person, like p-nobody, drops
    // out without an error.
    QTest::newRow("people in the people's order") << "people" << QStringList{"p-hr", "p-ops", "p-nobody"}
                                                  << QStringList{"p-ops", "p-hr"};
    // Lab is reached because its parent_id is ops. Desk is not, since its parent_id is site, which
    // is neither ticked nor in the choice list; p-site is not reached for the same want of a site
    // entry. A walk through the full tree would wrongly add both.
    QTest::newRow("a department with its children in the list") << "departments" << QStringList{"ops"}
                                                                 << QStringList{"p-ops", "p-lab"};
    QTest::newRow("a grandchild is ticked on its own") << "departments" << QStringList{"desk", "hr"}
                                                       << QStringList{"p-desk", "p-hr"};
    QTest::newRow("nothing ticked") << "departments" << QStringList{} << QStringList{};
    // Falling back to "all" here would send to the whole audience, so a mode that is not known has
    // to give an empty list.
    QTest::newRow("an unknown mode reaches nobody") << "everyone" << QStringList{"ops"} << QStringList{};
}

void TestAnnouncementCompose::recipients() {
    QFETCH(QString, mode);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, reached);
    const QJsonArray tree{department("hr", "People", nullptr), department("ops", "Operations", nullptr),
                          department("site", "Site", "ops"), department("desk", "Desk", "site"),
                          department("lab", "Lab", "ops")};
    // Two things are dropped without an error: "elsewhere", which the tree does not have, and
    // site, which the tree has but the audience may not target.
    const QList<QJsonObject> choices = departmentChoices(tree, {"ops", "desk", "lab", "hr", "elsewhere"});
    // Depth first in the tree's order, each with its full path and parent.
    QCOMPARE(idsOf(choices), (QStringList{"hr", "ops", "desk", "lab"}));
    // The path names Site although Site is not a choice, and parent_id still points to it. The
    // names are therefore built from the whole tree, before it is cut down to the allowed ids.
    QCOMPARE(choices.at(2).value(QStringLiteral("name")).toString(), QStringLiteral("Operations / Site / Desk"));
    QCOMPARE(choices.at(2).value(QStringLiteral("parent_id")).toString(), QStringLiteral("site"));
    QVERIFY(choices.at(0).value(QStringLiteral("parent_id")).isNull());

    const QList<QJsonObject> people{person("p-ops", "ops"), person("p-site", "site"), person("p-desk", "desk"),
                                    person("p-lab", "lab"), person("p-hr", "hr")};
    const QSet<QString> ticks(selected.cbegin(), selected.cend());
    QCOMPARE(idsOf(announcementRecipients(mode, ticks, people, choices)), reached);
}

void TestAnnouncementCompose::choiceListFiltersAndKeepsTicks() {
    Compose c;
    QVERIFY(c.loaded());
    c.page->setMode(QStringLiteral("people"));
    auto *list = c.find<QListView>(QStringLiteral("compose-choices"));
    // Stays attached for the whole test and turns wrong model signals or indexes, during ticking
    // and filtering, into test failures.
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list->model()->rowCount(), 3);   // Karim, Hani (Sales) and Tariq (Sales / North)
    c.page->toggle(QStringLiteral("u-karim"));
    // The department path counts, case aside; blanks around the query do not.
    auto *search = c.find<QLineEdit>(QStringLiteral("search-people"));
    QVERIFY(search);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral(" NORTH "));
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 0).data(AudienceChoicesModel::IdRole).toString(), QStringLiteral("u-tariq"));
    // Hidden, Karim stays ticked and counted.
    QCOMPARE(c.page->selected(), QSet<QString>{QStringLiteral("u-karim")});
    // The label has no singular form, so one person reads "1 recipients".
    QCOMPARE(c.find<QLabel>(QStringLiteral("compose-count"))->text(), QStringLiteral("1 recipients"));
    // A click on a row ticks it.
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(c.page->selected().size(), 2);
    QCOMPARE(c.find<QLabel>(QStringLiteral("compose-count"))->text(), QStringLiteral("2 recipients"));
}

// Bodies are compared byte for byte, so the order of the keys is part of the expectation. It is
// not alphabetical, as a QJsonObject would write it.
void TestAnnouncementCompose::body_data() {
    QTest::addColumn<bool>("contactProtected");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QByteArray>("expected");   // request_id stands as ID
    QTest::newRow("protected, with a file")
        << true << true
        << QByteArray(R"({"mode":"departments","targets":["d-sales"],"title":"Q3 <b>plan</b>","body":"Line one\nline two",)"
                      R"("reply_minutes":60,"request_id":"ID","attachments":[{"name":"plan.pdf","data":"JVBERi0xLjQgcGxhbg=="}]})");
    // reply_minutes and attachments must be absent here, not sent as 0, null or an empty list.
    QTest::newRow("unprotected, no file: neither key")
        << false << false
        << QByteArray(R"({"mode":"departments","targets":["d-sales"],"title":"Q3 <b>plan</b>","body":"Line one\nline two",)"
                      R"("request_id":"ID"})");
}

void TestAnnouncementCompose::body() {
    QFETCH(bool, contactProtected);
    QFETCH(bool, withFile);
    QFETCH(QByteArray, expected);
    Compose c(false, [&](devservice::DevService &s) {
        bc::setAudienceKey(s, QStringLiteral("u-lina"), QStringLiteral("contact_protected"), contactProtected);
    });
    QVERIFY(c.loaded());
    // The choice of a reply time is offered only when contacts are protected, matching the key in
    // the body.
    QCOMPARE(c.find(QStringLiteral("compose-replies"))->isVisibleTo(c.page), contactProtected);
    c.page->setMode(QStringLiteral("departments"));
    c.page->toggle(QStringLiteral("d-sales"));
    // Ticking Sales reaches North too; only the ticked id goes out.
    QCOMPARE(c.page->recipients().size(), 3);
    // Blanks and line breaks around the title and message are removed, while the break between the
    // two lines stays. The tags in the title go out as typed, not escaped.
    c.write(QStringLiteral("  Q3 <b>plan</b> "), QStringLiteral("\nLine one\nline two  \n"));
    if (contactProtected) c.page->setReplyMinutes(60);
    if (withFile) QVERIFY(c.attach());
    QVERIFY(c.sendConfirmed());
    // The dialog may be gone and the send over before the waiter has its result, so this is waited
    // for separately.
    QTRY_VERIFY(c.waiter->result.has_value());
    QCOMPARE(c.posts().size(), 1);
    const QString id = c.lastRequestId();
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{32}$")).match(id).hasMatch());
    // The id differs from run to run, so the one actually sent, its form checked above, replaces
    // the placeholder before the comparison.
    QCOMPARE(c.lastBody(), QByteArray(expected).replace("\"ID\"", "\"" + id.toLatin1() + "\""));
    // The first dereference opens the optional checked above; the second reaches the value the
    // page closed with, the number of recipients.
    QCOMPARE(**c.waiter->result, QVariant(3));
}

// Ticked in the order ä, a, B, the ids must go out as B (66), a (97), ä (228). A locale-aware or
// case-insensitive sort would put a before B. None of them belongs to a person in the list, so
// targets come from the ticks themselves and not from the recipients found.
void TestAnnouncementCompose::targetsSortByCodeUnits() {
    Compose c;
    QVERIFY(c.loaded());
    c.page->setMode(QStringLiteral("people"));
    for (const QString &id : {QStringLiteral("ä"), QStringLiteral("a"), QStringLiteral("B")}) c.page->toggle(id);
    QVERIFY(c.page->payload().toJson().contains(QStringLiteral(R"("targets":["B","a","ä"])").toUtf8()));
    // In "all" mode the ticks do not go out.
    c.page->toggle(QStringLiteral("x"));
    c.page->setMode(QStringLiteral("people"));
    c.page->toggle(QStringLiteral("x"));
    c.page->setMode(QStringLiteral("all"));
    // In this mode targets is an empty list; the key is not left out.
    QVERIFY(c.page->payload().toJson().startsWith(R"({"mode":"all","targets":[],)"));
}

// newId tells whether the second send must carry a different id from the first. The id belongs to
// the content: the same announcement tried again keeps it, and a changed one must not reuse it.
void TestAnnouncementCompose::requestId_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("newId");
    QTest::newRow("nothing: a retry keeps it") << "" << false;
    // The body is sent without blanks at its ends, so these edits do not change what goes out.
    QTest::newRow("trailing blanks keep it") << "blanks" << false;
    QTest::newRow("title") << "title" << true;
    QTest::newRow("message") << "message" << true;
    QTest::newRow("mode") << "mode" << true;
    QTest::newRow("a tick") << "tick" << true;
    QTest::newRow("reply minutes") << "minutes" << true;
    QTest::newRow("a file added") << "add" << true;
    QTest::newRow("the file removed") << "remove" << true;
    // The form ends up with the same name and bytes as before and still needs a new id, so
    // comparing the files' content would not be enough to decide.
    QTest::newRow("the same file removed and added again") << "again" << true;
}

void TestAnnouncementCompose::requestId() {
    QFETCH(QString, change);
    QFETCH(bool, newId);
    Compose c;
    QVERIFY(c.loaded());
    c.page->setMode(QStringLiteral("people"));
    c.page->toggle(QStringLiteral("u-karim"));
    c.write(QStringLiteral("Title"), QStringLiteral("Message"));
    QVERIFY(c.attach());
    // No id until a send is confirmed.
    QVERIFY(c.page->requestId().isEmpty());
    // Both sends fail. A success would close the page, and there would be no form left to change
    // and send again.
    c.fx.service->script(QStringLiteral("POST"), QStringLiteral("announcements"),
                         Answer::fail(503, QStringLiteral("Try later")), 2);
    QVERIFY(c.sendConfirmed());
    const QString first = c.lastRequestId();
    QCOMPARE(c.page->requestId(), first);
    QCOMPARE(c.page->error(), QStringLiteral("Try later"));

    if (change == u"blanks") c.write(QStringLiteral("Title   "), QStringLiteral("Message \n"));
    else if (change == u"title") c.write(QStringLiteral("Title 2"), QStringLiteral("Message"));
    else if (change == u"message") c.write(QStringLiteral("Title"), QStringLiteral("Message 2"));
    else if (change == u"mode") {
        // Leaving "people" empties the ticks, but the form is still complete, since "all" needs
        // none.
        c.page->setMode(QStringLiteral("all"));
    } else if (change == u"tick") {
        c.page->toggle(QStringLiteral("u-hani"));
    } else if (change == u"minutes") {
        c.page->setReplyMinutes(1440);
    } else if (change == u"add") {
        QVERIFY(c.attach());
    } else if (change == u"remove") {
        c.page->removeAttachment(0);
        // Without files it still has recipients, title and message.
    } else if (change == u"again") {
        // One file is attached at this point, so the first button found is the right one. This row
        // goes through the button, while the one above calls the page directly.
        c.page->findChild<QToolButton *>(QStringLiteral("compose-attachment-remove"))->click();
        QCOMPARE(c.page->attachments().size(), 0);
        QVERIFY(c.attach());
    }
    QVERIFY(c.sendConfirmed());
    QCOMPARE(c.posts().size(), 2);
    QCOMPARE(c.lastRequestId() != first, newId);
    QCOMPARE(c.page->requestId(), c.lastRequestId());
}

// An empty optional in the last column means that the page must show no error.
void TestAnnouncementCompose::pickFailures_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::newRow("the dialog fails") << "fail" << QByteArray("x") << std::optional<QString>(kPickFailure);
    QTest::newRow("an empty file") << "file" << QByteArray() << std::optional<QString>(kPickFailure);
    // One byte over 25 MiB. The expected text is that of a failed pick, not of the exceeded total,
    // so the size of a single file is judged before or apart from the sum.
    QTest::newRow("a file over 25 MiB") << "file" << QByteArray(26'214'401, 'x') << std::optional<QString>(kPickFailure);
    QTest::newRow("cancel adds nothing and says nothing") << "cancel" << QByteArray("x") << std::optional<QString>();
}

void TestAnnouncementCompose::pickFailures() {
    QFETCH(QString, answer);
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, error);
    Compose c;
    QVERIFY(c.loaded());
    c.dialogs.answer = answer;
    c.dialogs.bytes = bytes;
    auto picking = c.page->pickAttachment();
    // The progress bar shows while the dialog is open.
    QTRY_VERIFY(!c.page->picking());
    // Proves that the pick got as far as the dialog, so an empty list below is not the result of a
    // pick refused beforehand.
    QCOMPARE(c.dialogs.opened, 1);
    QCOMPARE(c.page->attachments().size(), 0);
    QCOMPARE(c.page->fileRevision(), 0);
    QCOMPARE(c.page->error(), error);
    // Whatever way the pick ended, the bar must be hidden and the button usable again, or the user
    // could not try another file.
    QVERIFY(!c.find(QStringLiteral("compose-pick-progress"))->isVisibleTo(c.page));
    QVERIFY(c.find<QPushButton>(QStringLiteral("compose-attach"))->isEnabled());
}

void TestAnnouncementCompose::fiveAttachedDisablesAttach() {
    Compose c;
    QVERIFY(c.loaded());
    QCOMPARE(c.page->attachmentLimit(), 5);
    for (int i = 0; i < 5; ++i) {
        // Distinct names let the check after the removal tell which row went.
        c.dialogs.name = QStringLiteral("note-%1.txt").arg(i);
        QVERIFY(c.attach());
    }
    auto *attach = c.find<QPushButton>(QStringLiteral("compose-attach"));
    QVERIFY(!attach->isEnabled());
    // The disabled button is not the only guard: a direct call at the limit must not open the
    // dialog either, so the count stays at 5.
    auto picking = c.page->pickAttachment();
    QTest::qWait(50);
    QCOMPARE(c.dialogs.opened, 5);
    // Each row: a card named after the file and its remove button.
    const QList<AttachmentCard *> cards = c.page->findChildren<AttachmentCard *>();
    QCOMPARE(cards.size(), 5);
    const QList<QToolButton *> removes = c.page->findChildren<QToolButton *>(QStringLiteral("compose-attachment-remove"));
    QCOMPARE(removes.first()->toolTip(), QStringLiteral("Remove attachment"));
    // Removing the second removes that one.
    removes.at(1)->click();
    QCOMPARE(c.page->attachments().size(), 4);
    QCOMPARE(c.page->attachments().at(1).name, QStringLiteral("note-2.txt"));
    QVERIFY(attach->isEnabled());
    // A card opens the preview over the page with the file's bytes.
    QTRY_COMPARE(c.page->findChildren<AttachmentCard *>().size(), 4);
    c.page->findChildren<AttachmentCard *>().first()->click();
    QTRY_VERIFY(qobject_cast<AttachmentPreview *>(c.navigator.current()));
    // Popping the preview must bring back the same composer, not close it too.
    c.navigator.pop();
    QTRY_COMPARE(c.navigator.current(), c.page.data());
}

// Blanks, tabs and line breaks alone count as empty. In the last row the text is complete, but no
// tick means no recipients.
void TestAnnouncementCompose::incompleteFormIsRefused_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank title") << "all" << " \t " << "Message";
    QTest::newRow("blank message") << "all" << "Title" << " \n ";
    QTest::newRow("departments with nothing ticked") << "departments" << "Title" << "Message";
}

void TestAnnouncementCompose::incompleteFormIsRefused() {
    QFETCH(QString, mode);
    QFETCH(QString, title);
    QFETCH(QString, message);
    Compose c;
    QVERIFY(c.loaded());
    c.page->setMode(mode);
    c.write(title, message);
    // Calls send() directly, so the check is made in send() itself and does not rest on the state
    // of the button.
    auto sending = c.page->send();
    QTest::qWait(50);
    QVERIFY(!c.dialog());
    QCOMPARE(c.page->error(), kIncomplete);
    QVERIFY(c.posts().isEmpty());
    // A refused form makes no id.
    QVERIFY(c.page->requestId().isEmpty());
}

void TestAnnouncementCompose::loadFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("audience 500") << "broadcast-audience" << 500;
    QTest::newRow("departments 403") << "departments" << 403;
    QTest::newRow("audience 401 signs out") << "broadcast-audience" << 401;
    QTest::newRow("departments 401 signs out") << "departments" << 401;
}

// A 401 on either request calls the exit callback and leaves the page as it is, still loading and
// without an error, because the session is over. Any other status here ends the loading and shows
// the service's message.
void TestAnnouncementCompose::loadFailures() {
    QFETCH(QString, path);
    QFETCH(int, status);
    Compose c(false, [&](devservice::DevService &s) {
        s.script(QStringLiteral("GET"), path, Answer::fail(status, QStringLiteral("No <b>audience</b>")));
    });
    if (status == 401) {
        QTRY_COMPARE(c.exits, 1);
        // Gives the answer to the other request time to arrive; it must not end the loading or set
        // an error after the sign-out.
        QTest::qWait(50);
        QVERIFY(c.page->loading());
        QVERIFY(!c.page->error());
        return;
    }
    QVERIFY(c.loaded());
    // Both asked at once, once; no retry.
    QCOMPARE(c.fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("broadcast-audience")).size(), 1);
    QCOMPARE(c.fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("departments")).size(), 1);
    QCOMPARE(c.exits, 0);
    auto *error = c.find<QLabel>(QStringLiteral("compose-error"));
    QCOMPARE(error->text(), QStringLiteral("No <b>audience</b>"));
    // The message comes from the service. As plain text its tags are shown as written and not
    // taken as formatting.
    QCOMPARE(error->textFormat(), Qt::PlainText);
    QCOMPARE(c.page->scope(), QStringLiteral("none"));
    // Without an audience nobody can be reached, so sending is off, while the form stays visible
    // under the error.
    QVERIFY(!c.find<QPushButton>(QStringLiteral("compose-send"))->isEnabled());
    QVERIFY(c.find(QStringLiteral("compose-form"))->isVisible());
}

void TestAnnouncementCompose::confirmationText_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("contactProtected");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("text");
    // The 60 minutes must not show up when contacts are unprotected. The blank after "private."
    // stays in both languages even though nothing follows it.
    QTest::newRow("unprotected") << false << false << 60
                                 << "This announcement will be sent to 3 people. Replies remain private. ";
    QTest::newRow("closed") << false << true << 0
                            << "This announcement will be sent to 3 people. Replies remain private. Temporary replies: closed.";
    // Minutes are not turned into hours or days: 1440 appears as it is, and 0 alone reads
    // "closed".
    QTest::newRow("a day") << false << true << 1440
                           << "This announcement will be sent to 3 people. Replies remain private. Temporary replies: 1440 minutes.";
    QTest::newRow("Arabic unprotected") << true << false << 0 << "سيُرسل التعميم إلى 3 موظف. الردود خاصة. ";
    QTest::newRow("Arabic closed") << true << true << 0 << "سيُرسل التعميم إلى 3 موظف. الردود خاصة. الرد المؤقت: مغلق.";
    QTest::newRow("Arabic an hour") << true << true << 60 << "سيُرسل التعميم إلى 3 موظف. الردود خاصة. الرد المؤقت: 60 دقيقة.";
}

void TestAnnouncementCompose::confirmationText() {
    QFETCH(bool, arabic);
    QFETCH(bool, contactProtected);
    QFETCH(int, minutes);
    QFETCH(QString, text);
    QCOMPARE(AnnouncementCompose::confirmationText(arabic, 3, contactProtected, minutes), text);
}

// No mode is chosen, so the send uses the page's starting mode, which with this audience reaches
// all three people.
void TestAnnouncementCompose::sendClosesWithTheCountAndCancelSendsNothing() {
    Compose c;
    QVERIFY(c.loaded());
    QCOMPARE(c.page->scope(), QStringLiteral("department"));
    c.write(QStringLiteral("Quarter close"), QStringLiteral("Books close on Friday."));
    // Cancel, then dismiss: nothing is sent and no id is made.
    QVERIFY(c.sendConfirmed(false));
    auto sending = c.page->send();
    QTRY_VERIFY(c.dialog());
    QTest::keyClick(c.dialog(), Qt::Key_Escape);
    QTRY_VERIFY(!c.dialog());
    QVERIFY(c.posts().isEmpty());
    QVERIFY(c.page->requestId().isEmpty());
    // The dialog's text names the count taken before it opened.
    auto again = c.page->send();
    QTRY_VERIFY(c.dialog());
    // The last two arguments are the state of an untouched form: contacts protected, replies
    // closed at 0 minutes.
    QCOMPARE(c.dialog()->textLabel()->text(), AnnouncementCompose::confirmationText(false, 3, true, 0));
    c.dialog()->button(1)->click();
    QTRY_VERIFY(c.waiter->result.has_value());
    QCOMPARE(**c.waiter->result, QVariant(3));
    QTRY_VERIFY(!c.page);
    // send() ran three times, but only the confirmed one may reach the service.
    QCOMPARE(bc::filedCount(*c.fx.service), 1);
}

void TestAnnouncementCompose::backIsRefusedWhileSending() {
    Compose c;
    QVERIFY(c.loaded());
    c.write(QStringLiteral("Title"), QStringLiteral("Message"));
    // The 600 ms delay keeps the page in its sending state while the checks below run. The count
    // in the scripted answer is also what the page must close with at the end.
    Answer slow = Answer::ok(QJsonObject{{QStringLiteral("recipient_count"), 3}});
    slow.delayMs = 600;
    c.fx.service->script(QStringLiteral("POST"), QStringLiteral("announcements"), slow);
    auto sending = c.page->send();
    QTRY_VERIFY(c.dialog());
    c.dialog()->button(1)->click();
    QTRY_VERIFY(c.page->sending());
    auto *send = c.find<QPushButton>(QStringLiteral("compose-send"));
    QCOMPARE(send->text(), QStringLiteral("Sending…"));
    QVERIFY(!send->isEnabled());
    for (const char *name : {"compose-back", "compose-mode", "compose-title", "compose-message", "compose-attach", "compose-replies"})
        QVERIFY2(!c.find(QString::fromLatin1(name))->isEnabled(), name);
    // Both ways out are tried, the key and the button. Leaving now would lose the outcome of a
    // request already on its way.
    QTest::keyClick(c.page, Qt::Key_Escape);
    c.find<QPushButton>(QStringLiteral("compose-back"))->click();
    QTest::qWait(50);
    QVERIFY(c.page);
    // The answer is still pending, so the page has not closed with anything; the next line waits
    // for the real end.
    QVERIFY(!c.waiter->result);
    QTRY_VERIFY(c.waiter->result.has_value());
    QCOMPARE(**c.waiter->result, QVariant(3));
}

// After a 400 the user can correct and resend, so ticks, file and text must all survive and the
// button must work again. After a 401 the exit callback runs once, and the page neither closes by
// itself nor stays in its sending state.
void TestAnnouncementCompose::failedSendKeepsTheFormAndSignsOutOn401() {
    Compose c;
    QVERIFY(c.loaded());
    c.page->setMode(QStringLiteral("people"));
    c.page->toggle(QStringLiteral("u-hani"));
    c.write(QStringLiteral("Title"), QStringLiteral("Message"));
    QVERIFY(c.attach());
    c.fx.service->script(QStringLiteral("POST"), QStringLiteral("announcements"),
                         Answer::fail(400, QStringLiteral("<i>Refused</i>")));
    QVERIFY(c.sendConfirmed());
    QCOMPARE(c.page->error(), QStringLiteral("<i>Refused</i>"));
    QCOMPARE(c.page->selected(), QSet<QString>{QStringLiteral("u-hani")});
    QCOMPARE(c.page->attachments().size(), 1);
    QCOMPARE(c.find<QLineEdit>(QStringLiteral("compose-title"))->text(), QStringLiteral("Title"));
    QVERIFY(c.find<QPushButton>(QStringLiteral("compose-send"))->isEnabled());
    QCOMPARE(c.exits, 0);

    c.fx.service->script(QStringLiteral("POST"), QStringLiteral("announcements"),
                         Answer::fail(401, QStringLiteral("Session expired")));
    QVERIFY(c.sendConfirmed());
    QCOMPARE(c.exits, 1);
    QVERIFY(c.page);
    QVERIFY(!c.page->sending());
    QVERIFY(!c.waiter->result);
}

void TestAnnouncementCompose::switchingModeEmptiesTicksAndSearch() {
    Compose c;
    QVERIFY(c.loaded());
    auto *box = c.find<QComboBox>(QStringLiteral("compose-mode"));
    QCOMPARE(box->itemText(0), QStringLiteral("Everyone in my department tree"));
    QCOMPARE(c.find<QLabel>(QStringLiteral("compose-heading"))->text(), QStringLiteral("Your department and all subdepartments"));
    box->setCurrentIndex(1);
    // setCurrentIndex changes the box but does not emit activated, which Qt sends only for a
    // choice by the user. The signal is emitted by hand to act as that choice.
    Q_EMIT box->activated(1);
    QCOMPARE(c.page->mode(), QStringLiteral("departments"));
    QVERIFY(c.find(QStringLiteral("compose-departments-note"))->isVisibleTo(c.page));
    auto *list = c.find<QListView>(QStringLiteral("compose-choices"));
    QCOMPARE(list->model()->rowCount(), 2);   // Sales, Sales / North
    QCOMPARE(list->model()->index(1, 0).data().toString(), QStringLiteral("Sales / North"));
    c.page->toggle(QStringLiteral("d-sales-north"));
    // Ticking the child department alone counts its one person, not those of Sales above it.
    QCOMPARE(c.find<QLabel>(QStringLiteral("compose-count"))->text(), QStringLiteral("1 recipients"));
    QTest::keyClicks(c.find<QLineEdit>(QStringLiteral("search-departments")), QStringLiteral("north"));
    QCOMPARE(list->model()->rowCount(), 1);

    box->setCurrentIndex(2);
    Q_EMIT box->activated(2);
    QVERIFY(c.page->selected().isEmpty());
    // The search field's object name changes with the mode, from search-departments to
    // search-people. Its text must be empty and the list back to three rows, or the old query
    // would filter people unseen.
    auto *search = c.find<QLineEdit>(QStringLiteral("search-people"));
    QVERIFY(search);
    QVERIFY(search->text().isEmpty());
    QCOMPARE(list->model()->rowCount(), 3);
    QVERIFY(!c.find(QStringLiteral("compose-departments-note"))->isVisibleTo(c.page));
    QCOMPARE(c.find<QLabel>(QStringLiteral("compose-count"))->text(), QStringLiteral("0 recipients"));
}

// From Lina's dashboard: "New announcement", Sales / North ticked, a file, confirmed; the page
// closes and the workspace reloads; her list has it, sent to one person with its file.
void TestAnnouncementCompose::dashboardEntrySendsAndTheWorkspaceReloads() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    const UserRecord user = await(api.login(fx.service->company.id, QStringLiteral("lina"), fx.service->password, false, {}));
    DesktopNavigation navigation;
    testing::RecordingToasts toasts;
    WorkspaceOptions options;
    options.toasts = &toasts;
    // Ends at once, so nothing in the workspace waits on a real badge.
    options.badge = [](int) -> QCoro::Task<void> { co_return; };
    options.followApplication = false;
    // Cannot elapse during the test, so work driven by this interval is not mistaken for the
    // reload checked at the end.
    options.followupInterval = std::chrono::hours(1);
    auto *workspace = new Workspace(api, user, false, [] {}, [](QJsonObject) {}, navigation, options);
    platform::Navigator navigator(workspace);
    navigator.resize(900, 1200);
    navigator.show();
    // The first load must be over before requests are counted, or one of its late requests could
    // pass for the reload.
    QTRY_VERIFY(!workspace->fetching());
    testing::ScriptedFileDialogs dialogs{QByteArray("%PDF-1.4 plan")};
    // The dashboard creates the composer here, so the test cannot call setFiles before it is
    // shown. The override supplies the dialogs for this scope instead; they are declared first and
    // so outlive it.
    platform::FileDialogsOverride files(&dialogs);

    auto dashboard = workspace->openDashboard();
    QTRY_COMPARE(navigator.current()->objectName(), QStringLiteral("dashboard-page"));
    navigator.current()->findChild<QPushButton *>(QStringLiteral("dashboard-announcement"))->click();
    QTRY_VERIFY(qobject_cast<AnnouncementCompose *>(navigator.current()));
    QPointer<AnnouncementCompose> page = qobject_cast<AnnouncementCompose *>(navigator.current());
    QTRY_VERIFY(!page->loading());
    auto *mode = page->findChild<QComboBox *>(QStringLiteral("compose-mode"));
    mode->setCurrentIndex(1);
    Q_EMIT mode->activated(1);
    auto *list = page->findChild<QListView *>(QStringLiteral("compose-choices"));
    QTRY_COMPARE(list->model()->rowCount(), 2);
    // Row 1 is Sales / North. The click goes to the viewport because visualRect is given in its
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(page->selected(), QSet<QString>{QStringLiteral("d-sales-north")});
    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("compose-title")), QStringLiteral("Stock count"));
    QTest::keyClicks(page->findChild<platform::LimitedTextEdit *>(QStringLiteral("compose-message")), QStringLiteral("Friday at nine."));
    page->findChild<QPushButton *>(QStringLiteral("compose-attach"))->click();
    QTRY_COMPARE(page->attachments().size(), 1);
    // The baseline is taken just before the send, so any further request for conversations comes
    // after it.
    const int reloads = int(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("conversations")).size());
    page->findChild<QPushButton *>(QStringLiteral("compose-send"))->click();
    platform::ModalDialog *confirm = nullptr;
    // The assignment sits inside the condition so that the pointer from the successful poll is
    // kept for the lines below.
    QTRY_VERIFY((confirm = navigator.findChild<platform::ModalDialog *>(QStringLiteral("compose-confirm"))));
    QCOMPARE(confirm->textLabel()->text(), AnnouncementCompose::confirmationText(false, 1, true, 0));
    confirm->button(1)->click();
    QTRY_VERIFY(!page);
    // Closing the composer returns to the dashboard it was opened from, while the workspace
    // underneath reloads.
    QTRY_COMPARE(navigator.current()->objectName(), QStringLiteral("dashboard-page"));
    QTRY_VERIFY(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("conversations")).size() > reloads);
    QCOMPARE(bc::filedCount(*fx.service), 1);

    const QJsonArray mine = await(api.request(QStringLiteral("GET"), QStringLiteral("announcements"))).toArray();
    QCOMPARE(mine.first().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Stock count"));
    QCOMPARE(mine.first().toObject().value(QStringLiteral("total")).toInt(), 1);
    QCOMPARE(mine.first().toObject().value(QStringLiteral("attachments")).toArray().size(), 1);
    navigator.pop();
}

// The images are for people to look at: nothing compares them with a reference, and the test fails
// only if a step or a save fails.
void TestAnnouncementCompose::screenshots() {
    const QString dir = screenshotDir();
    for (const bool arabic : {false, true}) {
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        // The language is set when the page is built, so each one gets its own page and service.
        Compose c(arabic);
        QVERIFY(c.loaded());
        c.write(arabic ? QStringLiteral("إغلاق الربع") : QStringLiteral("Quarter close"),
                arabic ? QStringLiteral("تُغلق الدفاتر يوم الجمعة.") : QStringLiteral("Books close on Friday.\nSend receipts by Thursday."));
        QVERIFY(c.attach());
        QTest::qWait(100);
        QVERIFY(c.navigator.grab().save(dir + QStringLiteral("/announcement_compose_form_%1.png").arg(lang)));
        c.page->setMode(QStringLiteral("departments"));
        c.page->toggle(QStringLiteral("d-sales"));
        QTest::qWait(100);
        QVERIFY(c.navigator.grab().save(dir + QStringLiteral("/announcement_compose_departments_%1.png").arg(lang)));
        c.page->setMode(QStringLiteral("people"));
        c.page->toggle(QStringLiteral("u-hani"));
        QTest::qWait(100);
        QVERIFY(c.navigator.grab().save(dir + QStringLiteral("/announcement_compose_people_%1.png").arg(lang)));
        // Switching the mode emptied the earlier ticks, so Sales is ticked again. With nothing
        // ticked, send() would refuse and the dialog would not open.
        c.page->setMode(QStringLiteral("departments"));
        c.page->toggle(QStringLiteral("d-sales"));
        auto sending = c.page->send();
        QTRY_VERIFY(c.dialog());
        QTest::qWait(100);
        // The dialog is a window of its own: drawn over the page where it stands.
        QPixmap shot = c.navigator.grab();
        {
            // The inner block ends the painter before the pixmap is saved.
            QPainter p(&shot);
            p.fillRect(shot.rect(), QColor(0, 0, 0, 90));
            const QPixmap box = c.dialog()->grab();
            // Centred across, with a third of the spare height above: a box 300 high on a page
            // 1200 high starts at 300.
            p.drawPixmap((shot.width() - box.width()) / 2, (shot.height() - box.height()) / 3, box);
        }
        QVERIFY(shot.save(dir + QStringLiteral("/announcement_compose_confirm_%1.png").arg(lang)));
        // Cancelling ends the send before the page and its service are destroyed at the end of
        // this round.
        c.dialog()->button(0)->click();
        QTRY_VERIFY(!c.dialog());
    }
}

// Supplies main() with an application object for the widgets. The .moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAnnouncementCompose)
#include "tst_announcement_compose.moc"
