/*
 * Pushes labels as pages onto a Navigator and checks what the caller of push() gets back for each
 * way a page can leave. PageWaiter records the outcome in two layers: no result means the page is
 * still open, a result without a value means it closed without an answer, and otherwise the value
 * is the answer. The stack itself changes at once, so current() and depth() are checked directly.
 * Results arrive through the event loop and are waited for.
 */
#include "platform/widgets/navigator.h"

#include "support/page_waiter.h"

#include <QLabel>
#include <QTest>

using platform::Navigator;
using testing::PageWaiter;

class TestNavigator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pushedPageHandsBackItsResult() {
        QWidget window;
        auto *nav = new Navigator(new QLabel(QStringLiteral("root")), &window);
        window.show();
        auto *page = new QLabel(QStringLiteral("page"));
        PageWaiter waiter(nav->push(page));
        QCOMPARE(nav->current(), page);
        // The root counts as well, so one pushed page makes a depth of 2.
        QCOMPARE(nav->depth(), 2);
        QVERIFY(page->isVisible());
        QVERIFY(nav->pop(QVariant(QStringLiteral("picked"))));
        // The waiter resumes from the event loop, after the page has left.
        QVERIFY(!waiter.result);
        QCOMPARE(nav->current(), nav->root());
        QTRY_VERIFY(waiter.result);
        QCOMPARE(waiter.result->value().toString(), QStringLiteral("picked"));
    }

    void firstRouteStays() {
        Navigator nav(new QLabel(QStringLiteral("root")));
        QVERIFY(!nav.canPop());
        // The root cannot be popped: the call answers false, even with a value given, and the
        // depth stays at 1.
        QVERIFY(!nav.pop(QVariant(1)));
        QCOMPARE(nav.depth(), 1);
        QVERIFY(nav.current() == nav.root());
    }

    void howPagesClose_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("hasValue");
        QTest::newRow("pop with a value") << "pop-value" << true;
        QTest::newRow("pop without a value") << "pop" << false;
        QTest::newRow("back to the first route") << "first" << false;
        QTest::newRow("the page deletes itself") << "self-delete" << false;
        QTest::newRow("the navigator goes away") << "navigator-gone" << false;
    }

    void howPagesClose() {
        QFETCH(QString, how);
        QFETCH(bool, hasValue);
        // Held by a plain pointer because one row deletes the navigator in the middle of the test;
        // the last line deletes it for the other rows.
        auto *nav = new Navigator(new QLabel(QStringLiteral("root")));
        auto *lower = new QLabel(QStringLiteral("lower"));
        auto *upper = new QLabel(QStringLiteral("upper"));
        PageWaiter lowerWaiter(nav->push(lower));
        // The stack is now root, lower, upper. Every row acts from this depth of 3, and the rows
        // that close only the upper page end at 2.
        PageWaiter upperWaiter(nav->push(upper));
        if (how == QLatin1String("pop-value")) nav->pop(QVariant(7));
        if (how == QLatin1String("pop")) nav->pop();
        if (how == QLatin1String("first")) nav->popToFirst();
        // Here the page is destroyed without the navigator being asked. It has to notice, end the
        // wait and go back to the page below.
        if (how == QLatin1String("self-delete")) delete upper;
        if (how == QLatin1String("navigator-gone")) delete nav;
        QTRY_VERIFY(upperWaiter.result);
        QCOMPARE(upperWaiter.result->has_value(), hasValue);
        if (hasValue) QCOMPARE(upperWaiter.result->value().toInt(), 7);
        // These two rows take the lower page away as well, so its waiter ends too, without a
        // value. In the others it must still be waiting.
        if (how == QLatin1String("first") || how == QLatin1String("navigator-gone")) {
            QTRY_VERIFY(lowerWaiter.result);
            QVERIFY(!lowerWaiter.result->has_value());
        } else {
            // Runs the event loop once more, so a wait that ended wrongly would have a chance to
            // show before the check.
            QTest::qWait(0);
            QVERIFY(!lowerWaiter.result);
            QCOMPARE(nav->current(), lower);
            QCOMPARE(nav->depth(), 2);
        }
        if (how != QLatin1String("navigator-gone")) delete nav;
    }

    void closingALowerPageClosesThoseAbove() {
        Navigator nav(new QLabel(QStringLiteral("root")));
        auto *lower = new QLabel(QStringLiteral("lower"));
        PageWaiter lowerWaiter(nav.push(lower));
        PageWaiter upperWaiter(nav.push(new QLabel(QStringLiteral("upper"))));
        // Closing a page beneath others takes those above along. The value goes only to the page
        // that was named, and the upper one ends without an answer.
        QVERIFY(nav.close(lower, QVariant(QStringLiteral("done"))));
        QCOMPARE(nav.current(), nav.root());
        QTRY_VERIFY(lowerWaiter.result && upperWaiter.result);
        QCOMPARE(lowerWaiter.result->value().toString(), QStringLiteral("done"));
        QVERIFY(!upperWaiter.result->has_value());
        // The page has already left the stack, so closing it a second time answers false.
        QVERIFY(!nav.close(lower));
    }

    void ofFindsTheNearestNavigator() {
        Navigator outer(new QLabel);
        auto *innerRoot = new QWidget;
        auto *inner = new Navigator(innerRoot);
        PageWaiter waiter(outer.push(inner));
        auto *deep = new QLabel(innerRoot);
        QCOMPARE(Navigator::of(deep), inner);
        // Asked about a navigator, of() starts above it and finds the one around it, not the
        // navigator itself.
        QCOMPARE(Navigator::of(inner), &outer);
        QCOMPARE(Navigator::of(nullptr), nullptr);
    }

    void poppedPageIsDeleted() {
        Navigator nav(new QLabel);
        // A QPointer turns null when its object is deleted, which makes the deletion visible. It
        // may come after pop() has returned, hence the wait below.
        QPointer<QLabel> page(new QLabel);
        PageWaiter waiter(nav.push(page));
        nav.pop();
        QTRY_VERIFY(!page);
    }
};

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
