// The delete-for-me confirmation: its title, the text of each case in both languages, and
// true only for "Delete for me".
#include "platform/widgets/modal_dialog.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/personal_chat_delete.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;

namespace {

// Runs the confirmation coroutine from plain test functions and keeps its outcome where they can
// poll it. The constructor starts the task, which writes answer and then done through the self
// pointer, so a Confirm must stay at one address until done is set. The flags are declared before
// task because the coroutine already runs while task is being initialised. Its inputs are lambda
// parameters, which are copied into the coroutine frame; captures would die with the temporary
// lambda. The tests find the dialog by object name, dismiss it, and wait for done before the
// window goes out of scope.
struct Confirm {
    bool done = false;
    bool answer = true;
    QCoro::Task<void> task;
    Confirm(QWidget *context, bool openAccepted, bool arabic, bool isGroup, bool pending)
        : task([](Confirm *self, QWidget *context, bool a, bool ar, bool g, bool p) -> QCoro::Task<void> {
              self->answer = co_await confirmPersonalChatDelete(context, a, ar, g, p);
              self->done = true;
          }(this, context, openAccepted, arabic, isGroup, pending)) {}
};

// Gives null while the window has no such dialog, so callers test the pointer before they ask
// whether it is visible.
platform::ModalDialog *dialogIn(QWidget &window) { return window.findChild<platform::ModalDialog *>(QStringLiteral("personal-chat-delete")); }

} // namespace

class TestPersonalChatDelete : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void texts_data();
    void texts();
    void answers_data();
    void answers();
};

// The three flags follow the parameter order of the confirmation, with the language left out
// because texts() runs each row in both. A group row gets the invitation text when pending,
// otherwise the open or closed text depending on openAccepted.
void TestPersonalChatDelete::texts_data() {
    QTest::addColumn<bool>("openAccepted");
    QTest::addColumn<bool>("isGroup");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("arabic");
    QTest::newRow("group invitation") << false << true << true
                                      << "Removes this invitation from your account and declines it. Other members keep their "
                                         "group and messages."
                                      << "تُحذف الدعوة من حسابك ويُرفض الانضمام. يبقى القروب ورسائله لدى بقية الأعضاء.";
    QTest::newRow("one-to-one") << false << false << false
                                << "Removes this history from your account on all your devices. The other person keeps their "
                                   "copy. New messages will appear again."
                                << "يُحذف هذا السجل من حسابك على كل أجهزتك. تبقى نسخة الطرف الآخر، وتظهر الرسائل الجديدة عند "
                                   "وصولها.";
    // Same two texts as the row above although openAccepted and pending are both true: with
    // isGroup false neither flag may change the wording.
    QTest::newRow("one-to-one ignores the group facts") << true << false << true
                                << "Removes this history from your account on all your devices. The other person keeps their "
                                   "copy. New messages will appear again."
                                << "يُحذف هذا السجل من حسابك على كل أجهزتك. تبقى نسخة الطرف الآخر، وتظهر الرسائل الجديدة عند "
                                   "وصولها.";
    QTest::newRow("joined open group") << true << true << false
                                       << "Removes the current history from your account on all your devices. You stay in the "
                                          "group, and new messages will appear again. Other members keep their history."
                                       << "يُحذف السجل الحالي من حسابك على كل أجهزتك. تبقى عضوًا في القروب، وتظهر الرسائل "
                                          "الجديدة عند وصولها. يبقى سجل بقية الأعضاء.";
    QTest::newRow("closed group") << false << true << false
                                  << "Removes this group history from your account on all your devices. Other members keep "
                                     "their history."
                                  << "يُحذف سجل القروب من حسابك على كل أجهزتك. يبقى سجل بقية الأعضاء.";
}

void TestPersonalChatDelete::texts() {
    QFETCH(bool, openAccepted);
    QFETCH(bool, isGroup);
    QFETCH(bool, pending);
    QFETCH(QString, english);
    QFETCH(QString, arabic);
    for (const bool ar : {false, true}) {
        // A new window for each language, so the search by name cannot find the dialog of the
        // previous pass.
        QWidget window;
        window.resize(700, 500);
        window.setLayoutDirection(ar ? Qt::RightToLeft : Qt::LeftToRight);
        window.show();
        Confirm confirm(&window, openAccepted, ar, isGroup, pending);
        QTRY_VERIFY(dialogIn(window) && dialogIn(window)->isVisible());
        platform::ModalDialog *dialog = dialogIn(window);
        QCOMPARE(dialog->textLabel()->text(), ar ? arabic : english);
        QCOMPARE(dialog->windowTitle(), ar ? QStringLiteral("حذف المحادثة لديك؟") : QStringLiteral("Delete conversation for you?"));
        QCOMPARE(dialog->button(0)->text(), ar ? QStringLiteral("إلغاء") : QStringLiteral("Cancel"));
        QCOMPARE(dialog->button(1)->text(), ar ? QStringLiteral("حذف لدي") : QStringLiteral("Delete for me"));
        const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
        // Pictures are saved only when the variable is set, and for one row only, giving one file
        // per language. The tag is a char pointer, so it is wrapped in QByteArray to compare the
        // characters and not the addresses.
        if (!folder.isEmpty() && QByteArray(QTest::currentDataTag()) == "joined open group") {
            QDir().mkpath(folder);
            QVERIFY(dialog->grab().save(QDir(folder).filePath(QStringLiteral("personal-chat-delete-%1.png").arg(ar ? "ar" : "en"))));
        }
        // Cancelling lets the coroutine finish while window and confirm still exist; it writes
        // into confirm when it resumes.
        QTest::mouseClick(dialog->button(0), Qt::LeftButton);
        QTRY_VERIFY(confirm.done);
    }
}

// The first two values of "how" are object names of buttons; "escape" and "close" are keywords
// that answers() handles itself.
void TestPersonalChatDelete::answers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Delete for me") << "personal-chat-delete-confirm" << true;
    QTest::newRow("Cancel") << "personal-chat-delete-cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("closed otherwise") << "close" << false;
}

void TestPersonalChatDelete::answers() {
    QFETCH(QString, how);
    QFETCH(bool, answer);
    QWidget window;
    window.show();
    // Left-to-right English for a joined open group. The flags stay the same for all rows, as only
    // the way of closing matters here.
    Confirm confirm(&window, true, false, true, false);
    QTRY_VERIFY(dialogIn(window) && dialogIn(window)->isVisible());
    platform::ModalDialog *dialog = dialogIn(window);
    if (how == u"escape") QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == u"close") dialog->close();
    else QTest::mouseClick(dialog->findChild<QPushButton *>(how), Qt::LeftButton);
    QTRY_VERIFY(confirm.done);
    // answer starts as true, so the false expected by three of the rows can only have come from
    // the awaited result.
    QCOMPARE(confirm.answer, answer);
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it,
// or the meta-object code would be missing at link time.
QTEST_MAIN(TestPersonalChatDelete)
#include "tst_personal_chat_delete.moc"
