// What a conversation row says and offers: the state and preview lines, the time, the badge,
// the menu items per entry and callbacks, and the rows as a model that follows reloads by id.
#include "zentaro/features/department_chats.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace zentaro;
using zentaro::ChatActions;

namespace {

// Builds conversation entries as JSON and compares what the row functions and the list model make
// of them with the expected texts, flags and signals. The helper starts from a person with the id
// u-lina and lays the given keys over it, replacing equal ones, so a row names just the keys its
// case depends on. The table tests pass such entries to free functions that need no model or view.
// The last test feeds several lists in turn to one model, and its steps build on each other, so
// their order matters.
QJsonObject entry(std::initializer_list<std::pair<const char *, QJsonValue>> keys) {
    QJsonObject o{{QStringLiteral("id"), QStringLiteral("u-lina")}, {QStringLiteral("name"), QStringLiteral("Lina")}};
    for (const auto &[key, value] : keys) o.insert(QString::fromLatin1(key), value);
    return o;
}

// The values are positional. The menu cases show that the second one offers the pin and the fourth
// the delete; turning either off removes its item.
const ChatActions kAll{true, true, true, true};

} // namespace

// Lets the actions travel through a test data column and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ChatActions)

namespace {

} // namespace

class TestDepartmentChats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void previewLines_data();
    void previewLines();
    void stateLines_data();
    void stateLines();
    void menuItems_data();
    void menuItems();
    void badgeAndTime();
    void modelFollowsReloads();
};

void TestDepartmentChats::previewLines_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("line");
    // All three sources are present here, so the row fixes their order: the draft wins over the
    // departure, and the departure over the preview, as the later row with deleted and preview
    // shows.
    QTest::newRow("a draft comes first") << entry({{"draft", QStringLiteral("half a thought")}, {"deleted", 1}, {"preview", QStringLiteral("Hi")}})
                                         << false << "Draft: half a thought";
    QTest::newRow("a draft in Arabic") << entry({{"draft", QStringLiteral("فكرة")}}) << true << "مسودة: فكرة";
    QTest::newRow("an empty draft does not count") << entry({{"draft", QString()}, {"preview", QStringLiteral("Hi")}}) << false << "Hi";
    QTest::newRow("a person who left") << entry({{"deleted", 1}, {"preview", QStringLiteral("Bye")}}) << false << "Left the company";
    // JSON keeps booleans and numbers apart, so true does not mark a person as gone and the
    // preview is shown.
    QTest::newRow("deleted true is not the number 1") << entry({{"deleted", true}, {"preview", QStringLiteral("Bye")}}) << false << "Bye";
    QTest::newRow("the preview") << entry({{"preview", QStringLiteral("<b>markup</b> stays text")}, {"status", QStringLiteral("busy")}})
                                 << false << "<b>markup</b> stays text";
    QTest::newRow("no preview: the raw status") << entry({{"status", QStringLiteral("busy")}}) << false << "busy";
    QTest::newRow("nothing at all") << entry({}) << false << "";
}

void TestDepartmentChats::previewLines() {
    QFETCH(QJsonObject, entry);
    QFETCH(bool, arabic);
    QFETCH(QString, line);
    QCOMPARE(chatPreviewLine(entry, arabic), line);
}

void TestDepartmentChats::stateLines_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("line");
    const QJsonValue group(QStringLiteral("group"));
    // The group is open here, yet the invitation line is expected: the pending state is looked at
    // before open.
    QTest::newRow("pending invitation") << entry({{"kind", group}, {"state", QStringLiteral("pending")}, {"open", true}})
                                        << "Invitation · choose whether to join";
    QTest::newRow("closed group") << entry({{"kind", group}, {"state", QStringLiteral("accepted")}, {"open", false}}) << "Closed · read only";
    QTest::newRow("open missing counts as closed") << entry({{"kind", group}, {"state", QStringLiteral("accepted")}}) << "Closed · read only";
    QTest::newRow("open group: no line") << entry({{"kind", group}, {"state", QStringLiteral("accepted")}, {"open", true}}) << "";
    QTest::newRow("one-to-one: never") << entry({{"kind", QStringLiteral("direct")}, {"open", false}}) << "";
}

void TestDepartmentChats::stateLines() {
    QFETCH(QJsonObject, entry);
    QFETCH(QString, line);
    QCOMPARE(chatStateLine(entry, false), line);
}

void TestDepartmentChats::menuItems_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<ChatActions>("actions");
    QTest::addColumn<QStringList>("items");
    // Whether a swipe deletes the row. In these cases it is true exactly when the delete item is
    // in the menu, so the two have to change together.
    QTest::addColumn<bool>("swipe");
    const QJsonValue group(QStringLiteral("group"));
    QTest::newRow("one-to-one with every action") << entry({}) << kAll << QStringList{"Pin conversation", "Archive", "Delete for me"} << true;
    // A null delete_through has to give the same menu as a missing one. Neither entry has a kind,
    // and without one an entry counts as one-to-one.
    QTest::newRow("one-to-one without history still offers the delete")
        << entry({{"delete_through", QJsonValue()}}) << kAll << QStringList{"Pin conversation", "Archive", "Delete for me"} << true;
    QTest::newRow("pinned and archived") << entry({{"pinned", true}, {"archived", true}}) << kAll
                                         << QStringList{"Unpin", "Unarchive", "Delete for me"} << true;
    QTest::newRow("group that may be deleted") << entry({{"kind", group}, {"can_delete", true}}) << kAll
                                               << QStringList{"Pin conversation", "Archive", "Delete for me"} << true;
    QTest::newRow("group with can_delete false: no delete, swipe or long press")
        << entry({{"kind", group}, {"can_delete", false}}) << kAll << QStringList{"Pin conversation", "Archive"} << false;
    // For a group a missing can_delete means no, while a one-to-one entry needs no such key to
    // offer the delete.
    QTest::newRow("group without can_delete") << entry({{"kind", group}}) << kAll << QStringList{"Pin conversation", "Archive"} << false;
    QTest::newRow("no pin given") << entry({}) << ChatActions{true, false, true, true} << QStringList{"Archive", "Delete for me"} << true;
    QTest::newRow("no delete given") << entry({}) << ChatActions{true, true, true, false} << QStringList{"Pin conversation", "Archive"} << false;
    QTest::newRow("the Notifications page: open only, no menu") << entry({}) << ChatActions{} << QStringList{} << false;
}

void TestDepartmentChats::menuItems() {
    QFETCH(QJsonObject, entry);
    QFETCH(ChatActions, actions);
    QFETCH(QStringList, items);
    QFETCH(bool, swipe);
    QStringList seen;
    for (const ChatMenuItem &item : chatMenuItems(entry, actions, false)) seen << item.text;
    QCOMPARE(seen, items);
    QCOMPARE(chatSwipeDeletes(entry, actions), swipe);
    // The same items in Arabic.
    QCOMPARE(chatMenuItems(entry, actions, true).size(), items.size());
}

void TestDepartmentChats::badgeAndTime() {
    QCOMPARE(chatUnreadBadge(entry({{"unread_count", 0}})), QString());
    // Fractions are cut off, not rounded: 99.9 gives 99, while rounding would reach 100 and show
    // 99+.
    QCOMPARE(chatUnreadBadge(entry({{"unread_count", 99.9}})), QStringLiteral("99"));
    QCOMPARE(chatUnreadBadge(entry({{"unread_count", 100}})), QStringLiteral("99+"));
    // The value fits no integer type, and converting it to one is undefined in C++, so the cap has
    // to be applied while it is still a double.
    QCOMPARE(chatUnreadBadge(entry({{"unread_count", 1e300}})), QStringLiteral("99+"));
    QCOMPARE(chatUnreadAnnouncement(entry({{"unread_count", 3}}), false), QStringLiteral("3 unread messages"));
    QCOMPARE(chatUnreadAnnouncement(entry({{"unread_count", 3}}), true), QStringLiteral("3 رسائل غير مقروءة"));
    // The moment is built in local time and passed on as seconds since the epoch, so 15:07 comes
    // back in whatever zone the test runs. The last argument picks the 12-hour form when true and
    // the 24-hour form when false.
    const double at = QDateTime(QDate(2026, 12, 26), QTime(15, 7)).toSecsSinceEpoch();
    QCOMPARE(chatTime(entry({{"created", at}}), false, true), QStringLiteral("3:07 PM"));
    QCOMPARE(chatTime(entry({{"created", at}}), false, false), QStringLiteral("15:07"));
    // A time given as text is not parsed and yields an empty string, whereas a number far out of
    // range still has to yield some text.
    QCOMPARE(chatTime(entry({{"created", QStringLiteral("15:07")}}), false), QString());
    QVERIFY(!chatTime(entry({{"created", 1e300}}), false).isEmpty());
}

void TestDepartmentChats::modelFollowsReloads() {
    DepartmentChatsModel model(false);
    // The tester listens to the model through all the changes below and reports broken row signals
    // or indexes as test failures. It is declared after the model and so is destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QJsonObject lina = entry({{"unread_count", 2}, {"pinned", true}});
    QJsonObject group{{QStringLiteral("id"), QStringLiteral("g-1")}, {QStringLiteral("kind"), QStringLiteral("group")},
                      {QStringLiteral("name"), QStringLiteral("Launch")}, {QStringLiteral("state"), QStringLiteral("pending")}};
    model.setEntries({lina, group});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(0).data(DepartmentChatsModel::KeyRole).toString(), QStringLiteral("chat-u-lina"));
    QCOMPARE(model.index(0).data(DepartmentChatsModel::BadgeKeyRole).toString(), QStringLiteral("unread-u-lina"));
    QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Lina, 2 unread messages"));
    QVERIFY(model.index(0).data(DepartmentChatsModel::BoldRole).toBool());
    QVERIFY(!model.index(1).data(DepartmentChatsModel::BoldRole).toBool());
    QCOMPARE(model.index(1).data(DepartmentChatsModel::StateLineRole).toString(), QStringLiteral("Invitation · choose whether to join"));
    // A reload with the same rows tells only the row that changed.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    group.insert(QStringLiteral("state"), QStringLiteral("accepted"));
    group.insert(QStringLiteral("open"), true);
    model.setEntries({lina, group});
    QCOMPARE(reset.size(), 0);
    // Lina's entry is equal to the one already held, so one signal is expected, for row 1, whose
    // state and open keys changed.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.front().at(0).toModelIndex().row(), 1);
    QCOMPARE(model.index(1).data(DepartmentChatsModel::StateLineRole).toString(), QString());
    // A row gone, one new and the order turned: the rows follow by id, never a reset, so a
    // row the view holds (the one being swiped) stays the same row.
    const QPersistentModelIndex held(model.index(1));
    const QJsonObject omar = entry({{"id", "u-omar"}, {"name", "Omar"}});
    model.setEntries({group, omar, lina});
    QCOMPARE(reset.size(), 0);
    QCOMPARE(held.row(), 0);
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i) keys << model.index(i).data(DepartmentChatsModel::KeyRole).toString();
    QCOMPARE(keys, (QStringList{"chat-g-1", "chat-u-omar", "chat-u-lina"}));
    // Two entries with the same id must still give two rows, so matching by id has to cope with
    // duplicates. The group is gone from this list, which makes the held index invalid.
    model.setEntries({omar, omar});
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(!held.isValid());
    // The language is switched while rows exist and the list is then emptied, so the tester also
    // sees these two changes.
    model.setArabic(true);
    model.setEntries({});
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestDepartmentChats)
#include "tst_department_chats.moc"
