// The conversation list as its user handles it: a tap opens, the options menu acts, a long
// press and a left-to-right swipe delete for me (the swipe waits for the delete, then the row
// springs back), and a list without actions only opens. Screenshots in both languages.
#include "zentaro/core/app_theme.h"
#include "zentaro/features/department_chats_view.h"

#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QtTest>

#include <QCoroTimer>

using namespace zentaro;

namespace {

// The rows differ on purpose: a pinned one-to-one, a group with can_delete true, one with
// can_delete false, a row marked deleted and one with a draft. The tests find rows by id, and
// tapOpens expects five of them, so a change here has to be carried over there. Times are seconds
// since the epoch, counted back from now.
QList<QJsonObject> demo() {
    const double now = double(QDateTime::currentSecsSinceEpoch());
    return {
        {{"id", "u-lina"}, {"kind", "direct"}, {"name", "Lina Farouk"}, {"unread_count", 2}, {"pinned", true},
         {"preview", "Can you review the proposal?"}, {"created", now - 600}, {"title", "Sales lead"}, {"color", "gold"},
         {"avatar_id", "friendly-02"}},
        {{"id", "g-launch"}, {"kind", "group"}, {"name", "Launch planning"}, {"unread_count", 120}, {"can_delete", true},
         {"state", "accepted"}, {"open", true}, {"preview", "The beta build is out."}, {"created", now - 3600}},
        {{"id", "g-offsite"}, {"kind", "group"}, {"name", "Team offsite"}, {"state", "pending"}, {"open", true},
         {"can_delete", false}},
        {{"id", "u-maha"}, {"kind", "direct"}, {"name", "Maha Said"}, {"deleted", 1}, {"preview", "Thanks"}, {"created", now - 86400}},
        {{"id", "u-omar"}, {"kind", "direct"}, {"name", "Omar Nasser"}, {"draft", "See you"}, {"status", "busy"}},
    };
}

// The callbacks capture this, so a List has to stay where it was built; a moved one would leave
// them writing to the old object. The view is declared last and so destroyed first, while the
// members its callbacks write to still exist.
struct List {
    QStringList calls;
    std::optional<QCoro::Task<void>> deleteTask;
    bool deleteDone = false;
    // Read when the delete callback runs, so a test sets it before the gesture.
    bool holdDelete = false;
    std::unique_ptr<DepartmentChats> view;

    explicit List(bool withActions, bool arabic = false) {
        ChatCallbacks callbacks;
        callbacks.onOpen = [this](QJsonObject e) { calls << QStringLiteral("open ") + e.value(QStringLiteral("id")).toString(); };
        if (withActions) {
            callbacks.onPin = [this](QJsonObject e) { calls << QStringLiteral("pin ") + e.value(QStringLiteral("id")).toString(); };
            callbacks.onArchive = [this](QJsonObject e) { calls << QStringLiteral("archive ") + e.value(QStringLiteral("id")).toString(); };
            // The call is logged before the first suspension, so a test can compare calls right
            // after the gesture. With holdDelete the coroutine then sleeps 300 ms and reaches
            // deleteDone through the captured this, so the stored callback and the List must both
            // outlive the sleep.
            callbacks.onDelete = [this](QJsonObject e) -> QCoro::Task<void> {
                calls << QStringLiteral("delete ") + e.value(QStringLiteral("id")).toString();
                if (holdDelete) co_await QCoro::sleepFor(std::chrono::milliseconds(300));
                deleteDone = true;
                co_return;
            };
        }
        // Without actions the second argument turns true, which selects the mode whose height and
        // scroll bar policy withoutActionsOnlyOpens checks.
        view = std::make_unique<DepartmentChats>(arabic, !withActions, callbacks);
        view->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        view->setEntries(demo());
        view->resize(520, 480);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    // visualRect answers in viewport coordinates, which is why the mouse helpers send their events
    // to the viewport and not to the view.
    QPoint centre(const QString &id) { return view->visualRect(view->indexOf(id)).center(); }
    void press(const QPoint &at) { QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at); }
    void release(const QPoint &at) { QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at); }
    // A move is caused by no button, hence NoButton, while the held buttons name the left one so
    // that it reads as a drag. sendEvent delivers at once, so swipeOffset can be checked on the
    // next line.
    void dragTo(const QPoint &at) {
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }
};

} // namespace

class TestDepartmentChatsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void tapOpens();
    void menuActs_data();
    void menuActs();
    void longPress_data();
    void longPress();
    void swipeWaitsThenSpringsBack_data();
    void swipeWaitsThenSpringsBack();
    void withoutActionsOnlyOpens();
    void screenshots_data();
    void screenshots();
};

// Press and release follow each other at one point, too quick for a long press and without
// movement for a swipe, so exactly one open is expected.
void TestDepartmentChatsView::tapOpens() {
    List list(true);
    QCOMPARE(list.view->model()->rowCount(), 5);
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, list.centre(QStringLiteral("u-lina")));
    QCOMPARE(list.calls, QStringList{"open u-lina"});
    QCOMPARE(list.view->indexOf(QStringLiteral("u-lina")).data(DepartmentChatsModel::KeyRole).toString(), QStringLiteral("chat-u-lina"));
}

// The pinned row must offer Unpin instead of Pin conversation, and can_delete false must drop the
// delete item altogether. The calls stand in menu order.
void TestDepartmentChatsView::menuActs_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("pinned one-to-one") << "u-lina" << QStringList{"Unpin", "Archive", "Delete for me"}
                                       << QStringList{"pin u-lina", "archive u-lina", "delete u-lina"};
    QTest::newRow("group with can_delete false") << "g-offsite" << QStringList{"Pin conversation", "Archive"}
                                                 << QStringList{"pin g-offsite", "archive g-offsite"};
}

void TestDepartmentChatsView::menuActs() {
    QFETCH(QString, id);
    QFETCH(QStringList, items);
    QFETCH(QStringList, calls);
    List list(true);
    // The menu button at the row's end opens it.
    const QModelIndex index = list.view->indexOf(id);
    // The click has to return while the menu is open, or the lookup below would never be reached;
    // a menu run with a blocking exec would hang the test here.
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, list.view->menuButtonRect(index).center());
    QMenu *menu = list.view->findChild<QMenu *>(QStringLiteral("conversation-options"));
    QVERIFY(menu);
    QStringList seen;
    for (QAction *a : menu->actions()) seen << a->text();
    QCOMPARE(seen, items);
    // A click on the menu button must not also count as a tap on the row.
    QVERIFY(list.calls.isEmpty());
    for (QAction *a : menu->actions()) a->trigger();
    // Retried, so an action that is delivered through the event loop still counts.
    QTRY_COMPARE(list.calls, calls);
    menu->close();
}

// u-maha carries no can_delete and is still deleted: for a one-to-one the missing key does not
// forbid it.
void TestDepartmentChatsView::longPress_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("a one-to-one: delete for me") << "u-maha" << QStringList{"delete u-maha"};
    QTest::newRow("a group that may be deleted") << "g-launch" << QStringList{"delete g-launch"};
    QTest::newRow("a group with can_delete false: nothing") << "g-offsite" << QStringList{};
}

void TestDepartmentChatsView::longPress() {
    QFETCH(QString, id);
    QFETCH(QStringList, calls);
    List list(true);
    const QPoint at = list.centre(id);
    list.press(at);
    // The wait follows the platform's own hold interval plus a margin, for instance 800 + 150 =
    // 950 ms, and keeps the event loop running so that the hold timer can fire before the release.
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 150);
    list.release(at);
    // The release after a long press opens nothing.
    QCOMPARE(list.calls, calls);
}

void TestDepartmentChatsView::swipeWaitsThenSpringsBack_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("english") << false;
    QTest::newRow("arabic: still left to right") << true;
}

void TestDepartmentChatsView::swipeWaitsThenSpringsBack() {
    QFETCH(bool, arabic);
    List list(true, arabic);
    // Without the hold the delete would finish at once, and there would be no moment in which to
    // see the row waiting aside.
    list.holdDelete = true;
    const QRect row = list.view->visualRect(list.view->indexOf(QStringLiteral("u-lina")));
    // Measured from the physical left edge in both languages, since the swipe does not mirror.
    // From 20 px in, a drag of 300 stays inside the 520 px view.
    const QPoint start(row.left() + 20, row.center().y());
    list.press(start);
    list.dragTo(start + QPoint(80, 0));
    // The row follows the pointer one to one. Below, 300 px deletes and 40 px does not; where the
    // limit lies between them is not fixed by this test.
    QCOMPARE(list.view->swipeOffset(), 80);
    list.dragTo(start + QPoint(300, 0));
    list.release(start + QPoint(300, 0));
    QCOMPARE(list.calls, QStringList{"delete u-lina"});
    // While the delete runs the row stays aside; afterwards it returns.
    QVERIFY(list.view->swipeRunning());
    QTRY_VERIFY(list.deleteDone);
    // A separate wait, because the row returns after the delete has ended, not in the same moment.
    QTRY_VERIFY(!list.view->swipeRunning());
    QCOMPARE(list.view->swipeOffset(), 0);
    // The test's callback removes no entry, so the row must still be there.
    QVERIFY(list.view->indexOf(QStringLiteral("u-lina")).isValid());
    // A short swipe springs back at once, deleting nothing; right to left does nothing.
    list.press(start);
    list.dragTo(start + QPoint(40, 0));
    list.release(start + QPoint(40, 0));
    QCOMPARE(list.view->swipeOffset(), 0);
    const QPoint right(row.right() - 80, row.center().y());
    list.press(right);
    list.dragTo(right - QPoint(200, 0));
    QCOMPARE(list.view->swipeOffset(), 0);
    list.release(right - QPoint(200, 0));
    // Still the one delete of the first swipe; neither the short nor the leftward drag added
    // another.
    QCOMPARE(list.calls.count(QStringLiteral("delete u-lina")), 1);
    // A group that may not be deleted does not move.
    const QRect offsite = list.view->visualRect(list.view->indexOf(QStringLiteral("g-offsite")));
    const QPoint o(offsite.left() + 20, offsite.center().y());
    list.press(o);
    list.dragTo(o + QPoint(300, 0));
    QCOMPARE(list.view->swipeOffset(), 0);
    list.release(o + QPoint(300, 0));
}

void TestDepartmentChatsView::withoutActionsOnlyOpens() {
    List list(false);
    // With no pin, archive or delete callback there is nothing to offer, so openMenu reports
    // failure.
    QVERIFY(!list.view->openMenu(list.view->indexOf(QStringLiteral("u-lina"))));
    const QPoint at = list.centre(QStringLiteral("u-maha"));
    list.press(at);
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 150);
    list.release(at);
    // The hold still swallows the tap here: the release opens nothing, although there is no delete
    // to run.
    QVERIFY(list.calls.isEmpty());
    list.press(at);
    list.dragTo(at + QPoint(300, 0));
    QCOMPARE(list.view->swipeOffset(), 0);
    list.release(at + QPoint(300, 0));
    // Shrink-wrapped: as high as its rows, never scrolling.
    int rows = 0;
    // The sum must match exactly, so spacing or a frame added to the view would show up here.
    for (int i = 0; i < list.view->model()->rowCount(); ++i) rows += list.view->sizeHintForRow(i);
    QCOMPARE(list.view->sizeHint().height(), rows);
    QCOMPARE(list.view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, list.centre(QStringLiteral("g-launch")));
    // One entry in total, which also proves that the drag above opened nothing.
    QCOMPARE(list.calls, QStringList{"open g-launch"});
}

void TestDepartmentChatsView::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("en") << false;
    QTest::newRow("ar") << true;
}

void TestDepartmentChatsView::screenshots() {
    QFETCH(bool, arabic);
    List list(true, arabic);
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    // Without an output folder the test passes after building and showing the list; with one, a
    // picture that cannot be written fails it.
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QVERIFY(list.view->grab().save(QDir(folder).filePath(QStringLiteral("department-chats-%1.png").arg(arabic ? "ar" : "en"))));
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestDepartmentChatsView)
#include "tst_department_chats_view.moc"
