/*
 * Drives a RefreshControl through F5, its button, its action and trigger(), and checks that one
 * refresh runs at a time. Gate supplies the refresh: each run counts itself and then waits, so a
 * test can look at the busy state for as long as it likes before calling release(). Screen
 * supplies real focus, with one field inside the control's scope and one outside. A refresh has to
 * be started before release(), because the signal is lost when nobody is waiting for it.
 */
#include "platform/widgets/refresh_control.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <stdexcept>

using platform::RefreshControl;

namespace {

// A screen with a list (the refresh's scope) and a field outside it.
struct Screen {
    // Has to stay the first member: the pointers below are created with it as parent, directly or
    // through the page, and it deletes them.
    QWidget window;
    QWidget *page = new QWidget(&window);
    QListWidget *list = new QListWidget(page);
    QLineEdit *outside = new QLineEdit(&window);
    Screen() {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(page);
        layout->addWidget(outside);
        (new QVBoxLayout(page))->addWidget(list);
        window.show();
        // Keyboard focus and shortcuts need an active window, and show() alone does not promise
        // one.
        QApplication::setActiveWindow(&window);
    }
};

// A refresh that waits until release() is called.
struct Gate : QObject {
    Q_OBJECT
public:
    int started = 0;
    bool fail = false;
    void release() { Q_EMIT released(); }
    RefreshControl::Refresh refresh() {
        // This lambda only starts run() and is no coroutine itself. A waiting run therefore
        // depends on the gate and not on the lambda, which may go away with the control.
        return [this]() -> QCoro::Task<void> { return run(this); };
    }
    static QCoro::Task<void> run(Gate *gate) {
        ++gate->started;
        // Read before the wait, so changing the flag during a run affects only the next one.
        const bool fail = gate->fail;
        co_await qCoro(gate, &Gate::released);
        if (fail) throw std::runtime_error("refresh failed");
    }
Q_SIGNALS:
    void released();
};

} // namespace

class TestRefreshControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void f5InsideTheScreenRefreshes() {
        Screen screen;
        Gate gate;
        RefreshControl control(screen.page, gate.refresh());
        screen.list->setFocus();
        QTest::keyClick(screen.list, Qt::Key_F5);
        QCOMPARE(gate.started, 1);
        QVERIFY(control.refreshing());
        gate.release();
        QTRY_VERIFY(!control.refreshing());
        // F5 with the focus outside the list's screen is someone else's.
        screen.outside->setFocus();
        QTest::keyClick(screen.outside, Qt::Key_F5);
        QCOMPARE(gate.started, 1);
    }

    void oneRefreshAtATime() {
        Screen screen;
        Gate gate;
        RefreshControl control(screen.page, gate.refresh());
        control.setText(QStringLiteral("Refresh"));
        QToolButton *button = control.button(screen.page);
        QCOMPARE(button->toolTip(), QStringLiteral("Refresh"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(gate.started, 1);
        QVERIFY(!button->isEnabled());
        QVERIFY(!control.trigger());
        // Triggering the action returns nothing, so the unchanged count is what shows that it was
        // ignored.
        control.action()->trigger();
        QCOMPARE(gate.started, 1);
        gate.release();
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(control.trigger());
        QCOMPARE(gate.started, 2);
        gate.release();
        QTRY_VERIFY(!control.refreshing());
    }

    void failingRefreshEndsTheBusyState() {
        Screen screen;
        Gate gate;
        gate.fail = true;
        RefreshControl control(screen.page, gate.refresh());
        QVERIFY(control.trigger());
        gate.release();
        QTRY_VERIFY(!control.refreshing());
        // Starting again is the real proof that the failure cleared the busy state. `fail` is
        // still set, so the second run fails as well.
        QVERIFY(control.trigger());
        gate.release();
        QTRY_VERIFY(!control.refreshing());
    }

    void controlGoingAwayMidRefresh() {
        Screen screen;
        Gate gate;
        auto *control = new RefreshControl(screen.page, gate.refresh());
        control->trigger();
        // Deleted while the run is suspended. The release afterwards resumes that run, which must
        // finish without touching the control that started it.
        delete control;
        gate.release();
        QTest::qWait(0);
        QCOMPARE(gate.started, 1);
    }
};

QTEST_MAIN(TestRefreshControl)
#include "tst_refresh_control.moc"
