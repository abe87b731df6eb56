// The message list: the model's reloads by id, the view's lazy measuring and its anchoring at
// the newest message, the swipe and tap gestures on a bubble, jumps to a message, voice notes
// over visible rows only, and the row's accessible reply action.

#include "zentaro/features/message_list.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/features/chat_day.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QWheelEvent>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <ctime>

using namespace zentaro;

namespace {

constexpr double kDay0 = 1772350000.0;

// A list from a short description: "a b.2 c/1" is a, then b with its second body, then c a day
// later. Each id has its own time, the same in every list.
QList<QJsonObject> described(const QString &text) {
    QList<QJsonObject> out;
    const QStringList tokens = text.split(u' ', Qt::SkipEmptyParts);
    for (int i = 0; i < tokens.size(); ++i) {
        QString token = tokens[i];
        int day = 0;
        if (const int slash = token.indexOf(u'/'); slash >= 0) {
            day = token.mid(slash + 1).toInt();
            token = token.left(slash);
        }
        QString body = QStringLiteral("first");
        if (const int dot = token.indexOf(u'.'); dot >= 0) {
            body = QStringLiteral("body ") + token.mid(dot + 1);
            token = token.left(dot);
        }
        out.append(QJsonObject{{"id", token}, {"sender_id", "u2"}, {"sender_name", "Omar"}, {"body", body},
                               {"created", kDay0 + day * 86400.0 + token.at(0).unicode()}});
    }
    return out;
}

// A conversation of mixed messages, oldest first.
QList<QJsonObject> conversation(int count, int voiceEvery = 0) {
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i) {
        QJsonObject m{{"id", QStringLiteral("m%1").arg(i)},
                      {"sender_id", i % 3 ? QStringLiteral("u2") : QStringLiteral("me")},
                      {"sender_name", QStringLiteral("Omar Haddad")},
                      {"created", kDay0 + i * 600.0},
                      {"body", i % 4 == 1 ? QStringLiteral("مراجعة الميزانية في يونيو، رسالة %1").arg(i)
                                          : QStringLiteral("Message %1 about the quarterly plan").arg(i)}};
        if (i % 9 == 0) m.insert("body", QStringLiteral("A longer message %1 that wraps over a few lines, as plans "
                                                        "and the notes about them tend to do in a busy week.")
                                             .arg(i));
        if (i % 7 == 0) m.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 2}, {"mine", 1}}});
        if (voiceEvery && i % voiceEvery == 0) {
            m.insert("attachment", QJsonObject{{"message_id", m.value("id")}, {"name", "voice.m4a"},
                                               {"mime", "audio/mp4"}, {"size", 4000}});
            m.insert("body", "");
        }
        out.append(m);
    }
    return out;
}

struct Screen {
    bool reply = true;
    bool options = true;
    bool preview = true;
    bool react = true;
};

// A view in a window of its own, as a chat screen sets it up.
struct Chat {
    explicit Chat(const QList<QJsonObject> &messages, QSize size = {480, 640}) {
        model.setMessages(messages);
        view.setInputFor([this](const QJsonObject &m) {
            BubbleInput in;
            in.mine = m.value("sender_id").toString() == u"me";
            in.onOptions = screen.options;
            in.onReply = screen.reply;
            in.onPreview = screen.preview;
            in.onReact = screen.react;
            if (m.contains("attachment"))
                in.voicePath = QStringLiteral("files/") + m.value("attachment").toObject().value("message_id").toString();
            return in;
        });
        view.setModel(&model);
        view.resize(size);
        view.show();
    }
    Screen screen;
    MessageListModel model;
    MessageListView view;
};

QPoint centre(const QRect &r) { return r.center(); }

} // namespace

class TestMessageList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }

    // Each reload keeps the rows that stay; the tester checks every step of the signals.
    void reloadsKeepRows_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("signals");
        QTest::addColumn<QString>("dayLabels");
        QTest::newRow("append") << "a b c" << "a b c d" << QStringList{"insert 3-3"} << "1000";
        QTest::newRow("append two, one a new day") << "a b" << "a b c d/1" << QStringList{"insert 2-3"} << "1001";
        QTest::newRow("delete in the middle") << "a b c d" << "a b d" << QStringList{"remove 2-2"} << "100";
        QTest::newRow("delete two runs") << "a b c d e" << "a c e" << QStringList{"remove 3-3", "remove 1-1"} << "100";
        QTest::newRow("edit") << "a b c" << "a b.2 c" << QStringList{"change 1-1"} << "100";
        QTest::newRow("append and edit") << "a b c" << "a b.2 c d/1" << QStringList{"insert 3-3", "change 1-1"} << "1001";
        QTest::newRow("append an id the list holds") << "a b c" << "a b c a" << QStringList{"reset"} << "1000";
        QTest::newRow("the same list again") << "a b c" << "a b c" << QStringList{} << "100";
        QTest::newRow("empty") << "a b c" << "" << QStringList{"remove 0-2"} << "";
        QTest::newRow("from empty") << "" << "a b" << QStringList{"insert 0-1"} << "10";
        // b was the first of its day and is not now.
        QTest::newRow("insert older, delete newer") << "b c" << "a b" << QStringList{"remove 1-1", "insert 0-0", "change 1-1"} << "10";
        // The first message of a day goes: the next one starts the day now.
        QTest::newRow("day label moves") << "a b/1 c/1" << "a c/1" << QStringList{"remove 1-1", "change 1-1"} << "11";
        QTest::newRow("order changed") << "a b c" << "c b a" << QStringList{"reset"} << "100";
        QTest::newRow("an id twice") << "a b" << "a b b" << QStringList{"reset"} << "100";
    }
    void reloadsKeepRows() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, signals);
        QFETCH(QString, dayLabels);
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMessages(described(before));
        QStringList seen;
        // A view that hears of a change finds every row by its id, and no gone one.
        QStringList inconsistent;
        auto check = [&](const QString &when) {
            QStringList present;
            for (int r = 0; r < model.rowCount(); ++r) {
                present << model.id(r);
                if (model.id(model.rowOf(model.id(r))) != model.id(r)) inconsistent << when;
            }
            for (const QJsonObject &m : described(before))
                if (!present.contains(m.value("id").toString()) && model.rowOf(m.value("id").toString()) >= 0)
                    inconsistent << when + u' ' + m.value("id").toString();
        };
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int a, int b) {
            seen << QStringLiteral("insert %1-%2").arg(a).arg(b);
            check(seen.last());
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex &, int a, int b) {
            seen << QStringLiteral("remove %1-%2").arg(a).arg(b);
            check(seen.last());
        });
        connect(&model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &a, const QModelIndex &b) {
            seen << QStringLiteral("change %1-%2").arg(a.row()).arg(b.row());
        });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { seen << QStringLiteral("reset"); });
        // A row that stays keeps its persistent index.
        const QList<QJsonObject> next = described(after);
        std::optional<QPersistentModelIndex> kept;
        QString keptId;
        for (int i = model.rowCount() - 1; i >= 0 && !signals.contains("reset"); --i)
            if (model.rowOf(model.id(i)) >= 0 &&
                std::any_of(next.begin(), next.end(), [&](const QJsonObject &m) { return m.value("id") == model.id(i); })) {
                kept = QPersistentModelIndex(model.index(i));
                keptId = model.id(i);
                break;
            }
        model.setMessages(next);
        QCOMPARE(seen, signals);
        QCOMPARE(inconsistent, QStringList());
        QCOMPARE(model.messages(), next);
        QString labels;
        for (int i = 0; i < model.rowCount(); ++i) {
            labels += model.index(i).data(MessageListModel::DayLabelRole).toBool() ? u'1' : u'0';
            QCOMPARE(model.id(model.rowOf(model.id(i))), model.id(i));
        }
        QCOMPARE(labels, dayLabels);
        if (kept) {
            QVERIFY(kept->isValid());
            QCOMPARE(kept->data(MessageListModel::IdRole).toString(), keptId);
        }
    }

    // The day labels follow the local clock across changes of its offset, in zones whose
    // offsets are not whole hours too.
    void dayLabelsInZones_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<double>("around");   // a change of offset, epoch seconds
        QTest::newRow("London, spring") << QByteArray("Europe/London") << 1774746000.0;
        QTest::newRow("London, autumn") << QByteArray("Europe/London") << 1792890000.0;
        QTest::newRow("Lord Howe, half an hour back") << QByteArray("Australia/Lord_Howe") << 1775314800.0;
        QTest::newRow("St John's") << QByteArray("America/St_Johns") << 1772947800.0;
        QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu") << 1772350000.0;
        QTest::newRow("Riyadh") << QByteArray("Asia/Riyadh") << 1772350000.0;
    }
    void dayLabelsInZones() {
        QFETCH(QByteArray, zone);
        QFETCH(double, around);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        ::tzset();
        // Every 7 minutes for three days, and a few seconds either side of the change.
        QList<QJsonObject> list;
        for (double t = around - 1.5 * 86400; t < around + 1.5 * 86400; t += 420)
            list.append(QJsonObject{{"id", QString::number(list.size())}, {"created", t}, {"body", "x"}});
        for (double t : {around - 1, around, around + 1})
            list.append(QJsonObject{{"id", QString::number(list.size())}, {"created", t}, {"body", "x"}});
        std::stable_sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value("created").toDouble() < b.value("created").toDouble();
        });
        MessageListModel model;
        model.setMessages(list);
        int labels = 0;
        for (int i = 0; i < list.size(); ++i) {
            const bool expected = newChatDay(i ? std::optional(list.at(i - 1)) : std::nullopt, list.at(i));
            QVERIFY2(model.dayLabel(i) == expected, qPrintable(QString::number(list.at(i).value("created").toDouble(), 'f', 0)));
            labels += expected;
        }
        QVERIFY(labels >= 3);
        if (before.isNull()) qunsetenv("TZ");
        else qputenv("TZ", before);
        ::tzset();
    }

    // 10,000 rows: only what is on screen is measured, and the newest message shows first.
    void anchoredAtNewestAndLazy() {
        Chat chat(conversation(10000));
        QVERIFY(QTest::qWaitForWindowExposed(&chat.view));
        chat.view.layoutNow();
        QVERIFY(chat.view.atBottom());
        QScrollBar *bar = chat.view.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        const auto [first, last] = chat.view.visibleRows();
        QCOMPARE(last, 9999);
        QVERIFY(first > 9950);
        QVERIFY2(chat.view.measuredRows() < 60, qPrintable(QString::number(chat.view.measuredRows())));
        // The newest bubble ends at the viewport's bottom edge.
        QCOMPARE(chat.view.rowRect(9999).bottom() + MessageListView::kRowGap, chat.view.viewport()->height() - 1);

        // A new message while at the bottom: the list stays there and shows it.
        QList<QJsonObject> more = chat.model.messages();
        more.append(conversation(10001).last());
        chat.model.setMessages(more);
        QVERIFY(chat.view.atBottom());
        QCOMPARE(chat.view.visibleRows().second, 10000);

        // Scrolled up, a reload with an edit above and a new message below keeps what is shown.
        bar->setValue(bar->value() - 3000);
        QVERIFY(!chat.view.atBottom());
        const int top = chat.view.visibleRows().first + 1;
        const QRect before = chat.view.rowRect(top);
        more[top - 5].insert("body", QStringLiteral("An edit that is much longer than before, so that its bubble "
                                                    "grows by a line or two at this width, or even three lines."));
        more.append(conversation(10002).last());
        chat.model.setMessages(more);
        chat.view.layoutNow();
        QCOMPARE(chat.view.rowRect(top), before);
        QVERIFY(!chat.view.atBottom());
        // Scrolling back down pins the list to the newest message again.
        bar->setValue(bar->maximum());
        QVERIFY(chat.view.atBottom());
    }

    // A new height (the composer grows) keeps the heights measured so far and the newest
    // message at the bottom; a new width measures again.
    void resizeKeepsHeights() {
        Chat chat(conversation(2000));
        QVERIFY(QTest::qWaitForWindowExposed(&chat.view));
        QScrollBar *bar = chat.view.verticalScrollBar();
        chat.view.layoutNow();
        bar->setValue(bar->value() - 2000);
        chat.view.scrollToBottom();
        const int measured = chat.view.measuredRows();
        const int onScreen = chat.view.visibleRows().second - chat.view.visibleRows().first + 1;
        QVERIFY2(measured > 2 * onScreen, qPrintable(QStringLiteral("%1 %2").arg(measured).arg(onScreen)));
        auto newestAtBottom = [&] {
            return chat.view.rowRect(1999).bottom() + MessageListView::kRowGap == chat.view.viewport()->height() - 1;
        };
        chat.view.resize(chat.view.width(), 420);
        chat.view.layoutNow();
        QCOMPARE(chat.view.measuredRows(), measured);
        QVERIFY(chat.view.atBottom());
        QVERIFY(newestAtBottom());
        chat.view.resize(360, 420);
        chat.view.layoutNow();
        const auto [first, last] = chat.view.visibleRows();
        QCOMPARE(chat.view.measuredRows(), last - first + 1);
        QVERIFY(newestAtBottom());
    }

    // A conversation shorter than the view sits at its bottom, by the composer.
    void shortConversationAtTheBottom() {
        Chat chat(described("a b"));
        QVERIFY(QTest::qWaitForWindowExposed(&chat.view));
        QCOMPARE(chat.view.rowRect(1).bottom() + MessageListView::kRowGap, chat.view.viewport()->height() - 1);
        QCOMPARE(chat.view.rowAt(chat.view.rowRect(0).center()), 0);
        QCOMPARE(chat.view.rowAt(QPoint(10, 10)), -1);
    }

    // Drags driven by the mouse: the sum of the movement decides, the shown offset is clamped.
    void swipe_data() {
        QTest::addColumn<QList<int>>("path");      // x positions relative to the press
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("reply");           // the screen offers a reply
        QTest::addColumn<double>("shown");         // the offset drawn at the last position
        QTest::addColumn<int>("replies");
        QTest::newRow("55 px") << QList<int>{20, 55} << false << true << 55.0 << 0;
        QTest::newRow("56 px") << QList<int>{20, 56} << false << true << 56.0 << 1;
        QTest::newRow("100 px shows 72 and fires") << QList<int>{50, 100} << false << true << 72.0 << 1;
        QTest::newRow("80 px then back to 40") << QList<int>{80, 40} << false << true << 40.0 << 0;
        QTest::newRow("30 px left then 90 px right") << QList<int>{-30, 60} << false << true << 60.0 << 1;
        QTest::newRow("a left drag") << QList<int>{-40, -120} << false << true << 0.0 << 0;
        QTest::newRow("a cancelled drag") << QList<int>{50, 120} << true << true << 72.0 << 0;
        QTest::newRow("no reply offered") << QList<int>{50, 120} << false << false << 0.0 << 0;
    }
    void swipe() {
        QFETCH(QList<int>, path);
        QFETCH(bool, cancel);
        QFETCH(bool, reply);
        QFETCH(double, shown);
        QFETCH(int, replies);
        Chat chat(described("a b c"));
        chat.screen.reply = reply;
        QVERIFY(QTest::qWaitForWindowExposed(&chat.view));
        QSignalSpy replied(&chat.view, &MessageListView::replyRequested);
        QSignalSpy options(&chat.view, &MessageListView::optionsRequested);
        QWidget *vp = chat.view.viewport();
        const QPoint start = centre(chat.view.bubbleRect(1));
        QTest::mousePress(vp, Qt::LeftButton, {}, start);
        for (int x : path) QTest::mouseMove(vp, start + QPoint(x, 2));
        MessageGestures *g = chat.view.gestures(1);
        QCOMPARE(g->animatedOffset(), shown);
        if (cancel) QTest::keyClick(&chat.view, Qt::Key_Escape);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, start + QPoint(path.last(), 2));
        QCOMPARE(replied.count(), replies);
        QCOMPARE(g->hapticClicks(), replies);
        if (replies) QCOMPARE(replied.first().first().toJsonObject().value("id").toString(), QStringLiteral("b"));
        QCOMPARE(options.count(), 0);
        QCOMPARE(g->offset(), 0.0);
        QVERIFY(!g->dragging());
        // The bubble glides back.
        QTRY_COMPARE_WITH_TIMEOUT(g->animatedOffset(), 0.0, 1000);
    }

    // The reply icon fades in over the first 56 px and stays whole to 72.
    void replyIconOpacity_data() {
        QTest::addColumn<double>("drag");
        QTest::addColumn<double>("opacity");
        QTest::newRow("28 px") << 28.0 << 0.5;
        QTest::newRow("56 px") << 56.0 << 1.0;
        QTest::newRow("60 px") << 60.0 << 1.0;
        QTest::newRow("90 px") << 90.0 << 1.0;
        QTest::newRow("left") << -20.0 << 0.0;
    }
    void replyIconOpacity() {
        QFETCH(double, drag);
        QFETCH(double, opacity);
        int replies = 0;
        MessageGestures g({}, [&] { ++replies; }, true, false);
        g.dragStart();
        g.dragUpdate(drag);
        QCOMPARE(g.iconOpacity(), opacity);
        QCOMPARE(g.animatedOffset(), std::clamp(drag, 0.0, 72.0));
        g.dragCancel();
        QCOMPARE(replies, 0);
    }

    // A reply that goes away mid-swipe ends it, and the release does not reply.
    void replyWithdrawnMidSwipe() {
        Chat chat(described("a b c"));
        QVERIFY(QTest::qWaitForWindowExposed(&chat.view));
        QSignalSpy replied(&chat.view, &MessageListView::replyRequested);
        QWidget *vp = chat.view.viewport();
        const QPoint start = centre(chat.view.bubbleRect(2));
        QTest::mousePress(vp, Qt::LeftButton, {}, start);
        QTest::mouseMove(vp, start + QPoint(30, 0));
        QTest::mouseMove(vp, start + QPoint(70, 0));
        MessageGestures *g = chat.view.gestures(2);
        QVERIFY(g->dragging());
        QCOMPARE(g->replyActionName(), QStringLiteral("Reply to message"));
        chat.screen.reply = false;
        QList<QJsonObject> edited = chat.model.messages();
        edited[2].insert("body", "edited while dragging");
        chat.model.setMessages(edited);
        QCOMPARE(g->offset(), 0.0);
        QVERIFY(!g->dragging());
        QTest::mouseMove(vp, start + QPoint(100, 0));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, start + QPoint(100, 0));
        QCOMPARE(replied.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(g->animatedOffset(), 0.0, 1000);
    }

    // Taps and long presses open the options after taking the focus away; the controls inside
    // a bubble take their own taps.
    void taps() {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *composer = new QLineEdit(&window);
        Chat chat(described("a b c"));
        QList<QJsonObject> list = chat.model.messages();
        list[0].insert("attachment", QJsonObject{{"message_id", "a"}, {"name", "Plan.pdf"}, {"mime", "application/pdf"},
                                                 {"size", 1200}});
        list[1].insert("reactions", QJsonArray{QJsonObject{{"emoji", "🎉"}, {"count", 2}}});
        list[2].insert("deleted", true);
        chat.model.setMessages(list);
        layout->addWidget(&chat.view);
        layout->addWidget(composer);
        window.resize(480, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        composer->setFocus();
        QTRY_VERIFY(composer->hasFocus());
        QSignalSpy options(&chat.view, &MessageListView::optionsRequested);
        QSignalSpy previews(&chat.view, &MessageListView::previewRequested);
        QSignalSpy reacts(&chat.view, &MessageListView::reactRequested);
        QWidget *vp = chat.view.viewport();

        // A tap on the text of b opens its options and clears the composer's focus.
        const QRect b = chat.view.bubbleRect(1);
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(b.center().x(), b.top() + 12));
        QCOMPARE(options.count(), 1);
        QCOMPARE(options.last().first().toJsonObject().value("id").toString(), QStringLiteral("b"));
        QVERIFY(!composer->hasFocus());

        // The reaction chip reacts and opens nothing.
        const QRect chip = chat.view.bubbleRect(1);
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(chip.left() + 16, chip.bottom() - 6));
        QCOMPARE(reacts.count(), 1);
        QCOMPARE(reacts.last().at(1).toString(), QStringLiteral("🎉"));
        QCOMPARE(options.count(), 1);

        // The file card previews.
        const QRect a = chat.view.bubbleRect(0);
        QTest::mouseClick(vp, Qt::LeftButton, {}, a.center());
        QCOMPARE(previews.count(), 1);
        QCOMPARE(previews.last().first().toJsonObject().value("name").toString(), QStringLiteral("Plan.pdf"));
        QCOMPARE(options.count(), 1);

        // A deleted message offers nothing.
        QTest::mouseClick(vp, Qt::LeftButton, {}, chat.view.bubbleRect(2).center());
        QCOMPARE(options.count(), 1);

        // A long press opens the options once; its release is no tap.
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(b.center().x(), b.top() + 12));
        QTRY_COMPARE_WITH_TIMEOUT(options.count(), 2, 2000);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(b.center().x(), b.top() + 12));
        QCOMPARE(options.count(), 2);

        // Without options, taps and long presses do nothing.
        chat.screen.options = false;
        chat.model.setMessages(list);
        chat.view.setInputFor([&](const QJsonObject &) {
            BubbleInput in;
            in.onReply = true;
            return in;
        });
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(b.center().x(), b.top() + 12));
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(b.center().x(), b.top() + 12));
        QTest::qWait(700);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(b.center().x(), b.top() + 12));
        QCOMPARE(options.count(), 2);
        layout->removeWidget(&chat.view);
        chat.view.setParent(nullptr);
    }

    // Jumps by id, from the newest end of 10,000 rows.
    void jumps() {
        Chat chat(conversation(10000));
        QVERIFY(QTest::qWaitForWindowExposed(&chat.view));
        QSignalSpy finished(&chat.view, &MessageListView::jumpFinished);
        QVERIFY(!chat.view.jumpToMessage(QStringLiteral("nowhere"), 250));
        QVERIFY(!chat.view.highlightedId());
        QVERIFY(!chat.view.scrolling());

        // The oldest: the list cannot scroll above its start, so it lands at the top, in view.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(chat.view.jumpToMessage(QStringLiteral("m0"), MessageListView::kDirectJumpMs));
        QVERIFY(chat.view.scrolling());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 3000);
        QVERIFY(clock.elapsed() >= 240);
        QCOMPARE(chat.view.highlightedId(), std::optional<QString>(QStringLiteral("m0")));
        QCOMPARE(chat.view.verticalScrollBar()->value(), 0);
        QCOMPARE(chat.view.visibleRows().first, 0);
        QVERIFY2(chat.view.measuredRows() < 2000, qPrintable(QString::number(chat.view.measuredRows())));

        // One in the middle lands centred; a new jump moves the highlight.
        QVERIFY(chat.view.jumpToMessage(QStringLiteral("m5000"), MessageListView::kGroupJumpMs));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 3000);
        QCOMPARE(chat.view.highlightedId(), std::optional<QString>(QStringLiteral("m5000")));
        const QRect r = chat.view.rowRect(5000);
        QVERIFY2(std::abs(r.center().y() - chat.view.viewport()->height() / 2) <= 4,
                 qPrintable(QStringLiteral("%1 vs %2").arg(r.center().y()).arg(chat.view.viewport()->height() / 2)));
        // The highlight goes after 3 s; a jump 2 s in starts the 3 s again.
        QTest::qWait(2000);
        QVERIFY(chat.view.jumpToMessage(QStringLiteral("m5001"), 50));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 2000);
        QTest::qWait(1500);
        QCOMPARE(chat.view.highlightedId(), std::optional<QString>(QStringLiteral("m5001")));
        QTRY_VERIFY_WITH_TIMEOUT(!chat.view.highlightedId(), 3000);

        // The wheel takes over from a running jump, which ends there with its highlight.
        QVERIFY(chat.view.jumpToMessage(QStringLiteral("m10"), 5000));
        QTest::qWait(100);
        QVERIFY(chat.view.scrolling());
        QWheelEvent wheel(QPointF(100, 100), chat.view.viewport()->mapToGlobal(QPointF(100, 100)), {}, {0, 120},
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chat.view.viewport(), &wheel);
        QVERIFY(!chat.view.scrolling());
        QCOMPARE(finished.count(), 4);
        QCOMPARE(chat.view.highlightedId(), std::optional<QString>(QStringLiteral("m10")));
        // So do the keys.
        QVERIFY(chat.view.jumpToMessage(QStringLiteral("m20"), 5000));
        QTest::qWait(100);
        QVERIFY(chat.view.scrolling());
        QTest::keyClick(&chat.view, Qt::Key_PageUp);
        QVERIFY(!chat.view.scrolling());
        QCOMPARE(finished.count(), 5);
        QCOMPARE(chat.view.highlightedId(), std::optional<QString>(QStringLiteral("m20")));
    }

    // Voice notes are widgets only over the rows on screen.
    void voiceNotesOnVisibleRows() {
        Chat chat(conversation(400, 3));
        QStringList made;
        chat.view.setVoiceNoteFactory([&](const QString &path, const QColor &, QWidget *parent) {
            made << path;
            return new QWidget(parent);
        });
        QVERIFY(QTest::qWaitForWindowExposed(&chat.view));
        chat.view.layoutNow();
        const auto [first, last] = chat.view.visibleRows();
        int expected = 0;
        for (int r = first; r <= last; ++r) expected += r % 3 == 0;
        QVERIFY(expected > 0);
        QCOMPARE(chat.view.voiceNotes().count(), expected);
        QWidget *note = chat.view.voiceNotes().widgetFor(QStringLiteral("files/m399"));
        QVERIFY(note);
        QCOMPARE(note->parentWidget(), chat.view.viewport());
        QVERIFY(chat.view.rowRect(399).contains(note->geometry()));
        // Scrolled away, the note goes.
        QPointer<QWidget> gone(note);
        chat.view.verticalScrollBar()->setValue(0);
        QTRY_VERIFY(!gone);
        QVERIFY(chat.view.voiceNotes().widgetFor(QStringLiteral("files/m0")));
    }

    // The reply is offered to assistive technology as an action of the row.
    void accessibleReply_data() {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("English") << false << true << QStringList{"Reply to message"};
        QTest::newRow("Arabic") << true << true << QStringList{"رد على الرسالة"};
        QTest::newRow("no reply") << false << false << QStringList{};
    }
    void accessibleReply() {
        QFETCH(bool, arabic);
        QFETCH(bool, reply);
        QFETCH(QStringList, actions);
        QList<QJsonObject> list = described("a b");
        list[1].insert("body", "<b>not bold</b>");
        Chat chat(list);
        chat.screen.reply = reply;
        chat.view.setArabic(arabic);
        QSignalSpy replied(&chat.view, &MessageListView::replyRequested);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&chat.view);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->childCount(), 2);
        QAccessibleInterface *row = iface->child(1);
        QVERIFY(row && row->isValid());
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("<b>not bold</b>"));
        QCOMPARE(iface->indexOfChild(row), 1);
        QCOMPARE(row->parent(), iface);
        QAccessibleActionInterface *action = row->actionInterface();
        QVERIFY(action);
        QCOMPARE(action->actionNames(), actions);
        for (const QString &name : actions) action->doAction(name);
        QCOMPARE(replied.count(), actions.size());
        // The row's interface goes with its message.
        const QAccessible::Id rowId = QAccessible::uniqueId(row);
        chat.model.setMessages(described("a"));
        QCOMPARE(iface->childCount(), 1);
        QVERIFY(!QAccessible::accessibleInterface(rowId));
    }

    void screenshots() {
        const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        for (int variant = 0; variant < 4; ++variant) {
            const bool arabic = variant & 1, dark = variant & 2;
            AppTheme::install(dark);
            QList<QJsonObject> list = conversation(40);
            list[37].insert("reply", QJsonObject{{"sender_name", "Omar Haddad"}, {"body", "Message 36"}});
            Chat chat(list, {520, 640});
            chat.view.setArabic(arabic);
            QVERIFY(QTest::qWaitForWindowExposed(&chat.view));
            // The last but one bubble half pulled, the one before highlighted.
            const QPoint start = centre(chat.view.bubbleRect(38));
            QTest::mousePress(chat.view.viewport(), Qt::LeftButton, {}, start);
            QTest::mouseMove(chat.view.viewport(), start + QPoint(20, 0));
            QTest::mouseMove(chat.view.viewport(), start + QPoint(44, 0));
            QSignalSpy finished(&chat.view, &MessageListView::jumpFinished);
            chat.view.jumpToMessage(QStringLiteral("m36"), 1);
            QTRY_COMPARE(finished.count(), 1);
            const QImage shot = chat.view.grab().toImage();
            QVERIFY(shot.save(dir + QStringLiteral("/message_list_%1%2.png").arg(arabic ? "ar" : "en", dark ? "_dark" : "")));
            QTest::keyClick(&chat.view, Qt::Key_Escape);
            QTest::mouseRelease(chat.view.viewport(), Qt::LeftButton, {}, start + QPoint(44, 0));
        }
        AppTheme::install(false);
    }
};

QTEST_MAIN(TestMessageList)
#include "tst_message_list.moc"
