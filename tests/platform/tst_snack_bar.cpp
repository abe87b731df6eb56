/*
 * Drives the snack bar host of a real window and checks what it shows, what it queues and how each
 * bar reports its end. A request goes in through show() or replace(); the host returns the bar at
 * once, showing it or holding it back until the current one closes. The tests call expireCurrent()
 * instead of waiting for the timer, and watch the closed signal through spies. A spy records only
 * what is emitted after it is made, so it is set up before the step that closes the bar.
 */
#include "platform/widgets/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using platform::SnackBar;
using platform::SnackBarClosedReason;
using platform::SnackBarHost;
using platform::SnackBarRequest;

// Lets the enum travel inside a QVariant, which the spies' value<>() calls and the data table's
// QFETCH both need. It has to stand outside any namespace and ahead of those uses.
Q_DECLARE_METATYPE(SnackBarClosedReason)

namespace {

// With stays left false the bar is a timed one, which expireCurrent() can end.
SnackBarRequest bar(const QString &text, bool stays = false) {
    SnackBarRequest request;
    request.text = text;
    request.staysUntilDismissed = stays;
    return request;
}

// The widget is shown because a child counts as visible only while its window is, and the tests
// check isVisible() on bars. It lives on the stack, so it goes away when the test returns, even
// after a failed check.
struct Window {
    QWidget widget;
    Window() {
        widget.resize(800, 600);
        widget.show();
    }
    SnackBarHost *host() { return SnackBarHost::of(&widget); }
};

} // namespace

class TestSnackBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<SnackBarClosedReason>(); }

    void oneHostPerWindow() {
        Window a, b;
        auto *child = new QWidget(&a.widget);
        // A host is looked up by any widget inside the window, so a child finds the same one as
        // the window itself.
        QCOMPARE(SnackBarHost::of(child), a.host());
        QVERIFY(a.host() != b.host());
        QCOMPARE(SnackBarHost::of(nullptr), nullptr);
    }

    void queueShowsOneAtATime() {
        Window w;
        SnackBar *first = w.host()->show(bar(QStringLiteral("first")));
        SnackBar *second = w.host()->show(bar(QStringLiteral("second")));
        QCOMPARE(w.host()->current(), first);
        QVERIFY(first->isVisible());
        QVERIFY(!second->isVisible());
        // The shown bar is not counted: two bars asked for leave one queued, and none once the
        // second is up.
        QCOMPARE(w.host()->queued(), 1);
        QSignalSpy closed(first, &SnackBar::closed);
        w.host()->expireCurrent();
        // Read straight after the call with no event loop in between, so closed must be emitted
        // before expireCurrent() returns.
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().value<SnackBarClosedReason>(), SnackBarClosedReason::Timeout);
        QCOMPARE(w.host()->current(), second);
        QVERIFY(second->isVisible());
        QCOMPARE(w.host()->queued(), 0);
    }

    // Checks only that the timer is running with the requested interval; nothing waits the five
    // seconds.
    void displayTimeArmsTheTimer() {
        Window w;
        SnackBarRequest request = bar(QStringLiteral("five seconds"));
        request.displayTime = std::chrono::milliseconds(5000);
        w.host()->show(request);
        QVERIFY(w.host()->displayTimer()->isActive());
        QCOMPARE(w.host()->displayTimer()->interval(), 5000);
    }

    void staysUntilDismissed() {
        Window w;
        SnackBarRequest request = bar(QStringLiteral("stays"), true);
        // A display time is given on purpose: staysUntilDismissed must win over it and leave the
        // timer idle.
        request.displayTime = std::chrono::milliseconds(5000);
        SnackBar *shown = w.host()->show(request);
        QVERIFY(!w.host()->displayTimer()->isActive());
        w.host()->expireCurrent();
        // Expiry must leave a staying bar alone, so the same bar is still current.
        QCOMPARE(w.host()->current(), shown);
        QVERIFY(shown->closeButton());
        QSignalSpy closed(shown, &SnackBar::closed);
        QTest::mouseClick(shown->closeButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().value<SnackBarClosedReason>(), SnackBarClosedReason::Dismiss);
        QCOMPARE(w.host()->current(), nullptr);
        // With nothing queued behind the dismissed bar, the host itself hides as well.
        QVERIFY(!w.host()->isVisible());
    }

    void closeReasons_data() {
        // This number picks the case in the switch of closeReasons(), so a new way of closing
        // needs both a row here and a case there.
        QTest::addColumn<int>("how");
        QTest::addColumn<SnackBarClosedReason>("reason");
        QTest::addColumn<bool>("nextShown");
        QTest::addColumn<bool>("actionRan");
        QTest::newRow("display time ends a timed bar") << 0 << SnackBarClosedReason::Timeout << true << false;
        QTest::newRow("action runs once and closes the bar") << 1 << SnackBarClosedReason::Action << true << true;
        QTest::newRow("escape dismisses") << 2 << SnackBarClosedReason::Dismiss << true << false;
        QTest::newRow("hideCurrent hides and the queue moves on") << 3 << SnackBarClosedReason::Hide << true << false;
        // The one row where the waiting bar never gets its turn: it is closed along with the shown
        // one.
        QTest::newRow("clearAll removes the queue too") << 4 << SnackBarClosedReason::Remove << false << false;
    }

    void closeReasons() {
        QFETCH(int, how);
        QFETCH(SnackBarClosedReason, reason);
        QFETCH(bool, nextShown);
        QFETCH(bool, actionRan);
        Window w;
        int actions = 0;
        SnackBarRequest request = bar(QStringLiteral("with action"));
        request.actionLabel = QStringLiteral("View");
        request.onAction = [&actions] { ++actions; };
        SnackBar *shown = w.host()->show(request);
        SnackBar *next = w.host()->show(bar(QStringLiteral("next")));
        QSignalSpy closed(shown, &SnackBar::closed);
        QSignalSpy nextClosed(next, &SnackBar::closed);
        switch (how) {
        case 0: w.host()->expireCurrent(); break;
        case 1: QTest::mouseClick(shown->actionButton(), Qt::LeftButton); break;
        case 2: QTest::keyClick(shown, Qt::Key_Escape); break;
        case 3: w.host()->hideCurrent(); break;
        case 4: w.host()->clearAll(); break;
        }
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().value<SnackBarClosedReason>(), reason);
        QCOMPARE(actions, actionRan ? 1 : 0);
        QCOMPARE(w.host()->current() == next, nextShown);
        // A waiting bar that moved up must still be open (0 signals); after clearAll() it must
        // have reported its own end once (1 signal).
        QCOMPARE(nextClosed.count(), nextShown ? 0 : 1);
        // The closed bar is gone from the screen and later from memory.
        QPointer<SnackBar> gone(shown);
        // Still reads through the raw pointer, so a closed bar may be deleted only once the event
        // loop runs again. That happens in the next check, after which the pointer must not be
        // used.
        QVERIFY(!shown->isVisible());
        QTRY_VERIFY(!gone);
    }

    void actionMayShowTheNextBar() {
        // An action that shows a bar of its own sees the old one already closed.
        Window w;
        SnackBarRequest request = bar(QStringLiteral("undo?"));
        request.actionLabel = QStringLiteral("Undo");
        SnackBar *fromAction = nullptr;
        request.onAction = [&] { fromAction = w.host()->show(bar(QStringLiteral("undone"))); };
        SnackBar *shown = w.host()->show(request);
        QTest::mouseClick(shown->actionButton(), Qt::LeftButton);
        QVERIFY(fromAction);
        // The bar made inside the action is current, not queued, because the old one had already
        // given up its place.
        QCOMPARE(w.host()->current(), fromAction);
    }

    // Three bars come up in the order first, replacement, queued: replacing closes the current bar
    // with Hide and leaves the waiting one for later.
    void replaceGoesAheadOfTheQueue() {
        Window w;
        SnackBar *first = w.host()->show(bar(QStringLiteral("first")));
        SnackBar *queued = w.host()->show(bar(QStringLiteral("queued")));
        QSignalSpy closed(first, &SnackBar::closed);
        SnackBar *replacement = w.host()->replace(bar(QStringLiteral("replacement")));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().value<SnackBarClosedReason>(), SnackBarClosedReason::Hide);
        QCOMPARE(w.host()->current(), replacement);
        w.host()->expireCurrent();
        QCOMPARE(w.host()->current(), queued);
    }

    void textIsPlainAndOptionallySelectable() {
        Window w;
        SnackBarRequest request = bar(QStringLiteral("<b>https://example.test/privacy/</b>"));
        request.selectableText = true;
        SnackBar *shown = w.host()->show(request);
        QCOMPARE(shown->label()->textFormat(), Qt::PlainText);
        // The tags must come back as typed, which shows that markup in a message is never
        // rendered.
        QCOMPARE(shown->label()->text(), request.text);
        QVERIFY(shown->label()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(shown->label()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        SnackBar *plain = w.host()->replace(bar(QStringLiteral("not selectable")));
        QVERIFY(!(plain->label()->textInteractionFlags() & Qt::TextSelectableByMouse));
    }

    void sitsAtTheBottomAndFollowsTheWindow() {
        Window w;
        SnackBar *shown = w.host()->show(bar(QStringLiteral("bottom")));
        Q_UNUSED(shown);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a gap of
        // 16 below, a 600 high window gives 583, and a 300 high one gives 283.
        QCOMPARE(w.host()->geometry().bottom(), 600 - 16 - 1);
        QVERIFY(w.host()->width() <= 640);
        w.widget.resize(400, 300);
        QCOMPARE(w.host()->geometry().bottom(), 300 - 16 - 1);
        QVERIFY(w.host()->width() <= 400 - 32);
    }

    void rightToLeftMirrors() {
        Window w;
        w.widget.setLayoutDirection(Qt::RightToLeft);
        SnackBarRequest request = bar(QStringLiteral("رسالة"), true);
        request.actionLabel = QStringLiteral("عرض");
        SnackBar *shown = w.host()->show(request);
        QVERIFY(shown->isRightToLeft());
        QVERIFY(shown->actionButton()->x() < shown->label()->x());
        // Mirrored, the order from the left is close button, action, text. The direction is set
        // before the bar is shown.
        QVERIFY(shown->closeButton()->x() < shown->actionButton()->x());
        QCOMPARE(shown->closeButton()->toolTip(), QStringLiteral("إغلاق"));
    }

    // The window is on the heap so that it can be deleted mid-test. After that both bar pointers
    // dangle, and only the spies, which keep their own record, are read.
    void hostGoingAwayTellsEveryBar() {
        auto *window = new QWidget;
        window->resize(400, 300);
        window->show();
        SnackBar *shown = SnackBarHost::of(window)->show(bar(QStringLiteral("a")));
        SnackBar *queued = SnackBarHost::of(window)->show(bar(QStringLiteral("b")));
        QSignalSpy shownClosed(shown, &SnackBar::closed);
        QSignalSpy queuedClosed(queued, &SnackBar::closed);
        delete window;
        QCOMPARE(shownClosed.count(), 1);
        QCOMPARE(queuedClosed.count(), 1);
        QCOMPARE(queuedClosed.first().first().value<SnackBarClosedReason>(), SnackBarClosedReason::Remove);
    }
};

QTEST_MAIN(TestSnackBar)
#include "tst_snack_bar.moc"
