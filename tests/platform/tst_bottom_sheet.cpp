/*
 * Checks a sheet that slides over a window and holds its input: its size, the ways it closes, and
 * who has the keyboard meanwhile. Each test starts BottomSheet::show() and gives the task to a
 * PageWaiter, whose result stays empty until the sheet has ended. Most then find the sheet among
 * the window's children and act on it with finish(), keys or clicks. The result has two layers:
 * whether the sheet ended, and whether it handed back a value. It can arrive a little later, so
 * the tests wait for it through the event loop.
 */
#include "platform/widgets/bottom_sheet.h"

#include "support/page_waiter.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using platform::BottomSheet;
using platform::BottomSheetOptions;
using testing::PageWaiter;

namespace {

// A window with a text field and an F5 window shortcut behind the sheet.
struct Screen {
    QWidget window;
    // The field and the action are children of the window, which deletes them.
    QLineEdit *behind = new QLineEdit(&window);
    QAction *shortcut = new QAction(&window);
    int fired = 0;
    Screen() {
        window.resize(800, 600);
        shortcut->setShortcut(Qt::Key_F5);
        // This kind of shortcut fires only while its window is active, which is why the window is
        // activated below.
        shortcut->setShortcutContext(Qt::WindowShortcut);
        window.addAction(shortcut);
        QObject::connect(shortcut, &QAction::triggered, [this] { ++fired; });
        window.show();
        QApplication::setActiveWindow(&window);
        behind->setFocus();
    }
};

// The widget has no parent yet; it is meant to be passed straight to show(). The inner field is
// handed out only if the caller asks for it.
QWidget *content(QLineEdit **field = nullptr) {
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    auto *edit = new QLineEdit(widget);
    edit->setObjectName(QStringLiteral("sheet-field"));
    layout->addWidget(edit);
    if (field) *field = edit;
    return widget;
}

// Returns the first sheet found, or null, so it suits tests with a single sheet.
BottomSheet *sheetOf(QWidget &window) { return window.findChild<BottomSheet *>(); }

} // namespace

class TestBottomSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void heightIsAShareOfTheWindow() {
        Screen screen;
        BottomSheetOptions options;
        options.heightShare = 0.6;
        PageWaiter waiter(BottomSheet::show(&screen.window, content(), options));
        BottomSheet *sheet = sheetOf(screen.window);
        QVERIFY(sheet);
        QCOMPARE(sheet->geometry(), screen.window.rect());
        // 0.6 of the window's 600 is 360.
        QCOMPARE(sheet->panel()->height(), 360);
        // QRect::bottom() is the last row inside, so 599 is the bottom edge of a window 600 high.
        QCOMPARE(sheet->panel()->geometry().bottom(), 599);
        QCOMPARE(sheet->panel()->width(), 640);
        // The panel is centred: (800 - 640) / 2 = 80.
        QCOMPARE(sheet->panel()->x(), 80);
        // The open sheet must follow the window: 0.6 of 400 is 240, and a window narrower than 640
        // gives the panel its whole width.
        screen.window.resize(500, 400);
        QCOMPARE(sheet->panel()->height(), 240);
        QCOMPARE(sheet->panel()->width(), 500);
        sheet->finish();
    }

    void fitContentTakesTheContentsHeightUpToTheShare() {
        Screen screen;
        BottomSheetOptions options;
        options.heightShare = 0.5;
        options.fitContent = true;
        auto *tall = new QWidget;
        tall->setFixedHeight(100);
        PageWaiter waiter(BottomSheet::show(&screen.window, tall, options));
        BottomSheet *sheet = sheetOf(screen.window);
        QVERIFY(sheet);
        // The content and the drag handle's space above it, at the bottom edge.
        const int handle = sheet->panel()->height() - 100;
        QVERIFY2(handle > 0 && handle < 60, qPrintable(QString::number(handle)));
        QCOMPARE(sheet->panel()->geometry().bottom(), 599);
        QCOMPARE(tall->height(), 100);
        // Content taller than the share is held to the share.
        tall->setFixedHeight(500);
        // The new size makes the sheet lay itself out again with the taller content. Half of 601
        // is 300.5, which rounds to 301, well below the 500 the content asks for.
        screen.window.resize(800, 601);
        QCOMPARE(sheet->panel()->height(), 301);
        sheet->finish();
    }

    // The last column counts only in rows that close the sheet; the others are checked for having
    // no result at all.
    void closesWith_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("hasValue");
        QTest::newRow("finish hands back its value") << "finish" << true << true << true;
        QTest::newRow("escape dismisses with nothing") << "escape" << true << true << false;
        QTest::newRow("scrim click dismisses with nothing") << "scrim" << true << true << false;
        QTest::newRow("escape leaves a non-dismissible sheet") << "escape" << false << false << false;
        QTest::newRow("scrim click leaves a non-dismissible sheet") << "scrim" << false << false << false;
        QTest::newRow("a click on the panel keeps the sheet") << "panel" << true << false << false;
        QTest::newRow("the window going away resumes with nothing") << "window" << true << true << false;
    }

    void closesWith() {
        QFETCH(QString, how);
        QFETCH(bool, dismissible);
        QFETCH(bool, closes);
        QFETCH(bool, hasValue);
        // On the heap, because one row deletes the window while the sheet is still open.
        auto *screen = new Screen;
        BottomSheetOptions options;
        options.dismissible = dismissible;
        QLineEdit *field = nullptr;
        PageWaiter waiter(BottomSheet::show(&screen->window, content(&field), options));
        BottomSheet *sheet = sheetOf(screen->window);
        // Becomes null when the sheet is deleted, so the end of the sheet can be checked without
        // touching a dead object.
        QPointer<BottomSheet> guard(sheet);
        if (how == QLatin1String("finish")) sheet->finish(QVariant(QStringLiteral("chosen")));
        if (how == QLatin1String("escape")) QTest::keyClick(field, Qt::Key_Escape);
        // The point is in the sheet's coordinates. The panel starts at x = 80 in this 800 wide
        // window, so x = 10 lies on the scrim.
        if (how == QLatin1String("scrim")) QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        // Aims at the middle of the panel, 5 pixels below its top edge, so the click lands inside
        // it.
        if (how == QLatin1String("panel"))
            QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(sheet->panel()->width() / 2, 5));
        if (how == QLatin1String("window")) {
            delete screen;
            screen = nullptr;
            // Not resumed inside the destructor: the screen is fully gone first.
            QVERIFY(!waiter.result);
        }
        if (closes) {
            QTRY_VERIFY(waiter.result);
            QCOMPARE(waiter.result->has_value(), hasValue);
            if (hasValue) QCOMPARE(waiter.result->value().toString(), QStringLiteral("chosen"));
            // The sheet may be deleted after its result has arrived, so this waits as well.
            QTRY_VERIFY(!guard);
        } else {
            // Runs the event loop for a moment, so that a wrong dismissal would have time to show.
            QTest::qWait(10);
            QVERIFY(!waiter.result);
            QVERIFY(guard && guard->isVisible());
            // Ends the sheet that stayed open before its window is deleted.
            guard->finish();
        }
        // In the "window" row the pointer is already null, and deleting null does nothing.
        delete screen;
    }

    void keyboardStaysInsideTheSheet() {
        Screen screen;
        QLineEdit *field = nullptr;
        PageWaiter waiter(BottomSheet::show(&screen.window, content(&field)));
        BottomSheet *sheet = sheetOf(screen.window);
        // The panel itself takes the focus at first; Tab then leads into the content.
        QCOMPARE(QApplication::focusWidget(), sheet->panel());
        QTest::keyClick(sheet->panel(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field);
        // Focus that wanders to the screen behind comes back.
        screen.behind->setFocus();
        QVERIFY(QApplication::focusWidget() != screen.behind);
        // Typing and window shortcuts do not reach the screen behind.
        QTest::keyClicks(screen.behind, QStringLiteral("abc"));
        QCOMPARE(screen.behind->text(), QString());
        // The field belongs to the same active window as the shortcut, so F5 would fire it if the
        // sheet did not hold the key back.
        QTest::keyClick(field, Qt::Key_F5);
        QCOMPARE(screen.fired, 0);
        sheet->finish();
        QTRY_VERIFY(waiter.result);
        // Once closed, the screen behind has its keys and its focus back.
        QCOMPARE(QApplication::focusWidget(), screen.behind);
        QTest::keyClick(screen.behind, Qt::Key_F5);
        // Shows that the shortcut does work, so the zero above was the sheet's doing.
        QCOMPARE(screen.fired, 1);
    }

    void sheetOverASheet() {
        // The upper sheet has the keys; Escape closes it alone, then the lower one has them.
        Screen screen;
        QLineEdit *lowerField = nullptr, *upperField = nullptr;
        PageWaiter lower(BottomSheet::show(&screen.window, content(&lowerField)));
        // Shown second, so this sheet lies on top.
        PageWaiter upper(BottomSheet::show(&screen.window, content(&upperField)));
        upperField->setFocus();
        QTest::keyClicks(upperField, QStringLiteral("up"));
        QCOMPARE(upperField->text(), QStringLiteral("up"));
        QTest::keyClick(upperField, Qt::Key_Escape);
        QTRY_VERIFY(upper.result);
        // One Escape must not reach both sheets.
        QVERIFY(!lower.result);
        lowerField->setFocus();
        // The lower sheet has to accept typing again, not merely still be open.
        QTest::keyClicks(lowerField, QStringLiteral("low"));
        QCOMPARE(lowerField->text(), QStringLiteral("low"));
        QTest::keyClick(lowerField, Qt::Key_Escape);
        QTRY_VERIFY(lower.result);
    }

    void nullContextResumesAtOnce() {
        PageWaiter waiter(BottomSheet::show(nullptr, content()));
        // Without a window there is nothing to show, but the caller must still be resumed, with
        // the same empty value as after a dismissal.
        QTRY_VERIFY(waiter.result);
        QVERIFY(!waiter.result->has_value());
    }
};

QTEST_MAIN(TestBottomSheet)
#include "tst_bottom_sheet.moc"
