// The one-to-one chat's actions against the stand-in service on loopback: which options each
// kind of message offers and what each answer sends, reactions taken back, the texts copied
// and edited, file previews (one download per card, empty and oversized files), jumps and
// their highlight, the library's way back to a message, the announcement posts' button and the
// safety menu.
#include "support/chat_screen_fixture.h"

#include "devservice/direct_messages.h"
#include "devservice/safety.h"
#include "platform/detached.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/features/announcement_details.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/chat_widgets.h"
#include "zentaro/features/conversation.h"
#include "zentaro/features/conversation_library.h"
#include "zentaro/features/message_list.h"
#include "zentaro/features/message_records.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Request methods as the service records them, the signed-in user that each test passes to the
// page, and the text the page shows for a failed request. The page shows kGeneric whatever the
// service says: failedWritesChangeNothing answers with "No" and still expects this text.
const QString kGet = QStringLiteral("GET");
const QString kPatch = QStringLiteral("PATCH");
const QString kPost = QStringLiteral("POST");
const QString kSara = QStringLiteral("u-sara");
const QString kGeneric = QStringLiteral("Could not complete the request. Please try again.");

// Drives one conversation page for one test. open() has to come first, since page is null until
// then and message() and options() use it unchecked. The helpers then act through the page's
// signals and the widgets' object names, and read the results from the service's record of
// requests.
struct Screen : testing::ChatScreenFixture {
    int exits = 0;
    QPointer<Conversation> page;

    // Opens the conversation, waits for its first load and ends the live stream, so that only
    // the screen's own loads run.
    Conversation *open(const QString &peer, bool arabic = false) {
        // The callback is the page's way to sign out; counting its calls lets
        // unauthorisedActionSignsOut see that it ran once.
        page = new Conversation(api, std::nullopt, kSara, QJsonObject{{QStringLiteral("id"), peer}}, arabic,
                                [this] { ++exits; }, {false, nullptr});
        auto pushed = navigator->push(page);
        settle();
        // The stream has to be open before pokeStatus(503) can end it. If none opens within 5 s
        // the page is returned at once, with its first requests still in the record.
        if (!QTest::qWaitFor([this] { return fx.service->openStreams() > 0; }, 5000)) return page;
        QTest::qWait(100);
        fx.service->pokeStatus(503);
        QTest::qWaitFor([this] { return page->reconnecting(); }, 5000);
        settle();
        // The requests of opening are dropped here, so writes() and loads() start from 0 in every
        // test and count what the test itself causes.
        fx.service->clearReceived();
        return page;
    }
    // Waits up to 8 s for the running load, then 30 ms more so that work queued by its end can
    // run. The outcome isn't reported: a load that takes longer shows in the caller's next check.
    // The QPointer turns null if the page is destroyed, so that case is a timeout and not a crash.
    void settle() {
        QTest::qWaitFor([this] { return page && !page->loading(); }, 8000);
        QTest::qWait(30);
    }
    // Searches what the page holds now and returns a copy, so a message read before a load has to
    // be read again after it. An unknown id gives an empty object.
    QJsonObject message(const QString &id) const {
        for (const QJsonObject &m : page->messages())
            if (m.value(QStringLiteral("id")).toString() == id) return m;
        return {};
    }
    // Requests that change something. Paths ending in "/read" are left out because such posts go
    // out when something is opened, as announcements/an-welcome/read does with the details page,
    // and would blur the count of the user's actions.
    QList<devservice::Request> writes() const {
        QList<devservice::Request> out;
        for (const devservice::Request &r : fx.service->received())
            if (r.method != kGet && !r.path.endsWith(u"/read")) out.append(r);
        return out;
    }
    // Counts by path, not by who asked: the conversation library fetches the same messages/ path,
    // so its request is counted too until the record is cleared.
    int loads(const QString &peer) const { return int(fx.service->receivedFor(kGet, QStringLiteral("messages/") + peer).size()); }
    template <typename T>
    T *waitFor(const QString &name) const {
        // Looks below the window and not below the page, because sheets, dialogs and snack bars
        // are found there. The lookup repeats for up to 5 s while events run, since they open
        // after the click that asks for them; the result is null if nothing turns up.
        T *found = nullptr;
        QTest::qWaitFor([&] { return (found = navigator->window()->findChild<T *>(name)) != nullptr; }, 5000);
        return found;
    }
    // The options sheet of a message, opened as its bubble opens it.
    platform::BottomSheet *options(const QJsonObject &m) {
        // The message need not be in the conversation: copyAndEditTexts passes ones it made up.
        // The result is null when no sheet opens within 5 s.
        Q_EMIT page->list()->optionsRequested(m);
        return waitFor<platform::BottomSheet>(QStringLiteral("message-options-sheet"));
    }
    // Fills the open report dialog and sends it.
    void sendReport() {
        // QVERIFY fails with a bare return, so a helper that uses it, like this one and choose(),
        // has to return void.
        auto *reason = waitFor<QComboBox>(QStringLiteral("report-reason"));
        QVERIFY(reason);
        // The last reason is taken by position, so the test doesn't depend on how many reasons
        // there are or how they are worded.
        reason->setCurrentIndex(reason->count() - 1);
        navigator->window()->findChild<QTextEdit *>(QStringLiteral("report-description"))->setPlainText(QStringLiteral("Not for work"));
        navigator->window()->findChild<QPushButton *>(QStringLiteral("report-send"))->click();
    }
    void choose(const QString &entry) {
        // An entry is the end of the button's object name, the same form offered() returns.
        // Reactions are the exception: offered() folds them into "reactions", while here one emoji
        // is picked by its index, such as "react-0".
        auto *button = waitFor<QAbstractButton>(QStringLiteral("message-option-") + entry);
        QVERIFY(button);
        button->click();
    }
};

// The options an open sheet offers, in order; "reactions" for the emoji row.
QStringList offered(platform::BottomSheet *sheet) {
    QStringList shown;
    // The order is that of the sheet's object tree, not of positions on the screen, so the lists
    // in optionsOffered_data follow the order in which the sheet holds its buttons.
    for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>()) {
        const QString name = b->objectName();
        // The longer prefix has to be tested first, as the emoji buttons match the shorter one too
        // and would be listed one by one. With "message-option-react-0", "message-option-react-1"
        // and "message-option-reply" the result is "reactions", "reply".
        if (name.startsWith(u"message-option-react-")) {
            if (!shown.contains(u"reactions")) shown << QStringLiteral("reactions");
        } else if (name.startsWith(u"message-option-")) {
            shown << name.mid(int(qstrlen("message-option-")));
        }
    }
    return shown;
}

} // namespace

// Most tests follow one path: build a Screen, open a conversation, act through a signal, a button
// or a call, wait for the request or the page state, then compare. A check that something did not
// happen needs a wait before it, or it would pass before the event loop had a chance to do it.
// Functions ending in _data supply the rows for the test of the same name, which reads them with
// QFETCH by column name.
class ConversationActionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test, so the theme is in place before any Screen is
    // built.
    void initTestCase() { AppTheme::install(false); }
    void optionsOffered_data();
    void optionsOffered();
    void optionResults_data();
    void optionResults();
    void copyAndEditTexts_data();
    void copyAndEditTexts();
    void failedWritesChangeNothing_data();
    void failedWritesChangeNothing();
    void unauthorisedActionSignsOut();
    void replyRules();
    void messageIdsAreOneSegment();
    void previewDownloadsOnce();
    void previewSizes_data();
    void previewSizes();
    void jumps();
    void libraryReturnsToMessageWhileLoading();
    void announcementButton();
    void safetyMenu();
    void screenshots();
};

// What the sheet offers for each kind of message.
void ConversationActionsTest::optionsOffered_data() {
    // The lists are compared whole and in order. Sender, attachment and the state of the
    // conversation decide the rows: "report" stands between "save" and "copy" for another's
    // message, "edit" and "delete" end the list for an own one, and "attachment" follows "reply"
    // when there is a file.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("own text") << "u-lina" << "dm-lina-2"
                              << QStringList{"reactions", "reply", "remind", "save", "copy", "forward", "edit", "delete"};
    QTest::newRow("another's text: report, no edit or delete")
        << "u-lina" << "dm-lina-1" << QStringList{"reactions", "reply", "remind", "save", "report", "copy", "forward"};
    QTest::newRow("another's file with caption")
        << "u-lina" << "m-lib-plan"
        << QStringList{"reactions", "reply", "attachment", "remind", "save", "report", "copy", "forward"};
    QTest::newRow("own file without caption")
        << "u-lina" << "m-lib-notes"
        << QStringList{"reactions", "reply", "attachment", "remind", "save", "copy", "forward", "edit", "delete"};
    QTest::newRow("own announcement post: nothing that writes")
        << "u-omar" << "dm-omar-acks" << QStringList{"remind", "save", "copy", "forward"};
    QTest::newRow("received announcement post") << "u-omar" << "dm-omar-welcome"
                                                << QStringList{"remind", "save", "report", "copy", "forward"};
    // A block leaves the same five entries as a received announcement post: reactions and reply
    // go. Reminders and saving stay, although both send a PATCH, as optionResults shows.
    QTest::newRow("blocked conversation (colleague offline)")
        << "u-karim" << "dm-karim-1" << QStringList{"remind", "save", "report", "copy", "forward"};
}

void ConversationActionsTest::optionsOffered() {
    QFETCH(QString, peer);
    QFETCH(QString, id);
    QFETCH(QStringList, entries);
    Screen s;
    Conversation *c = s.open(peer);
    const QJsonObject m = s.message(id);
    // An id that isn't loaded gives an empty message; stopping here makes that the reported
    // failure instead of a puzzling list of options.
    QVERIFY(!m.isEmpty());
    platform::BottomSheet *sheet = s.options(m);
    QVERIFY(sheet);
    QCOMPARE(offered(sheet), entries);
    // Finishing without a value is how a sheet closes with no choice made. The 50 ms after it give
    // the page time to act on that answer, so the zero counts below mean something.
    sheet->finish(std::nullopt);
    QTest::qWait(50);
    // A dismissed sheet does nothing.
    QCOMPARE(s.writes().size(), 0);
    QCOMPARE(s.loads(peer), 0);
    QVERIFY(!c->error());
}

// Each answer of the sheet and the one request it sends; writes end in one load.
void ConversationActionsTest::optionResults_data() {
    // The loads column is 1 for the writes that change what the conversation shows (reaction,
    // saved mark, edit, delete) and 0 for reports, reminders, downloads and forwarding.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");   // the whole body; a report compares its kind and target
    QTest::addColumn<int>("loads");

    QTest::newRow("react") << "u-lina" << "dm-lina-1" << "react-0" << "PATCH" << "message-actions/direct/dm-lina-1"
                           << R"({"action":"react","emoji":"👍"})" << 1;
    // What counts is the user's own reaction, not whether the emoji is already on the message. On
    // dm-lina-4 the chosen emoji is the user's, so null is sent; on dm-lina-2 in the next row
    // others chose it, so the emoji itself is sent.
    QTest::newRow("react with the own emoji takes it back")
        << "u-lina" << "dm-lina-4" << "react-1" << "PATCH" << "message-actions/direct/dm-lina-4"
        << R"({"action":"react","emoji":null})" << 1;
    QTest::newRow("react with an emoji only others chose")
        << "u-lina" << "dm-lina-2" << "react-0" << "PATCH" << "message-actions/direct/dm-lina-2"
        << R"({"action":"react","emoji":"👍"})" << 1;
    QTest::newRow("save") << "u-lina" << "dm-lina-1" << "save" << "PATCH" << "saved-messages/direct/dm-lina-1"
                          << R"({"saved":true})" << 1;
    // The same entry works both ways: m-lib-plan is already saved, so choosing "save" sends false,
    // while dm-lina-1 above sends true.
    QTest::newRow("remove from saved") << "u-lina" << "m-lib-plan" << "save" << "PATCH"
                                       << "saved-messages/direct/m-lib-plan" << R"({"saved":false})" << 1;
    QTest::newRow("edit") << "u-lina" << "dm-lina-2" << "edit" << "PATCH" << "message-actions/direct/dm-lina-2"
                          << R"({"action":"edit","body":"Read it 👍"})" << 1;
    QTest::newRow("delete") << "u-lina" << "dm-lina-2" << "delete" << "PATCH" << "message-actions/direct/dm-lina-2"
                            << R"({"action":"delete"})" << 1;
    QTest::newRow("report a message") << "u-lina" << "dm-lina-1" << "report" << "POST" << "safety/reports"
                                      << R"("kind":"direct","target_id":"dm-lina-1")" << 0;
    // The report names the announcement behind the post, an-welcome, and not the message
    // dm-omar-welcome that carries it.
    QTest::newRow("report an announcement post goes to the announcement")
        << "u-omar" << "dm-omar-welcome" << "report" << "POST" << "safety/reports"
        << R"("kind":"announcement","target_id":"an-welcome")" << 0;
    QTest::newRow("remind, no load") << "u-lina" << "dm-lina-1" << "remind" << "PATCH" << "reminders/direct/dm-lina-1"
                                     << R"({"due":)" << 0;
    QTest::newRow("attachment downloads the file") << "u-lina" << "m-lib-plan" << "attachment" << "GET"
                                                   << "files/msg-demo-plan" << "" << 0;
    QTest::newRow("forward opens the sheet for this message")
        << "u-lina" << "dm-lina-1" << "forward" << "GET" << "employees" << "" << 0;
}

void ConversationActionsTest::optionResults() {
    QFETCH(QString, peer);
    QFETCH(QString, id);
    QFETCH(QString, entry);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, loads);

    Screen s;
    Conversation *c = s.open(peer);
    const QJsonObject m = s.message(id);
    QVERIFY(!m.isEmpty());
    QVERIFY(s.options(m));
    s.choose(entry);
    QWidget *window = s.navigator->window();
    // These four entries open a further dialog or sheet and send nothing until it is answered. The
    // others send their request straight from the options sheet.
    if (entry == u"edit") {
        auto *field = s.waitFor<platform::LimitedTextEdit>(QStringLiteral("edit-message-field"));
        QVERIFY(field);
        // The spaces and the line break around the text are there to be trimmed: the row expects
        // the body "Read it 👍".
        field->setPlainText(QStringLiteral("  Read it 👍 \n"));
        window->findChild<QPushButton *>(QStringLiteral("edit-message-save"))->click();
    } else if (entry == u"delete") {
        QVERIFY(s.waitFor<platform::ModalDialog>(QStringLiteral("delete-message")));
        window->findChild<QPushButton *>(QStringLiteral("delete-message-confirm"))->click();
    } else if (entry == u"report") {
        s.sendReport();
    } else if (entry == u"remind") {
        auto *hour = s.waitFor<QAbstractButton>(QStringLiteral("reminder-hour"));
        QVERIFY(hour);
        hour->click();
    }
    // The first wait ends with the first matching request. The 300 ms and settle() then leave time
    // for a second request or a surplus load, which the counts below would otherwise miss.
    QVERIFY(QTest::qWaitFor([&] { return !s.fx.service->receivedFor(method, path).isEmpty(); }, 5000));
    QTest::qWait(300);
    s.settle();
    const QList<devservice::Request> sent = s.fx.service->receivedFor(method, path);
    QCOMPARE(sent.size(), 1);
    const QString text = QString::fromUtf8(sent.first().body);
    // A body that opens with a brace and doesn't end in a colon is compared whole. The rest are
    // searched for: the report rows give only kind and target, the reminder row stops at {"due":
    // without a value, and the GET rows give an empty text, which every string contains.
    if (body.startsWith(u'{') && !body.endsWith(u':')) QCOMPARE(text, body);
    else QVERIFY2(text.contains(body), qPrintable(text));
    // Nothing else was written.
    const QList<devservice::Request> writes = s.writes();
    // The one write allowed here is the request already matched above; a GET row allows none.
    QCOMPARE(writes.size(), method == kGet ? 0 : 1);
    QCOMPARE(s.loads(peer), loads);
    QCOMPARE(c->error(), std::optional<QString>());
    if (entry == u"forward") {
        auto *sheet = s.waitFor<platform::BottomSheet>(QStringLiteral("forward-bottom-sheet"));
        QVERIFY(sheet);
        sheet->finish(std::nullopt);
    }
    // The file stays in loadingFiles() while its preview is open, so the preview has to be closed
    // before the set can be expected to empty.
    if (entry == u"attachment") {
        QTRY_VERIFY(qobject_cast<AttachmentPreview *>(s.navigator->current()));
        s.navigator->pop();
        QTRY_VERIFY(c->loadingFiles().isEmpty());
    }
}

// Copy puts plain text on the clipboard; edit starts from the text the rules give.
void ConversationActionsTest::copyAndEditTexts_data() {
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("edited");
    const QJsonObject file{{"message_id", "x-file"}, {"name", "plan.pdf"}, {"mime", "application/pdf"}, {"size", 10}};
    // Completes a row's fields into a message sent by the signed-in user, as "edit" is offered for
    // own messages only. The rows never reach the service; they exist just for the options sheet.
    const auto own = [](QJsonObject m) {
        m.insert(QStringLiteral("id"), QStringLiteral("x-1"));
        m.insert(QStringLiteral("sender_id"), kSara);
        m.insert(QStringLiteral("created"), 1798000000);
        return m;
    };
    // The two texts come from different places when a file has no caption: copying falls back to
    // the body, "Quarterly plan", while editing changes the caption and so starts from "".
    QTest::newRow("file with a null caption copies the body, edits from empty")
        << own({{"body", "Quarterly plan"}, {"caption", QJsonValue()}, {"attachment", file}}) << "Quarterly plan" << "";
    QTest::newRow("file with a caption") << own({{"body", ""}, {"caption", "See page 2"}, {"attachment", file}})
                                         << "See page 2" << "See page 2";
    // Tags and entities have to come through character for character: "&amp;" must not turn into
    // "&", nor "<b>" into bold type.
    QTest::newRow("markup stays text") << own({{"body", "<b>bold</b> &amp; <a href='x'>link</a>"}})
                                       << "<b>bold</b> &amp; <a href='x'>link</a>"
                                       << "<b>bold</b> &amp; <a href='x'>link</a>";
}

void ConversationActionsTest::copyAndEditTexts() {
    QFETCH(QJsonObject, message);
    QFETCH(QString, copied);
    QFETCH(QString, edited);
    Screen s;
    s.open(QStringLiteral("u-lina"));
    // The clipboard outlives a row, so text left from an earlier copy could satisfy the comparison
    // below.
    QGuiApplication::clipboard()->clear();
    QVERIFY(s.options(message));
    s.choose(QStringLiteral("copy"));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), copied);
    // With an HTML form on the clipboard, a rich text editor would paste the markup row as
    // formatted text.
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
    auto *snack = s.waitFor<platform::SnackBar>(QStringLiteral("conversation-copied"));
    QVERIFY(snack);
    QVERIFY(snack->findChild<QLabel *>()->text().contains(u"Message copied"));

    QVERIFY(s.options(message));
    s.choose(QStringLiteral("edit"));
    auto *field = s.waitFor<platform::LimitedTextEdit>(QStringLiteral("edit-message-field"));
    QVERIFY(field);
    QCOMPARE(field->toPlainText(), edited);
    s.navigator->window()->findChild<QPushButton *>(QStringLiteral("edit-message-cancel"))->click();
    QTest::qWait(100);
    // Covers both halves of the test: copying sends nothing, and neither does an edit that is
    // cancelled.
    QCOMPARE(s.writes().size(), 0);
}

// A failed write shows the failure text and leaves the messages as they were, with no load.
void ConversationActionsTest::failedWritesChangeNothing_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::newRow("reaction") << "react-0" << "message-actions/direct/dm-lina-2";
    QTest::newRow("save") << "save" << "saved-messages/direct/dm-lina-2";
    QTest::newRow("delete") << "delete" << "message-actions/direct/dm-lina-2";
}

void ConversationActionsTest::failedWritesChangeNothing() {
    QFETCH(QString, entry);
    QFETCH(QString, path);
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    // Taken before the action, so the last comparison would also catch a change shown ahead of the
    // answer and not taken back.
    const QList<QJsonObject> before = c->messages();
    s.fx.service->script(kPatch, path, Answer::fail(500, QStringLiteral("No")));
    QVERIFY(s.options(s.message(QStringLiteral("dm-lina-2"))));
    s.choose(entry);
    if (entry == u"delete") {
        QVERIFY(s.waitFor<platform::ModalDialog>(QStringLiteral("delete-message")));
        s.navigator->window()->findChild<QPushButton *>(QStringLiteral("delete-message-confirm"))->click();
    }
    // The error appears once the failed answer has been handled, so after this wait the request
    // count and the messages can be compared without a further delay.
    QTRY_COMPARE(c->error(), std::optional<QString>(kGeneric));
    QCOMPARE(s.fx.service->receivedFor(kPatch, path).size(), 1);
    QCOMPARE(s.loads(QStringLiteral("u-lina")), 0);
    QCOMPARE(c->messages(), before);
}

// A 401 on an action signs out, as every failure of the screen does.
void ConversationActionsTest::unauthorisedActionSignsOut() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    s.fx.service->script(kPatch, QStringLiteral("message-actions/direct/dm-lina-1"), Answer::fail(401, QStringLiteral("Session expired")));
    // Calls the action directly instead of going through the sheet; await returns when the whole
    // action has ended, so the sign-out can be checked at once.
    await(c->react(s.message(QStringLiteral("dm-lina-1")), QStringLiteral("👍")));
    QCOMPARE(s.exits, 1);
    QCOMPARE(s.loads(QStringLiteral("u-lina")), 0);
}

// A reply is refused for announcement posts and deleted messages and names the sender.
void ConversationActionsTest::replyRules() {
    Screen s;
    // Opened in Arabic to tell the two kinds of sender name apart: an own message is named with
    // the word for "you" in the page's language, a colleague's with the name as it stands.
    Conversation *c = s.open(QStringLiteral("u-lina"), true);
    c->replyTo(s.message(QStringLiteral("dm-lina-policy")));
    QVERIFY(!c->replyTarget());
    c->replyTo(s.message(QStringLiteral("dm-lina-6")));   // deleted
    QVERIFY(!c->replyTarget());
    // Puts the focus elsewhere first; otherwise the composer might hold it already and the check
    // below would prove nothing.
    c->libraryButton()->setFocus();
    c->replyTo(s.message(QStringLiteral("dm-lina-2")));
    QCOMPARE(c->replyTarget()->value(QStringLiteral("sender_name")).toString(), QStringLiteral("أنت"));
    // The composer takes the focus (the window's focus widget, whether or not the window is active).
    QCOMPARE(s.navigator->window()->focusWidget(), static_cast<QWidget *>(c->composer()->field()));
    // A second reply replaces the first target without clearing it in between.
    c->replyTo(s.message(QStringLiteral("dm-lina-1")));
    QCOMPARE(c->replyTarget()->value(QStringLiteral("sender_name")).toString(), QStringLiteral("Lina Farouk"));
    QCOMPARE(c->replyTarget()->value(QStringLiteral("id")).toString(), QStringLiteral("dm-lina-1"));
}

// Whatever a message id holds, it stays one segment of every path.
void ConversationActionsTest::messageIdsAreOneSegment() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    // Left unencoded, this id would break a path in three ways: "/../" climbs a level, "?" starts
    // a query and "#" a fragment. Encoded, "/" becomes %2F, "?" %3F and "#" %23, while the dots
    // stay as they are.
    const QString id = QStringLiteral("x/../y?z#w");
    const QString encoded = QStringLiteral("x%2F..%2Fy%3Fz%23w");
    const QJsonObject m{{"id", id}, {"sender_id", kSara}, {"created", 1798000000}, {"body", ""}, {"caption", "c"},
                        {"attachment", QJsonObject{{"message_id", id}, {"name", "a.txt"}, {"size", 1}}}};
    // Only the paths of the three requests matter here, not how the service answers them. The
    // record isn't cleared in between, so this one can be checked further down with the others.
    await(c->react(m, QStringLiteral("👍")));
    QVERIFY(s.options(m));
    s.choose(QStringLiteral("save"));
    QTRY_COMPARE(s.fx.service->receivedFor(kPatch, QStringLiteral("saved-messages/direct/") + encoded).size(), 1);
    await(c->preview(m.value(QStringLiteral("attachment")).toObject()));
    QCOMPARE(s.fx.service->receivedFor(kPatch, QStringLiteral("message-actions/direct/") + encoded).size(), 1);
    QCOMPARE(s.fx.service->receivedFor(kGet, QStringLiteral("files/") + encoded).size(), 1);
    // A path resolved through ".." or sent with a bare slash would contain "/y"; the encoded form
    // has "%2Fy", which doesn't match.
    for (const devservice::Request &r : s.fx.service->received()) QVERIFY2(!r.path.contains(u"/y"), qPrintable(r.path));
}

// Two clicks on one card while its file downloads: one request; the card is back afterwards.
void ConversationActionsTest::previewDownloadsOnce() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    const QJsonObject file = s.message(QStringLiteral("m-lib-plan")).value(QStringLiteral("attachment")).toObject();
    // Fetches the real file first, so the scripted answer differs from it only in its delay. The
    // record is cleared afterwards, or this request would count as a second download.
    const QJsonValue answer = await(s.api.request(kGet, QStringLiteral("files/msg-demo-plan")));
    s.fx.service->clearReceived();
    Answer slow = Answer::ok(answer);
    slow.delayMs = 400;
    s.fx.service->script(kGet, QStringLiteral("files/msg-demo-plan"), slow);
    // No events run between the two signals, so the second is certain to arrive while the first
    // download is still waiting for its delayed answer.
    Q_EMIT c->list()->previewRequested(file);
    Q_EMIT c->list()->previewRequested(file);
    // The set is keyed by the attachment's own id, msg-demo-plan, not by the id of the message
    // that shows it, m-lib-plan.
    QVERIFY(c->loadingFiles().contains(QStringLiteral("msg-demo-plan")));
    QTRY_VERIFY(qobject_cast<AttachmentPreview *>(s.navigator->current()));
    Q_EMIT c->list()->previewRequested(file);   // a click while the preview is open
    QTest::qWait(100);
    QCOMPARE(s.fx.service->receivedFor(kGet, QStringLiteral("files/msg-demo-plan")).size(), 1);
    s.navigator->pop();
    QTRY_VERIFY(c->loadingFiles().isEmpty());
    QCOMPARE(s.navigator->current(), static_cast<QWidget *>(c));
}

void ConversationActionsTest::previewSizes_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("opens");
    QTest::newRow("0 bytes: an empty preview") << "m-lib-empty" << true;
    // One byte more than 25 × 1,048,576 = 26,214,400.
    QTest::newRow("26,214,401 bytes: the failure text") << "m-lib-oversized" << false;
    QTest::newRow("bad base64: the failure text") << "m-lib-broken" << false;
}

void ConversationActionsTest::previewSizes() {
    QFETCH(QString, id);
    QFETCH(bool, opens);
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    const QJsonObject file = s.message(id).value(QStringLiteral("attachment")).toObject();
    QVERIFY(!file.isEmpty());
    Q_EMIT c->list()->previewRequested(file);
    // Either outcome ends the wait. A file that opens stays in loadingFiles() until its preview
    // closes, so an empty set alone would never come true for it; a file that fails leaves the set
    // without any preview.
    QTRY_VERIFY_WITH_TIMEOUT(c->loadingFiles().isEmpty() || qobject_cast<AttachmentPreview *>(s.navigator->current()), 10000);
    if (opens) {
        QTRY_VERIFY(qobject_cast<AttachmentPreview *>(s.navigator->current()));
        QVERIFY(!c->error());
        s.navigator->pop();
    } else {
        QCOMPARE(c->error(), std::optional<QString>(kGeneric));
        QCOMPARE(s.navigator->current(), static_cast<QWidget *>(c));
    }
    QTRY_VERIFY(c->loadingFiles().isEmpty());
}

// An unknown id does nothing; a second jump moves the highlight and starts its 3 s again.
void ConversationActionsTest::jumps() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    c->jumpToMessage(QStringLiteral("no-such-message"));
    // A highlight could also appear a little later, so its absence is checked only after a pause.
    QTest::qWait(300);
    QCOMPARE(c->list()->highlightedId(), std::optional<QString>());
    c->jumpToMessage(QStringLiteral("dm-lina-1"));
    QTRY_COMPARE(c->list()->highlightedId(), std::optional<QString>(QStringLiteral("dm-lina-1")));
    // The first highlight would end at 3 s. The second jump comes at about 2 s and the next check
    // at about 3.6 s, when a timer that hadn't been started again would already have cleared it.
    // The second then has roughly 1.4 s left, within the 3 s allowed at the end.
    QTest::qWait(2000);
    c->jumpToMessage(QStringLiteral("m-lib-agenda"));
    QTRY_COMPARE(c->list()->highlightedId(), std::optional<QString>(QStringLiteral("m-lib-agenda")));
    // Past the first jump's 3 s the second highlight still shows, and it ends on its own.
    QTest::qWait(1600);
    QCOMPARE(c->list()->highlightedId(), std::optional<QString>(QStringLiteral("m-lib-agenda")));
    QTRY_COMPARE_WITH_TIMEOUT(c->list()->highlightedId(), std::optional<QString>(), 3000);
}

// Back from the library with a message while a load runs: the load is only queued and the jump
// looks among the messages already shown.
void ConversationActionsTest::libraryReturnsToMessageWhileLoading() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    c->libraryButton()->click();
    ConversationLibrary *library = nullptr;
    QTRY_VERIFY((library = qobject_cast<ConversationLibrary *>(s.navigator->current())));
    QTRY_COMPARE(s.fx.service->receivedFor(kGet, QStringLiteral("messages/u-lina")).size(), 1);   // the library's own
    // The library's own load has to be over before the slow answer is scripted, as both use the
    // same path and the library could take it.
    QTRY_VERIFY(!library->loading());
    // A slow load of the conversation runs when the library closes.
    const QJsonValue answer = await(s.api.request(kGet, QStringLiteral("messages/u-lina")));
    Answer slow = Answer::ok(answer);
    slow.delayMs = 1500;
    s.fx.service->script(kGet, QStringLiteral("messages/u-lina"), slow);
    s.fx.service->clearReceived();
    // Starts the load without waiting for it. Its 1.5 s delay is the window in which the library
    // closes and the jump has to happen.
    platform::detached(c->load(true));
    QVERIFY(c->loading());
    // Closes the library with a message id as its result, which is what makes the page jump.
    s.navigator->close(library, platform::PageResult(QVariant(QStringLiteral("dm-lina-1"))));
    QTRY_COMPARE(c->list()->highlightedId(), std::optional<QString>(QStringLiteral("dm-lina-1")));
    // Still loading after the highlight has appeared: this is what proves that the jump didn't
    // wait for the load.
    QVERIFY(c->loading());
    QVERIFY(c->reloadPending());
    QTRY_VERIFY_WITH_TIMEOUT(!c->loading(), 8000);
    QCOMPARE(s.loads(QStringLiteral("u-lina")), 2);   // the slow one, then the queued one
}

// The post's button: its label, the details page of its announcement, and a load after it.
void ConversationActionsTest::announcementButton() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-omar"));
    const QJsonObject received = s.message(QStringLiteral("dm-omar-welcome"));
    // The label depends on who is looking: a receiver is asked to confirm, while the sender, as
    // with dm-omar-acks below, gets the way to the acknowledgements.
    QCOMPARE(Conversation::announcementActionText(received, kSara, false), QStringLiteral("Confirm acknowledgement"));
    QCOMPARE(Conversation::announcementActionText(received, kSara, true), QStringLiteral("تأكيد الاطلاع"));
    QCOMPARE(Conversation::announcementActionText(s.message(QStringLiteral("dm-omar-acks")), kSara, false),
             QStringLiteral("Acknowledgements"));

    Q_EMIT c->list()->announcementActionRequested(received);
    AnnouncementDetails *details = nullptr;
    QTRY_VERIFY((details = qobject_cast<AnnouncementDetails *>(s.navigator->current())));
    // The details page sends the read post by itself once open. The conversation isn't loaded
    // until that page closes, which the zero and the one below check in turn.
    QTRY_COMPARE(s.fx.service->receivedFor(kPost, QStringLiteral("announcements/an-welcome/read")).size(), 1);
    QCOMPARE(s.loads(QStringLiteral("u-omar")), 0);
    s.navigator->pop();
    QTRY_COMPARE(s.loads(QStringLiteral("u-omar")), 1);
    // The count rises when the request arrives at the service, before the page has its answer;
    // reading the message without this wait could still give the old state.
    s.settle();
    const QJsonObject after = s.message(QStringLiteral("dm-omar-welcome"));
    QCOMPARE(Conversation::announcementActionText(after, kSara, false), QStringLiteral("Acknowledged"));
    QCOMPARE(Conversation::announcementActionText(after, kSara, true), QStringLiteral("تم الاطلاع"));
}

// The safety menu: report the person, block, and after the block dialog a load even when it
// was cancelled; "Unblock" once the user has blocked the person.
void ConversationActionsTest::safetyMenu() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    QCOMPARE(c->safetyButton()->toolTip(), QStringLiteral("Safety options"));
    // The menu is fetched once and used after the loads, so the button has to keep the same QMenu.
    // The actions are looked up anew on each call, so one that a load replaces under the same name
    // is still found.
    QMenu *menu = c->safetyButton()->menu();
    const auto action = [menu](const char *name) { return menu->findChild<QAction *>(QLatin1String(name)); };
    QCOMPARE(action("conversation-safety-report")->text(), QStringLiteral("Report person"));
    QCOMPARE(action("conversation-safety-block")->text(), QStringLiteral("Block direct messages"));

    // Cancelled: nothing stored, still a load.
    action("conversation-safety-block")->trigger();
    QVERIFY(s.waitFor<platform::ModalDialog>(QStringLiteral("block-dialog")));
    s.navigator->window()->findChild<QPushButton *>(QStringLiteral("block-cancel"))->click();
    QTRY_COMPARE(s.loads(QStringLiteral("u-lina")), 1);
    QCOMPARE(s.writes().size(), 0);

    // Confirmed: the block, a load, and the entry turns to "Unblock".
    s.settle();
    action("conversation-safety-block")->trigger();
    QVERIFY(s.waitFor<platform::ModalDialog>(QStringLiteral("block-dialog")));
    s.navigator->window()->findChild<QPushButton *>(QStringLiteral("block-confirm"))->click();
    // The record isn't cleared after the cancelled dialog, so this count is that load plus the one
    // after the block.
    QTRY_COMPARE(s.loads(QStringLiteral("u-lina")), 2);
    s.settle();
    // value(0) gives an empty request if no PUT was sent, so the comparison fails with a readable
    // message where first() on an empty list would not.
    QCOMPARE(QString::fromUtf8(s.fx.service->receivedFor(QStringLiteral("PUT"), QStringLiteral("safety/blocks/u-lina")).value(0).body),
             QStringLiteral(R"({"blocked":true})"));
    // Asks the service what it has stored, beyond the request having been sent.
    QVERIFY(devservice::safety::blocked(*s.fx.service, kSara).contains(QStringLiteral("u-lina")));
    QCOMPARE(action("conversation-safety-block")->text(), QStringLiteral("Unblock"));
    QVERIFY(c->banners().contains(QStringLiteral("Direct messaging is blocked.")));

    // Report person: the person's report, kind "person".
    s.fx.service->clearReceived();
    action("conversation-safety-report")->trigger();
    s.sendReport();
    QTRY_COMPARE(s.fx.service->receivedFor(kPost, QStringLiteral("safety/reports")).size(), 1);
    QVERIFY(QString::fromUtf8(s.fx.service->receivedFor(kPost, QStringLiteral("safety/reports")).first().body)
                .contains(QStringLiteral(R"("kind":"person","target_id":"u-lina")")));
}

// The app bar and an options sheet in both reading directions.
void ConversationActionsTest::screenshots() {
    // The pictures go to the folder named by the environment variable, or to the temporary folder
    // without it. They are not compared with anything; the test checks that each can be saved,
    // plus the height of a menu entry.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    // The language is fixed when the page is built, so each direction needs its own Screen. With
    // three pictures each, that makes six files ending in _en or _ar.
    for (const bool arabic : {false, true}) {
        Screen s;
        Conversation *c = s.open(QStringLiteral("u-omar"), arabic);
        c->list()->scrollToBottom();
        QTest::qWait(200);
        QVERIFY(s.navigator->grab().save(dir + QStringLiteral("/conversation_actions_posts_%1.png").arg(arabic ? "ar" : "en")));
        QMenu *menu = c->safetyButton()->menu();
        // popup() returns at once, while exec() would hold the test until the menu closed. The
        // menu still needs events to appear, hence the wait before it is measured and grabbed.
        menu->popup(c->safetyButton()->mapToGlobal(QPoint(0, c->safetyButton()->height())));
        QTRY_VERIFY(menu->isVisible());
        // Entries 48 px tall.
        QCOMPARE(menu->actionGeometry(menu->actions().first()).height(), 48);
        QVERIFY(menu->grab().save(dir + QStringLiteral("/conversation_actions_safety_%1.png").arg(arabic ? "ar" : "en")));
        menu->hide();
        QVERIFY(s.options(s.message(QStringLiteral("dm-omar-1"))));
        QTest::qWait(400);
        // The window is grabbed here, not the navigator as above, because the sheet is looked up
        // below the window.
        QVERIFY(s.navigator->window()->grab().save(
            dir + QStringLiteral("/conversation_actions_options_%1.png").arg(arabic ? "ar" : "en")));
    }
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// moc output that a Q_OBJECT class declared in a source file requires.
QTEST_MAIN(ConversationActionsTest)
#include "tst_conversation_actions.moc"
