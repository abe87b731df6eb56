// The desktop frame: when it stands and where, its side dock (user, items, badge), full screen,
// and the scope through which pages learn of it; the bottom dock and the presence button.
#include "platform/widgets/clamped_label.h"
#include "platform/widgets/count_badge.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/phone_dock.h"
#include "zentaro/features/presence_button.h"

#include <QAccessible>
#include <QDir>
#include <QMenu>
#include <QtTest>

using namespace zentaro;

namespace {

// The complete user from which userLines_data derives its variants by removing or replacing single
// keys.
UserRecord sara() {
    return UserRecord{{QStringLiteral("id"), QStringLiteral("u-sara")},
                      {QStringLiteral("name"), QStringLiteral("Sara Haddad")},
                      {QStringLiteral("company_name"), QStringLiteral("Demo Company")},
                      {QStringLiteral("avatar_id"), QStringLiteral("friendly-03")},
                      {QStringLiteral("color"), QStringLiteral("teal")}};
}

// A page of the test's own below the frame, which keeps what the scope told it.
struct ScopedPage : QWidget {
    // Each notice in order of arrival: the tests read the last one for the present state and the
    // count to see that a change was told once.
    QList<bool> seen;
    explicit ScopedPage(QWidget *parent = nullptr) : QWidget(parent) {
        // The page follows the scope in its constructor, before it has a parent. The frame is
        // built around it later, so follow must also work for a widget that joins a frame
        // afterwards.
        DesktopFrameScope::follow(this, [this](bool active) { seen << active; });
    }
};

// A DesktopFrame with what it depends on. The selection callback captures this, so a Frame must
// not be moved. The frame member comes last and is destroyed first, while navigation and
// selections are still alive.
struct Frame {
    DesktopNavigation navigation;
    QList<int> selections;
    // Becomes a child of the DesktopFrame and is deleted with it, so the pointer dangles once
    // frame is reset.
    ScopedPage *page = new ScopedPage;
    std::unique_ptr<DesktopFrame> frame;

    explicit Frame(UserRecord user = sara(), bool arabic = false) {
        frame = std::make_unique<DesktopFrame>(page, navigation, std::move(user), arabic,
                                               [this](int index) { selections << index; });
    }
    // The default height of 700 is part of the expected geometries, which subtract the 74 px
    // header from it. Visibility checks need the window really shown, so a test calls this before
    // them.
    void show(int width, int height = 700) {
        frame->resize(width, height);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }
    // Items that never show a count have a badge too, merely hidden; badgeOnNotificationsOnly uses
    // the result for all four without a null check.
    platform::CountBadge *badge(int index) const {
        return frame->item(index)->findChild<platform::CountBadge *>();
    }
};

// Does nothing when the output folder is not set, so the screenshot tests still build and drive
// the widgets.
void save(QWidget *widget, const QString &name) {
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(QDir(folder).filePath(name)));
}

} // namespace

class TestDesktopFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row as well as after each test. Layout direction and theme belong to
    // the whole application, so an Arabic or dark row would otherwise colour the ones that follow.
    void cleanup() {
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        AppTheme::install(false);
    }

    void standsByWidth_data();
    void standsByWidth();
    void badgeOnNotificationsOnly_data();
    void badgeOnNotificationsOnly();
    void userLines_data();
    void userLines();
    void selectionFollowsTheNavigation();
    void itemsCallOnSelectDock();
    void fullscreen();
    void phoneDock();
    void presenceMenu_data();
    void presenceMenu();
    void presenceWhileChanging();
    void presenceChoosing();
    void timeTexts_data();
    void timeTexts();
    void screenshots_data();
    void screenshots();
};

// Each pair of widths stands on both sides of a limit: the frame appears at 760, and the dock
// grows from 188 to 224 at 1050. Both languages expect the same numbers.
void TestDesktopFrame::standsByWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<int>("dockWidth");
    for (const bool arabic : {false, true}) {
        const char *language = arabic ? "arabic" : "english";
        QTest::addRow("759 %s: the child stands alone", language) << 759 << arabic << false << 0;
        QTest::addRow("760 %s: frame with the narrow dock", language) << 760 << arabic << true << 188;
        QTest::addRow("1049 %s: still narrow", language) << 1049 << arabic << true << 188;
        QTest::addRow("1050 %s: the wide dock", language) << 1050 << arabic << true << 224;
    }
}

void TestDesktopFrame::standsByWidth() {
    QFETCH(int, width);
    QFETCH(bool, arabic);
    QFETCH(bool, framed);
    QFETCH(int, dockWidth);
    // Set before the frame is built, so the widgets see the direction from the start.
    QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    Frame f(sara(), arabic);
    f.show(width);
    DesktopFrame &frame = *f.frame;
    QCOMPARE(frame.inEffect(), framed);
    QCOMPARE(frame.header()->isVisible(), framed);
    QCOMPARE(frame.dock()->isVisible(), framed);
    QCOMPARE(DesktopFrameScope::active(f.page), framed);
    // The control is a callable that is empty without a frame, so its truth value tells whether
    // full screen is on offer.
    QCOMPARE(bool(DesktopFrameScope::fullscreenControl(f.page)), framed);
    // The page learnt of the frame as it came and went.
    QCOMPARE(f.page->seen.isEmpty() ? false : f.page->seen.last(), framed);
    // The child is never re-parented, and it has whatever the frame leaves.
    QCOMPARE(f.page->parentWidget(), &frame);
    if (!framed) {
        QCOMPARE(f.page->geometry(), frame.rect());
        return;
    }
    QCOMPARE(frame.header()->geometry(), QRect(0, 0, width, 74));
    // The dock at the right edge in both languages, the child to its left.
    QCOMPARE(frame.dock()->objectName(), QStringLiteral("desktop-dock"));
    // At 760 the dock starts at x = 760 - 188 = 572 and is 626 high, and the page fills 0 to 572.
    // At 1050 the dock starts at 826. The x does not mirror in Arabic.
    QCOMPARE(frame.dock()->geometry(), QRect(width - dockWidth, 74, dockWidth, 700 - 74));
    QCOMPARE(f.page->geometry(), QRect(0, 74, width - dockWidth, 700 - 74));
    // The wordmark at the header's right edge, 30 in.
    auto *mark = frame.header()->findChild<BrandWordmark *>();
    QVERIFY(mark);
    // This size() is the wordmark's own number and hides QWidget's, which would give a QSize.
    QCOMPARE(mark->size(), 29.0);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra 1.
    // At width 1050 it is 1019, which leaves 1020 to 1049 free.
    QCOMPARE(mark->geometry().right(), width - 30 - 1);
    // The items' contents follow the reading direction.
    QCOMPARE(frame.item(0)->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);

    // Narrowing the window steps the frame aside, and the page is told.
    const qsizetype before = f.page->seen.size();
    // 700 is below the 760 limit. Exactly one further notice is expected, so repeated layouts must
    // not tell the page the same thing twice.
    frame.resize(700, 700);
    QVERIFY(!frame.inEffect());
    QVERIFY(!frame.dock()->isVisible());
    QCOMPARE(f.page->seen.size(), before + 1);
    QCOMPARE(f.page->seen.last(), false);
    QCOMPARE(f.page->geometry(), frame.rect());
}

// 99 and 100 are the two sides of the cap.
void TestDesktopFrame::badgeOnNotificationsOnly_data() {
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 hides the badge") << 0 << QString();
    QTest::newRow("99 reads 99") << 99 << QStringLiteral("99");
    QTest::newRow("100 reads 99+") << 100 << QStringLiteral("99+");
}

void TestDesktopFrame::badgeOnNotificationsOnly() {
    QFETCH(int, unread);
    QFETCH(QString, text);
    Frame f;
    f.show(1100);
    // The pair is the selected page and the unread count. Page 0 is selected here while the badge
    // belongs to item 2, so the count does not depend on the page being open.
    f.navigation.setValue({0, unread});
    QCOMPARE(f.badge(2)->text(), text);
    QCOMPARE(f.badge(2)->isVisible(), !text.isEmpty());
    for (const int other : {0, 1, 3}) {
        QVERIFY(!f.badge(other)->isVisible());
        QVERIFY(f.badge(other)->text().isEmpty());
    }
    // The shared text function must agree with what the badge shows, including the empty text for
    // 0.
    QCOMPARE(unreadBadgeText(unread), text);
}

// A missing name, an empty company and a null company are separate cases in JSON, so each has its
// own row.
void TestDesktopFrame::userLines_data() {
    QTest::addColumn<QJsonObject>("user");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("companyShown");
    QJsonObject noName = sara();
    noName.remove(QStringLiteral("name"));
    QJsonObject emptyCompany = sara();
    emptyCompany.insert(QStringLiteral("company_name"), QString());
    QJsonObject nullCompany = sara();
    nullCompany.insert(QStringLiteral("company_name"), QJsonValue::Null);
    QJsonObject markup = sara();
    markup.insert(QStringLiteral("name"), QStringLiteral("<b>Sara</b> &amp;"));
    // The column holds QJsonObject and QtTest insists on the exact type, so the UserRecord is
    // converted explicitly.
    QTest::newRow("name and company") << QJsonObject(sara()) << QStringLiteral("Sara Haddad") << true;
    QTest::newRow("no name shows the product word") << noName << QStringLiteral("Korvane") << true;
    QTest::newRow("empty company: no line") << emptyCompany << QStringLiteral("Sara Haddad") << false;
    QTest::newRow("null company: no line") << nullCompany << QStringLiteral("Sara Haddad") << false;
    // Tags and entities must appear as typed; a label that detects rich text would show a bold
    // name instead.
    QTest::newRow("markup stays text") << markup << QStringLiteral("<b>Sara</b> &amp;") << true;
}

void TestDesktopFrame::userLines() {
    QFETCH(QJsonObject, user);
    QFETCH(QString, name);
    QFETCH(bool, companyShown);
    Frame f(user);
    f.show(1100);
    auto *nameLine = f.frame->findChild<platform::ClampedLabel *>(QStringLiteral("desktop-name"));
    auto *companyLine = f.frame->findChild<platform::ClampedLabel *>(QStringLiteral("desktop-company"));
    QCOMPARE(nameLine->text(), name);
    QCOMPARE(companyLine->isVisible(), companyShown);
    if (companyShown) QCOMPARE(companyLine->text(), QStringLiteral("Demo Company"));
    // The avatar gets the record unchanged: the product word replaces a missing name in the text
    // line, not in the data.
    QCOMPARE(f.frame->findChild<StaffAvatar *>()->person(), user);

    // A long name takes two lines at most, the second cut.
    f.frame->setUser(QJsonObject{{QStringLiteral("name"), QStringLiteral("Sara ").repeated(40)}});
    QCOMPARE(nameLine->shownLines().size(), 2);
    // U+2026 is the ellipsis character, not three dots.
    QVERIFY(nameLine->shownLines().last().endsWith(QChar(0x2026)));
    QVERIFY(!companyLine->isVisible());
}

void TestDesktopFrame::selectionFollowsTheNavigation() {
    Frame f;
    f.show(1100);
    // Normally the platform switches accessibility on when an assistive tool asks for it; the test
    // does so itself.
    QAccessible::setActive(true);
    // Reads the state a screen reader gets, which must agree with the item's own selected().
    auto selected = [&](int index) {
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(f.frame->item(index));
        return item->state().selected;
    };
    QVERIFY(f.frame->item(0)->selected());
    QVERIFY(selected(0));
    QVERIFY(!selected(3));
    // One publication moves the selection to item 3 and puts 5 on the notifications item. The old
    // item must lose its mark, which the loop checks over all four.
    f.navigation.setValue({3, 5});
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(f.frame->item(i)->selected(), i == 3);
        QCOMPARE(selected(i), i == 3);
    }
    // The count is part of the spoken name, since a drawn badge alone would not be read out.
    QCOMPARE(QAccessible::queryAccessibleInterface(f.frame->item(2))->text(QAccessible::Name),
             QStringLiteral("Notifications, 5"));
    // The labels follow the language.
    f.frame->setArabic(true);
    QCOMPARE(f.frame->item(3)->label(), QStringLiteral("حسابي"));
    // Object names are keys and stay the same after the switch to Arabic; only the labels change.
    QCOMPARE(f.frame->item(0)->objectName(), QStringLiteral("desktop-chats"));
    QCOMPARE(f.frame->item(1)->objectName(), QStringLiteral("desktop-groups"));
    QCOMPARE(f.frame->item(2)->objectName(), QStringLiteral("desktop-notifications"));
    QCOMPARE(f.frame->item(3)->objectName(), QStringLiteral("desktop-account"));
}

void TestDesktopFrame::itemsCallOnSelectDock() {
    Frame f;
    f.show(1100);
    QTest::mouseClick(f.frame->item(3), Qt::LeftButton);
    f.frame->item(1)->setFocus();
    // Space on the focused item must act like a click, so the dock can be used without a mouse.
    QTest::keyClick(f.frame->item(1), Qt::Key_Space);
    QCOMPARE(f.selections, (QList<int>{3, 1}));
    // The click alone selects nothing: the workspace publishes the page.
    QVERIFY(f.frame->item(0)->selected());
}

void TestDesktopFrame::fullscreen() {
    Frame f;
    f.show(1100);
    // Kept as a copy, because it is called again further down after the frame has been destroyed.
    auto control = DesktopFrameScope::fullscreenControl(f.page);
    QVERIFY(control);
    control(true);
    QVERIFY(f.frame->fullscreen());
    QVERIFY(!f.frame->header()->isVisible());
    QVERIFY(!f.frame->dock()->isVisible());
    QCOMPARE(f.page->geometry(), f.frame->rect());
    // The scope stays while the frame takes the whole window.
    QVERIFY(DesktopFrameScope::active(f.page));
    // The argument states the wanted mode and does not toggle: a second true must leave everything
    // hidden.
    control(true);
    QVERIFY(f.frame->fullscreen());
    QVERIFY(!f.frame->dock()->isVisible());
    control(false);
    QVERIFY(f.frame->header()->isVisible());
    QVERIFY(f.frame->dock()->isVisible());
    // At 1100 the wide dock is back, so the page gets 1100 - 224 = 876 by 626.
    QCOMPARE(f.page->geometry(), QRect(0, 74, 1100 - 224, 700 - 74));
    // After the frame has gone the call does nothing.
    f.frame.reset();
    control(true);
    // A narrow window offers no control at all.
    Frame narrow;
    narrow.show(700);
    QVERIFY(!DesktopFrameScope::fullscreenControl(narrow.page));
}

// Unlike the side dock this one follows no navigation object: page, unread count and language are
// handed in at construction and later through setState.
void TestDesktopFrame::phoneDock() {
    QList<int> chosen;
    PhoneDock dock(1, 100, false, [&](int index) { chosen << index; });
    dock.resize(400, dock.sizeHint().height());
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    // 94 in all; screenshots() relies on this hint to place the dock.
    QCOMPARE(dock.sizeHint().height(), 78 + 16);
    const QStringList keys{QStringLiteral("dock-chats"), QStringLiteral("dock-groups"), QStringLiteral("dock-notifications"),
                           QStringLiteral("dock-account")};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(dock.destination(i)->objectName(), keys[i]);
        QCOMPARE(dock.destination(i)->selected(), i == 1);
        QCOMPARE(dock.destination(i)->badgeText(), i == 2 ? QStringLiteral("99+") : QString());
    }
    QTest::mouseClick(dock.destination(3), Qt::LeftButton);
    // Destination 1 is already selected, and the click is reported all the same.
    QTest::mouseClick(dock.destination(1), Qt::LeftButton);
    QCOMPARE(chosen, (QList<int>{3, 1}));
    // The three values change together: page 2, nothing unread, Arabic. The 99+ from before must
    // disappear and not linger.
    dock.setState(2, 0, true);
    QVERIFY(dock.destination(2)->selected());
    QCOMPARE(dock.destination(2)->badgeText(), QString());
    QCOMPARE(dock.destination(0)->label(), QStringLiteral("المحادثات"));
    dock.setState(0, 7, false);
    QCOMPARE(dock.destination(2)->badgeText(), QStringLiteral("7"));
    // The accessible name carries the real count, as in the side dock.
    QCOMPARE(dock.destination(2)->accessibleName(), QStringLiteral("Notifications, 7"));
}

void TestDesktopFrame::presenceMenu_data() {
    QTest::addColumn<QString>("status");
    // An invalid QVariant stands for no known end; presenceMenu turns it into an empty optional.
    QTest::addColumn<QVariant>("breakUntil");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<bool>("breakEnds");
    const QVariant none;
    QTest::newRow("online") << QStringLiteral("online") << none << QStringLiteral("Status: Online") << QStringLiteral("online") << false;
    QTest::newRow("busy") << QStringLiteral("busy") << none << QStringLiteral("Status: Busy") << QStringLiteral("busy") << false;
    QTest::newRow("break with a known end: five items")
        << QStringLiteral("break") << QVariant(1'800'000'000.0) << QStringLiteral("Status: On break") << QStringLiteral("break") << true;
    QTest::newRow("break without an end: four") << QStringLiteral("break") << none << QStringLiteral("Status: On break")
                                                 << QStringLiteral("break") << false;
    QTest::newRow("a break end far beyond any date still clamps")
        << QStringLiteral("break") << QVariant(1e300) << QStringLiteral("Status: On break") << QStringLiteral("break") << true;
    // The end line depends on the status as well as on the time, so a leftover break end adds no
    // fifth item.
    QTest::newRow("an end given while not on break is not shown")
        << QStringLiteral("online") << QVariant(1'800'000'000.0) << QStringLiteral("Status: Online") << QStringLiteral("online") << false;
    QTest::newRow("offline") << QStringLiteral("offline") << none << QStringLiteral("Status: Offline") << QStringLiteral("offline") << false;
    // The tooltip falls back to Offline, but the offline item stays unchecked, so the menu does
    // not claim a choice the user never made.
    QTest::newRow("unknown status draws offline, checks nothing")
        << QStringLiteral("away") << none << QStringLiteral("Status: Offline") << QString() << false;
    QTest::newRow("empty status too") << QString() << none << QStringLiteral("Status: Offline") << QString() << false;
}

void TestDesktopFrame::presenceMenu() {
    QFETCH(QString, status);
    QFETCH(QVariant, breakUntil);
    QFETCH(QString, tooltip);
    QFETCH(QString, checked);
    QFETCH(bool, breakEnds);
    std::optional<double> end;
    if (breakUntil.isValid()) end = breakUntil.toDouble();
    // The two false values are Arabic and changing, in that order; the callback is left empty
    // because nothing is triggered here.
    PresenceButton button(status, false, false, end, {});
    QCOMPARE(button.objectName(), QStringLiteral("presence-menu"));
    QCOMPARE(button.toolTip(), tooltip);
    QVERIFY(button.isEnabled());
    const QList<QAction *> actions = button.menu()->actions();
    QCOMPARE(actions.size(), breakEnds ? 5 : 4);
    const QStringList order{QStringLiteral("online"), QStringLiteral("busy"), QStringLiteral("break"), QStringLiteral("offline")};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(actions[i]->data().toString(), order[i]);
        // An empty expectation matches none of the four keys, so for an unknown status each item
        // must be unchecked.
        QCOMPARE(actions[i]->isChecked(), order[i] == checked);
        QVERIFY(actions[i]->isEnabled());
    }
    if (breakEnds) {
        QAction *last = actions[4];
        // The fifth item only informs and cannot be chosen. It comes last, so the four statuses
        // keep their positions with or without it.
        QVERIFY(!last->isEnabled());
        QVERIFY(last->text().startsWith(QStringLiteral("Break ends ")));
        // The expected text comes from the same helpers as the button's, so the machine's time
        // zone and clock style do not matter. The format itself is checked in timeTexts.
        const QDateTime at = fromEpochSeconds(end.value());
        QVERIFY(at.isValid());
        QCOMPARE(last->text(), QStringLiteral("Break ends ") + timeOfDay(at, false));
    }
    // The labels, also in Arabic.
    QCOMPARE(button.label(QStringLiteral("break")), QStringLiteral("On break"));
    button.setArabic(true);
    QCOMPARE(button.label(QStringLiteral("break")), QStringLiteral("بريك"));
    QCOMPARE(button.label(QStringLiteral("busy")), QStringLiteral("مشغول"));
    // An unknown key gets the offline label, in line with the tooltip.
    QCOMPARE(button.label(QStringLiteral("nonsense")), QStringLiteral("غير متصل"));
    QVERIFY(button.toolTip().startsWith(QStringLiteral("الحالة: ")));
    // Fetched from the menu again: the list taken before setArabic is not relied on, as the switch
    // may replace the actions.
    if (breakEnds) QVERIFY(button.menu()->actions()[4]->text().startsWith(QStringLiteral("ينتهي البريك ")));
}

void TestDesktopFrame::presenceWhileChanging() {
    // The third argument marks a change in progress, which disables the button until setState
    // clears it.
    PresenceButton button(QStringLiteral("busy"), false, true, std::nullopt, {});
    button.show();
    QVERIFY(!button.isEnabled());
    // The tooltip still names the current status, and the menu cannot open.
    QCOMPARE(button.toolTip(), QStringLiteral("Status: Busy"));
    // The call from code must be refused as well as the click, since a disabled widget by itself
    // blocks only user input.
    button.openMenu();
    QVERIFY(!button.menu()->isVisible());
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(!button.menu()->isVisible());
    button.setState(QStringLiteral("busy"), false, std::nullopt);
    QVERIFY(button.isEnabled());
}

void TestDesktopFrame::presenceChoosing() {
    QStringList chosen;
    PresenceButton button(QStringLiteral("online"), false, false, std::nullopt, [&](QString s) { chosen << s; });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    // The popup may need a turn of the event loop before it is visible.
    QTRY_VERIFY(button.menu()->isVisible());
    // Also the current status is chosen again.
    button.menu()->actions()[0]->trigger();
    // Position 2 is break, by the order that presenceMenu fixes.
    button.menu()->actions()[2]->trigger();
    QCOMPARE(chosen, (QStringList{QStringLiteral("online"), QStringLiteral("break")}));
    button.menu()->close();
}

// The English texts are written out. The Arabic ones are taken from QLocale, because digits and
// day markers depend on the locale data Qt carries.
void TestDesktopFrame::timeTexts_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("twelve");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");
    QTest::newRow("english 12-hour") << false << true << QStringLiteral("3:07 PM") << QStringLiteral("Dec 26, 2026");
    QTest::newRow("english 24-hour") << false << false << QStringLiteral("15:07") << QStringLiteral("Dec 26, 2026");
    const QLocale arabic(QLocale::Arabic);
    QTest::newRow("arabic 12-hour") << true << true
                                    << arabic.toString(QTime(15, 7), QStringLiteral("h:mm AP"))
                                    << arabic.toString(QDate(2026, 12, 26), QStringLiteral("d MMM yyyy"));
    QTest::newRow("arabic 24-hour") << true << false << arabic.toString(QTime(15, 7), QStringLiteral("HH:mm"))
                                    << arabic.toString(QDate(2026, 12, 26), QStringLiteral("d MMM yyyy"));
}

void TestDesktopFrame::timeTexts() {
    QFETCH(bool, arabic);
    QFETCH(bool, twelve);
    QFETCH(QString, time);
    QFETCH(QString, date);
    QCOMPARE(timeOfDay(QDateTime(QDate(2026, 12, 26), QTime(15, 7)), arabic, twelve), time);
    QCOMPARE(mediumDate(QDate(2026, 12, 26), arabic), date);
    if (arabic) {
        // The month by its Arabic name, the marker of the afternoon in Arabic.
        QVERIFY(date.contains(QStringLiteral("ديسمبر")));
        // Since the Arabic expectation itself comes from QLocale, this makes sure it really holds
        // Arabic text and does not just agree with itself.
        if (twelve) QVERIFY(time.contains(QStringLiteral("م")));
    }
    // Outside numbers clamp to what a date holds.
    QVERIFY(fromEpochSeconds(1e300).isValid());
    QVERIFY(fromEpochSeconds(-1e300).isValid());
    // NaN compares false with everything, so a plain clamp between two limits could let it
    // through; it too must give a valid date.
    QVERIFY(fromEpochSeconds(std::nan("")).isValid());
    // Fractions of a second survive as milliseconds: .4 becomes 400.
    QCOMPARE(fromEpochSeconds(1'800'000'000.4).toMSecsSinceEpoch(), 1'800'000'000'400);
}

void TestDesktopFrame::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("dark");
    QTest::newRow("en-light") << false << false;
    QTest::newRow("en-dark") << false << true;
    QTest::newRow("ar-light") << true << false;
    QTest::newRow("ar-dark") << true << true;
}

void TestDesktopFrame::screenshots() {
    QFETCH(bool, arabic);
    QFETCH(bool, dark);
    // Theme and direction are installed before the widgets exist, so they are built with them;
    // cleanup() puts both back.
    AppTheme::install(dark);
    QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    Frame f(sara(), arabic);
    f.navigation.setValue({2, 12});
    // Both extra widgets are children of the page, so they appear in the frame's picture and are
    // deleted with it.
    auto *presence = new PresenceButton(QStringLiteral("break"), arabic, false, 1'800'000'000.0, {}, f.page);
    presence->move(20, 20);
    auto *dock = new PhoneDock(0, 3, arabic, {}, f.page);
    // Placed by hand, as the page has no layout. At 720 high the page has 646 px, and 520 + 94 =
    // 614 fits. The width of 700 also fits the narrower picture below, where the page is 900 - 188
    // = 712 wide.
    dock->setGeometry(0, 520, 700, dock->sizeHint().height());
    f.show(1280, 720);
    const QString suffix = QStringLiteral("%1-%2.png").arg(arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                                           dark ? QStringLiteral("dark") : QStringLiteral("light"));
    save(f.frame.get(), QStringLiteral("desktop-frame-") + suffix);
    // 900 lies between the two limits, so this picture shows the 188 px dock.
    f.frame->resize(900, 720);
    save(f.frame.get(), QStringLiteral("desktop-frame-narrow-dock-") + suffix);
    presence->openMenu();
    QTRY_VERIFY(presence->menu()->isVisible());
    // The menu is a window of its own and would be missing from a picture of the frame, so it is
    // saved separately.
    save(presence->menu(), QStringLiteral("presence-menu-") + suffix);
    presence->menu()->close();
}

QTEST_MAIN(TestDesktopFrame)
#include "tst_desktop_frame.moc"
