// The report dialog and the block confirmation against the stand-in service on loopback: what
// is checked before sending, the request id across retries, the answers, the busy lock, and
// the block's question and request.
#include "support/service_fixture.h"

#include "devservice/safety.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_members.h"
#include "zentaro/features/safety.h"
#include "zentaro/features/safety_report.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// The same method and path are used to script answers and to look up received requests, so both
// refer to one route.
const QString kPost = QStringLiteral("POST");
const QString kReports = QStringLiteral("safety/reports");

// The shown dialog with this object name, or null.
QWidget *dialogNamed(const QString &name) {
    // The dialogs are found by name among the application's top-level widgets. The visibility test
    // keeps a closed dialog that is not yet deleted from counting as open, so a test can open a
    // second one and find the new one.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// Looks the child up afresh on each call, so no pointer is kept from a dialog that has since
// closed. Null means either that the dialog is not open or that it has no such child; a test that
// wants to prove a child absent must know the dialog is open.
template <typename T>
T *inDialog(const QString &dialog, const QString &name) {
    QWidget *d = dialogNamed(dialog);
    return d ? d->findChild<T *>(name) : nullptr;
}

// A signed-in window from which the dialogs open; the report task runs while the test looks.
struct Screen {
    // The order of the members matters: api needs the address from fx, and destruction runs
    // backwards, so the running task goes before the window and the api it uses, and the service
    // goes last.
    testing::ServiceFixture fx;
    Api api{fx.base()};
    QWidget window;
    // Stays empty until open() is called, which is how the destructor tells that there is no
    // report task to wait for.
    std::optional<QCoro::Task<void>> running;
    bool done = false;

    // Logs in and waits for the answer before the window shows, so the dialogs already have a
    // session when they open.
    explicit Screen(const QString &user = QStringLiteral("sara")) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
        window.resize(900, 700);
        window.show();
    }
    // This body runs before the members are destroyed, so a task still waiting on the dialog can
    // finish while the window and the api exist.
    ~Screen() {
        // Whatever is still open closes, so no coroutine is left waiting.
        if (QWidget *d = dialogNamed(QStringLiteral("report"))) QTest::keyClick(d, Qt::Key_Escape);
        // The block tests hold their own task and leave running empty, so the wait below returns
        // at once for them.
        if (QWidget *d = dialogNamed(QStringLiteral("block-dialog"))) QTest::keyClick(d, Qt::Key_Escape);
        (void)QTest::qWaitFor([this] { return done || !running; }, 5000);
    }

    // Starts the report without waiting for its end and returns once the dialog is visible. A
    // target of nullopt makes the dialog offer the list of people. A test may call this again on
    // the same Screen, but only after done, because the new task replaces the old one.
    void open(bool arabic, const QString &kind, std::optional<QString> target) {
        // Cleared before the start; otherwise a second open() would still show the end of the
        // first dialog.
        done = false;
        running = run(showSafetyReport(&window, api, arabic, kind, std::move(target)));
        QVERIFY(QTest::qWaitFor([] { return dialogNamed(QStringLiteral("report")) != nullptr; }, 5000));
    }
    // Takes the task by value so that it lives in this coroutine's frame while awaited. If the
    // task throws, done stays false and the test's wait times out.
    QCoro::Task<void> run(QCoro::Task<void> task) {
        co_await std::move(task);
        done = true;
    }
    // Two widgets are involved: the top-level one is named "report" and takes keys and close(),
    // while the ReportDialog inside it answers busy() and requestId().
    ReportDialog *dialog() const { return inDialog<ReportDialog>(QStringLiteral("report"), QStringLiteral("report-dialog")); }
    // Null while the dialog is open when the caller gave a target, since the list is then not
    // built.
    QComboBox *person() const { return inDialog<QComboBox>(QStringLiteral("report"), QStringLiteral("report-person")); }
    QComboBox *reason() const { return inDialog<QComboBox>(QStringLiteral("report"), QStringLiteral("report-reason")); }
    QTextEdit *description() const {
        return inDialog<QTextEdit>(QStringLiteral("report"), QStringLiteral("report-description"));
    }
    QPushButton *sendButton() const { return inDialog<QPushButton>(QStringLiteral("report"), QStringLiteral("report-send")); }
    QPushButton *cancelButton() const {
        return inDialog<QPushButton>(QStringLiteral("report"), QStringLiteral("report-cancel"));
    }
    QLabel *errorLabel() const { return inDialog<QLabel>(QStringLiteral("report"), QStringLiteral("report-error")); }
    // Picks by the item's data and not by its label, so it works in either language. An unknown
    // value gives index -1, which leaves nothing chosen.
    void chooseReason(const QString &value) { reason()->setCurrentIndex(reason()->findData(value)); }
    // The people arrive from the service after the dialog opens, so this waits for the first
    // entry. Searching an empty list would give -1 and choose no one.
    void choosePerson(const QString &id) {
        QVERIFY(QTest::qWaitFor([this] { return person()->count() > 0; }, 5000));
        person()->setCurrentIndex(person()->findData(id));
    }
    // Holds the reports received since the Screen was built, across the dialogs opened on it, so
    // the counts add up.
    QList<devservice::Request> posts() const { return fx.service->receivedFor(kPost, kReports); }
    // The text of the bar now showing on the window, or an empty string when there is no host or
    // no bar. The cast is needed because this method is const and the host lookup takes a
    // non-const widget.
    QString snack() const {
        platform::SnackBarHost *host = platform::SnackBarHost::of(const_cast<QWidget *>(&window));
        return host && host->current() ? host->current()->text() : QString();
    }
};

// Runs confirmSafetyBlock and notes its end and the status it failed with.
QCoro::Task<void> runBlock(QWidget *context, Api &api, bool arabic, QString peer, bool blockedNow, bool *finished,
                           std::optional<int> *status) {
    // An ApiFailure counts as an end too: its status is noted and finished is still set. Another
    // kind of exception would skip that line and leave the test's wait to time out. The two
    // pointers must stay valid until the coroutine ends.
    try {
        co_await confirmSafetyBlock(context, api, arabic, peer, blockedNow);
    } catch (const ApiFailure &failure) {
        *status = failure.status;
    }
    *finished = true;
}

// One text serves for a missing person, a missing reason and a missing description, so the
// rejected rows of send() all compare with it.
QString validationText() { return QStringLiteral("Choose a person and reason, and describe the problem."); }
// The text carries neither the status nor the service's own message, so a refused request and a
// dropped connection are expected to read the same.
QString failureText() {
    return QStringLiteral("Could not send the report. Try again or contact ") + supportEmail() + u'.';
}

} // namespace

// The tests build their own Screen with its own service and window, so scripted answers and
// received requests do not carry over from one test to the next.
class TestSafetyReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the rows of a test by its name plus "_data", so the two slots must be renamed
    // together.
    void send_data();
    void send();
    void requestIdLastsForOneDialog();
    void destinationChoosesTheSnackBar_data();
    void destinationChoosesTheSnackBar();
    void failuresKeepTheDialogOpen_data();
    void failuresKeepTheDialogOpen();
    void peopleLoadOnlyWithoutATarget();
    void peopleThatFailToLoad();
    void busyLocksTheDialog();
    void descriptionStopsAtTheLimit();
    void block_data();
    void block();
    void blockFailureReachesTheCaller();
    void screenshots();
};

// The first five columns are what the user or caller supplies, the last two what must reach the
// service. An empty sentTarget turns a row into a refusal, and sentDescription is then not looked
// at.
void TestSafetyReport::send_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("target");        // empty: none, the person is chosen
    QTest::addColumn<QString>("choose");        // the person chosen in the drop-down
    QTest::addColumn<QString>("reason");        // empty: none chosen
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("sentTarget");    // empty: nothing may be sent
    QTest::addColumn<QString>("sentDescription");

    QTest::newRow("person chosen from the list") << "person" << "" << "u-lina" << "harassment" << "Rude"
                                                 << "u-lina" << "Rude";
    QTest::newRow("no person chosen") << "person" << "" << "" << "harassment" << "Rude" << "" << "";
    // The blank in front and the blank and line break behind are removed, so " Offers \n" goes out
    // as "Offers".
    QTest::newRow("person given by the caller") << "person" << "u-omar" << "" << "spam" << " Offers \n"
                                                << "u-omar" << "Offers";
    QTest::newRow("no reason") << "person" << "u-omar" << "" << "" << "Rude" << "" << "";
    // The box is not empty here, but trimming " \n\t " leaves nothing, so it counts as no
    // description.
    QTest::newRow("description of blanks only") << "direct" << "m-7" << "" << "privacy" << " \n\t " << "" << "";
    // Target and description are both given, so the reason alone causes the refusal.
    QTest::newRow("message report without a reason, no person involved") << "direct" << "m-7" << "" << "" << "Leak"
                                                                          << "" << "";
    QTest::newRow("group message, description trimmed") << "group" << "m-9" << "" << "inappropriate"
                                                        << "\n  Picture  " << "m-9" << "Picture";
    QTest::newRow("announcement") << "announcement" << "an-3" << "" << "other" << "Wrong"
                                  << "an-3" << "Wrong";
}

// Fills in the dialog as the row says, presses send once, and then follows one of two paths: the
// refusal, where the dialog must stay open, or the delivery, where the task must end.
void TestSafetyReport::send() {
    QFETCH(QString, kind);
    QFETCH(QString, target);
    QFETCH(QString, choose);
    QFETCH(QString, reason);
    QFETCH(QString, description);
    QFETCH(QString, sentTarget);
    QFETCH(QString, sentDescription);

    Screen s;
    // An empty column has to become nullopt and not an empty id, because the absence of a target
    // is what brings up the list of people.
    s.open(false, kind, target.isEmpty() ? std::nullopt : std::optional(target));
    if (!choose.isEmpty()) s.choosePerson(choose);
    if (!reason.isEmpty()) s.chooseReason(reason);
    s.description()->setPlainText(description);
    QTest::mouseClick(s.sendButton(), Qt::LeftButton);

    if (sentTarget.isEmpty()) {
        QCOMPARE(s.errorLabel()->text(), validationText());
        QVERIFY(s.errorLabel()->isVisible());
        // Gives a request sent by mistake time to reach the service before the count is taken.
        QTest::qWait(50);
        QCOMPARE(s.posts().size(), 0);
        QVERIFY(s.dialog());
        // The id is still empty after a refused attempt, so it is made only once the input has
        // passed the check.
        QVERIFY(s.dialog()->requestId().isEmpty());
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return s.done; }, 5000));
    QCOMPARE(s.posts().size(), 1);
    // The keys go out in their fixed order.
    const QString body = QString::fromUtf8(s.posts().first().body);
    // The raw body is read member by member because a QJsonObject sorts its keys and would lose
    // the order in which they were sent.
    QStringList keys;
    QStringList values;
    for (const auto &[key, value] : json::membersInOrder(body)) {
        keys.append(key);
        values.append(value.toString());
    }
    QCOMPARE(keys, (QStringList{"request_id", "kind", "target_id", "reason", "description"}));
    // Skips the request id at position 0, which cannot be known beforehand. The group row, for
    // example, leaves "group", "m-9", "inappropriate" and "Picture".
    QCOMPARE(values.mid(1), (QStringList{kind, sentTarget, reason, sentDescription}));
    QCOMPARE(s.snack(), QStringLiteral("Report sent to your company administrator."));
}

void TestSafetyReport::requestIdLastsForOneDialog() {
    Screen s;
    // Two failures are scripted, so the third attempt gets the service's ordinary answer and
    // succeeds.
    s.fx.service->script(kPost, kReports, Answer::fail(500, QStringLiteral("Down")), 2);
    s.open(false, QStringLiteral("direct"), QStringLiteral("m-1"));
    s.chooseReason(QStringLiteral("spam"));
    s.description()->setPlainText(QStringLiteral("Offers"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTest::mouseClick(s.sendButton(), Qt::LeftButton);
        // Both conditions are needed: the count rises when the service receives the request, while
        // busy() falls only after the dialog has dealt with the answer. Looking at the error text
        // on the count alone would be too early.
        QVERIFY(QTest::qWaitFor([&] { return s.posts().size() == attempt && !s.dialog()->busy(); }, 5000));
        QCOMPARE(s.errorLabel()->text(), failureText());
        // Everything entered stays.
        QCOMPARE(s.description()->toPlainText(), QStringLiteral("Offers"));
        QCOMPARE(s.reason()->currentData().toString(), QStringLiteral("spam"));
    }
    QTest::mouseClick(s.sendButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return s.done; }, 5000));
    const auto posts = s.posts();
    // Two failed attempts and the successful one make three requests.
    QCOMPARE(posts.size(), 3);
    const QString id = posts[0].json().value(u"request_id").toString();
    // The id is 32 lowercase hexadecimal digits, without dashes or braces.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    // Retries within one dialog repeat the id, so the service can recognise them as the same
    // report.
    QCOMPARE(posts[1].json().value(u"request_id").toString(), id);
    QCOMPARE(posts[2].json().value(u"request_id").toString(), id);
    // The service filed one report.
    QCOMPARE(devservice::safety::reports(*s.fx.service).size(), 3);

    // The second dialog gets the same kind, target, reason and text as the first, so a different
    // id can only come from its being a new dialog.
    s.open(false, QStringLiteral("direct"), QStringLiteral("m-1"));
    s.chooseReason(QStringLiteral("spam"));
    s.description()->setPlainText(QStringLiteral("Offers"));
    QTest::mouseClick(s.sendButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return s.done; }, 5000));
    // The list still holds the three earlier requests, hence the last one.
    const QString second = s.posts().last().json().value(u"request_id").toString();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(second).hasMatch());
    QVERIFY(second != id);
}

// Only a destination of "owner" changes the text; the remaining rows each fall back to the company
// text in the dialog's language.
void TestSafetyReport::destinationChoosesTheSnackBar_data() {
    // A QJsonValue and not an object, so that a row can also answer with something that is not an
    // object.
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("arabic");
    const QString company = QStringLiteral("Report sent to your company administrator.");
    QTest::newRow("owner") << QJsonValue(QJsonObject{{"destination", "owner"}})
                           << QStringLiteral("Report sent to the Korvane owner.") << false;
    QTest::newRow("owner, Arabic") << QJsonValue(QJsonObject{{"destination", "owner"}})
                                   << QStringLiteral("وصل البلاغ إلى مالك Korvane.") << true;
    QTest::newRow("no destination") << QJsonValue(QJsonObject{{"ok", true}}) << company << false;
    QTest::newRow("another destination") << QJsonValue(QJsonObject{{"destination", "company"}}) << company << false;
    QTest::newRow("destination not text") << QJsonValue(QJsonObject{{"destination", true}}) << company << false;
    // An answer of the wrong shape still counts as sent: the report has been accepted, and only
    // the choice of text depends on the body.
    QTest::newRow("answer not an object") << QJsonValue(QJsonArray{}) << company << false;
    QTest::newRow("no destination, Arabic") << QJsonValue(QJsonObject{}) << QStringLiteral("وصل البلاغ إلى مسؤول شركتك.")
                                            << true;
}

void TestSafetyReport::destinationChoosesTheSnackBar() {
    QFETCH(QJsonValue, answer);
    QFETCH(QString, text);
    QFETCH(bool, arabic);
    Screen s;
    s.fx.service->script(kPost, kReports, Answer::ok(answer));
    // The target is the same in all rows, so the text can follow only from the answer. Giving one
    // also avoids waiting for the list of people.
    s.open(arabic, QStringLiteral("person"), QStringLiteral("u-admin"));
    s.chooseReason(QStringLiteral("other"));
    s.description()->setPlainText(QStringLiteral("x"));
    QTest::mouseClick(s.sendButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return s.done; }, 5000));
    QCOMPARE(s.snack(), text);
    // After a successful send the dialog is gone, and the message shows on the window behind it.
    QVERIFY(!dialogNamed(QStringLiteral("report")));
}

void TestSafetyReport::failuresKeepTheDialogOpen_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::newRow("401 shows the text and signs nobody out") << 401 << false;
    QTest::newRow("400") << 400 << false;
    QTest::newRow("500") << 500 << false;
    // Status 0 stands for no HTTP answer at all; the drop column makes the service cut the
    // connection.
    QTest::newRow("connection dropped") << 0 << true;
}

void TestSafetyReport::failuresKeepTheDialogOpen() {
    QFETCH(int, status);
    QFETCH(bool, drop);
    Screen s;
    // The dropped row still needs a status to build its answer, so 0 becomes 500 here, while 401,
    // 400 and 500 pass through as they are.
    Answer answer = Answer::fail(status ? status : 500, QStringLiteral("No"));
    answer.drop = drop;
    s.fx.service->script(kPost, kReports, answer);
    s.open(false, QStringLiteral("person"), QStringLiteral("u-lina"));
    s.chooseReason(QStringLiteral("spam"));
    s.description()->setPlainText(QStringLiteral("x"));
    QTest::mouseClick(s.sendButton(), Qt::LeftButton);
    // Waits for the request to arrive and for the dialog to finish with its failure, since the
    // checks below read the state after that.
    QVERIFY(QTest::qWaitFor([&] { return s.posts().size() == 1 && !s.dialog()->busy(); }, 5000));
    QCOMPARE(s.errorLabel()->text(), failureText());
    QVERIFY(s.errorLabel()->text().contains(supportEmail()));
    // The caller's task is still waiting, so the user can correct or retry, and the send button
    // must be live again for that.
    QVERIFY(!s.done);
    QVERIFY(s.sendButton()->isEnabled());
    QCOMPARE(s.snack(), QString());
}

void TestSafetyReport::peopleLoadOnlyWithoutATarget() {
    Screen s;
    s.open(false, QStringLiteral("person"), QStringLiteral("u-lina"));
    // Leaves time for a request for people that should not be made; without the wait the count of
    // 0 would prove little.
    QTest::qWait(100);
    QCOMPARE(s.fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("safety/people")).size(), 0);
    // The dialog is open at this point, so null means that the drop-down was not built.
    QVERIFY(!s.person());
    // Cancel must end the task before the same Screen opens its second dialog.
    QTest::mouseClick(s.cancelButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return s.done; }, 5000));

    s.open(false, QStringLiteral("person"), std::nullopt);
    QVERIFY(QTest::qWaitFor([&] { return s.person()->count() > 0; }, 5000));
    // The first dialog made no such request, so this single one belongs to the second.
    QCOMPARE(s.fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("safety/people")).size(), 1);
    // In the order received, the administrator marked; no one chosen yet.
    QCOMPARE(s.person()->currentIndex(), -1);
    const int admin = s.person()->findData(QStringLiteral("u-admin"));
    QVERIFY(admin >= 0);
    QCOMPARE(s.person()->itemText(admin), QStringLiteral("Company Administrator · Administrator"));
    QCOMPARE(s.person()->itemText(s.person()->findData(QStringLiteral("u-lina"))), QStringLiteral("Lina Farouk"));
    // The signed-in user, sara, is not offered as someone to report.
    QCOMPARE(s.person()->findData(QStringLiteral("u-sara")), -1);
}

void TestSafetyReport::peopleThatFailToLoad() {
    Screen s;
    // The status is a success, but the body is an object where a list is expected, which must be
    // treated as a failed load.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("safety/people"), Answer::ok(QJsonObject{{"id", "x"}}));
    s.open(true, QStringLiteral("person"), std::nullopt);
    QVERIFY(QTest::qWaitFor([&] { return s.errorLabel()->isVisible(); }, 5000));
    QCOMPARE(s.errorLabel()->text(), QStringLiteral("تعذر تحميل الأشخاص."));
    // Nothing from the malformed answer may end up in the drop-down.
    QCOMPARE(s.person()->count(), 0);
}

void TestSafetyReport::busyLocksTheDialog() {
    Screen s;
    Answer slow = Answer::ok(QJsonObject{{"ok", true}});
    // Long enough for the checks below and their 50 ms wait to run while the request is still
    // under way.
    slow.delayMs = 600;
    s.fx.service->script(kPost, kReports, slow);
    s.open(false, QStringLiteral("person"), std::nullopt);
    // Opening without a target and choosing here makes the drop-down exist, so its lock can be
    // checked too.
    s.choosePerson(QStringLiteral("u-lina"));
    s.chooseReason(QStringLiteral("spam"));
    s.description()->setPlainText(QStringLiteral("x"));
    QTest::mouseClick(s.sendButton(), Qt::LeftButton);
    // Read straight after the click, with no wait between, so the lock must be set before the
    // click handler returns; a second click then finds the button disabled.
    QVERIFY(s.dialog()->busy());
    QVERIFY(!s.sendButton()->isEnabled());
    QVERIFY(!s.cancelButton()->isEnabled());
    QVERIFY(!s.person()->isEnabled());
    QVERIFY(!s.reason()->isEnabled());
    QVERIFY(!s.description()->isEnabled());
    QVERIFY(inDialog<QProgressBar>(QStringLiteral("report"), QStringLiteral("report-progress"))->isVisible());
    // Neither Escape nor the window's close button ends it while it sends.
    QTest::keyClick(dialogNamed(QStringLiteral("report")), Qt::Key_Escape);
    dialogNamed(QStringLiteral("report"))->close();
    QTest::qWait(50);
    // Both attempts to close were ignored, and the dialog later ends by itself when the delayed
    // answer arrives.
    QVERIFY(dialogNamed(QStringLiteral("report")));
    QVERIFY(QTest::qWaitFor([&] { return s.done; }, 5000));
    // Exactly one report went out.
    QCOMPARE(s.posts().size(), 1);
}

void TestSafetyReport::descriptionStopsAtTheLimit() {
    Screen s;
    s.open(false, QStringLiteral("direct"), QStringLiteral("m-1"));
    // This character takes two UTF-16 units in a QString, so counting units and counting
    // characters give different results.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // A character outside the BMP counts once and is never cut in half.
    s.description()->setPlainText(QString(1999, u'a') + emoji + emoji + QStringLiteral("bbb"));
    // 1999 letters and one emoji make 2000 characters, although the string is 2001 units long. The
    // second emoji and "bbb" fall beyond the limit and are dropped.
    QCOMPARE(s.description()->toPlainText(), QString(1999, u'a') + emoji);
    QCOMPARE(inDialog<QLabel>(QStringLiteral("report"), QStringLiteral("report-counter"))->text(), QStringLiteral("2000/2000"));
    // Replacing the text with a shorter one must bring the counter down again.
    s.description()->setPlainText(QStringLiteral("abc"));
    QCOMPARE(inDialog<QLabel>(QStringLiteral("report"), QStringLiteral("report-counter"))->text(), QStringLiteral("3/2000"));
}

// The confirmed rows send the opposite of blockedNow: false asks to block and sends true, true
// asks to unblock and sends false.
void TestSafetyReport::block_data() {
    QTest::addColumn<bool>("blockedNow");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("press");   // "confirm", "cancel" or "escape"
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("confirmLabel");
    QTest::addColumn<QString>("sent");    // the body sent, empty for none
    QTest::newRow("block") << false << false << "confirm" << "Block direct messages?" << "Block"
                           << R"({"blocked":true})";
    QTest::newRow("unblock") << true << false << "confirm" << "Unblock direct messages?" << "Unblock"
                             << R"({"blocked":false})";
    QTest::newRow("unblock in Arabic") << true << true << "confirm" << "فك حظر المحادثة؟" << "فك الحظر"
                                       << R"({"blocked":false})";
    QTest::newRow("block in Arabic, cancelled") << false << true << "cancel" << "حظر المحادثة؟" << "حظر" << "";
    QTest::newRow("dismissed") << false << false << "escape" << "Block direct messages?" << "Block" << "";
}

// Opens the question, checks its wording, answers it in the way the row names, and then compares
// what the service received.
void TestSafetyReport::block() {
    QFETCH(bool, blockedNow);
    QFETCH(bool, arabic);
    QFETCH(QString, press);
    QFETCH(QString, title);
    QFETCH(QString, confirmLabel);
    QFETCH(QString, sent);
    Screen s;
    // An id that needs escaping stays one path segment.
    s.fx.service->people.append(devservice::Person{QStringLiteral("u/x y"), QStringLiteral("xy"), QStringLiteral("X Y")});
    // Both are written through pointers by runBlock. They are declared before the task so that
    // they outlive it.
    bool finished = false;
    std::optional<int> status;
    auto task = runBlock(&s.window, s.api, arabic, QStringLiteral("u/x y"), blockedNow, &finished, &status);
    QVERIFY(QTest::qWaitFor([] { return dialogNamed(QStringLiteral("block-dialog")) != nullptr; }, 5000));
    QWidget *dialog = dialogNamed(QStringLiteral("block-dialog"));
    QCOMPARE(dialog->windowTitle(), title);
    auto *text = dialog->findChild<QLabel *>(QStringLiteral("block-dialog-text"));
    QVERIFY(text);
    // Plain text, so nothing in the message is interpreted as markup.
    QCOMPARE(text->textFormat(), Qt::PlainText);
    // The explanation begins the same for blocking and unblocking; only the language changes it.
    QVERIFY(text->text().startsWith(arabic ? QStringLiteral("الحظر يوقف") : QStringLiteral("Blocking stops new direct messages")));
    auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("block-confirm"));
    QCOMPARE(confirm->text(), confirmLabel);
    if (press == u"confirm") QTest::mouseClick(confirm, Qt::LeftButton);
    else if (press == u"cancel") QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("block-cancel")), Qt::LeftButton);
    else QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
    // The slash becomes %2F and the blank %20. A bare slash would split the id into two path
    // segments and miss the route.
    const auto puts = s.fx.service->receivedFor(QStringLiteral("PUT"), QStringLiteral("safety/blocks/u%2Fx%20y"));
    // Cancelling and dismissing are ordinary ends, not failures, so no status may be set for them
    // either.
    QVERIFY(!status);
    if (sent.isEmpty()) {
        // Looks through all requests and not only this path, so a PUT to some other address would
        // be noticed as well.
        for (const devservice::Request &r : s.fx.service->received()) QVERIFY(r.method != u"PUT");
        return;
    }
    QCOMPARE(puts.size(), 1);
    QCOMPARE(QString::fromUtf8(puts.first().body), sent);
    // Checks the service's own state for the signed-in user: after a block the peer is in the set,
    // after an unblock it is not.
    QCOMPARE(devservice::safety::blocked(*s.fx.service, QStringLiteral("u-sara")).contains(QStringLiteral("u/x y")),
             !blockedNow);
}

void TestSafetyReport::blockFailureReachesTheCaller() {
    Screen s;
    std::optional<int> status;
    bool finished = false;
    // No person with this id was added, so the service is expected to refuse the request with 404.
    auto task = runBlock(&s.window, s.api, false, QStringLiteral("u-nobody"), false, &finished, &status);
    QVERIFY(QTest::qWaitFor([] { return dialogNamed(QStringLiteral("block-dialog")) != nullptr; }, 5000));
    QTest::mouseClick(dialogNamed(QStringLiteral("block-dialog"))->findChild<QPushButton *>(QStringLiteral("block-confirm")),
                      Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
    // An unset status differs from 404, so this also fails if the error was swallowed before it
    // reached the caller.
    QCOMPARE(status, std::optional<int>(404));
}

void TestSafetyReport::screenshots() {
    AppTheme::install(false);
    // The pictures go to the directory named by the environment variable, or to the temporary
    // directory if it is unset.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (bool arabic : {false, true}) {
        // The direction applies to the whole application, so it is set before the widgets are
        // built and put back after the loop.
        QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        Screen s;
        // The failure is wanted: the picture then shows the filled form together with its error
        // text.
        s.fx.service->script(kPost, kReports, Answer::fail(500, QStringLiteral("Down")));
        s.open(arabic, QStringLiteral("person"), std::nullopt);
        s.choosePerson(QStringLiteral("u-admin"));
        s.chooseReason(QStringLiteral("harassment"));
        s.description()->setPlainText(arabic ? QStringLiteral("رسائل مسيئة متكررة بعد طلبي التوقف.")
                                             : QStringLiteral("Repeated insulting messages after I asked to stop."));
        QTest::mouseClick(s.sendButton(), Qt::LeftButton);
        // Each language has a fresh Screen, so its count of reports starts at 0 and reaches 1
        // here.
        QVERIFY(QTest::qWaitFor([&] { return s.posts().size() == 1 && !s.dialog()->busy(); }, 5000));
        QTest::qWait(30);
        const QString path = dir + (arabic ? QStringLiteral("/safety_report_ar.png") : QStringLiteral("/safety_report_en.png"));
        QVERIFY(dialogNamed(QStringLiteral("report"))->grab().save(path));
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// Provides main() with a QApplication. The moc file included after it is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSafetyReport)
#include "tst_safety_report.moc"
