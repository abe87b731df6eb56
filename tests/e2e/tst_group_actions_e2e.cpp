// End to end: the real korvane program under the test session's X display against the stand-in
// service. Sara opens the group she owns from the Groups page, looks at its information sheet,
// pins a message from its options and removes the pin again, and answers "Cancel" to the
// options menu's "Close discussion for everyone".
#include "support/program_session.h"
#include "support/service_fixture.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// The middle of the dark pixels in a region: a glyph on the light page, found wherever the
// lines above it have put it.
QPoint darkCentre(const QImage &image, const QRect &region) {
    qint64 sx = 0, sy = 0, n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 120) sx += x, sy += y, ++n;
    return n ? QPoint(int(sx / n), int(sy / n)) : QPoint();
}

} // namespace

class GroupActionsEndToEnd : public ProgramTest {
    Q_OBJECT

    // Where things are on a 1280 x 800 window, measured on the shots of each language.
    struct Places {
        QPoint firstGroup, title, plan, pinEntry, unpin, options, cancel;
    };
    const Places &places() const {
        static const Places english{{400, 330}, {220, 100}, {200, 616}, {447, 762}, {920, 217}, {889, 97}, {657, 402}};
        static const Places arabicPlaces{{656, 364}, {836, 100}, {250, 616}, {386, 762}, {135, 241}, {166, 97}, {560, 418}};
        return arabic ? arabicPlaces : english;
    }
    void click(const QPoint &p) { session->click(p.x(), p.y()); }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        const QString why = startRow(QStringLiteral("group-actions-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanup() {
        endRun();
        service.reset();
    }

    void ownersGroup_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void ownersGroup() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("sara"), &why), qPrintable(why));
        const QImage start = shoot(QStringLiteral("signed-in"));
        QVERIFY(!start.isNull());
        const int w = start.width();
        // The Groups page from the side dock.
        session->click(w - kSideDock + 80, 332);
        session->settle(1000);
        QVERIFY(!shoot(QStringLiteral("groups")).isNull());
        // Launch planning, the first row.
        click(places().firstGroup);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("groups/g-launch")) > 0, 10000);
        session->settle(1200);
        QVERIFY(!shoot(QStringLiteral("group")).isNull());
        click(places().title);
        session->settle(1000);
        QVERIFY(!shoot(QStringLiteral("sheet")).isNull());
        session->key(QStringLiteral("Escape"));
        session->settle(600);
        QVERIFY(!shoot(QStringLiteral("sheet-closed")).isNull());
        // Omar's plan: its options, and "Pin for group".
        click(places().plan);
        session->settle(1000);
        QVERIFY(!shoot(QStringLiteral("options")).isNull());
        click(places().pinEntry);
        const QString pin = QStringLiteral("groups/g-launch/pin");
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", pin), 1, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), pin).last().body, QByteArray(R"({"message_id":"m-launch-plan"})"));
        session->settle(1000);
        const QImage pinned = shoot(QStringLiteral("pinned"));
        QVERIFY(!pinned.isNull());
        // The pinned line's unpin: its cross in the pinned line's end column. The information
        // lines above it do not always take the same height, so it is looked for.
        const QPoint unpin = darkCentre(pinned, QRect(places().unpin.x() - 20, places().unpin.y() - 60, 40, 120));
        QVERIFY2(!unpin.isNull(), "no unpin cross at the pinned line's end");
        click(unpin);
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", pin), 2, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), pin).last().body, QByteArray(R"({"message_id":null})"));
        session->settle(1000);
        QVERIFY(!shoot(QStringLiteral("unpinned")).isNull());
        // "Close discussion for everyone", the menu's fourth item, asks first; dismissed, nothing is sent.
        click(places().options);
        session->settle(800);
        QVERIFY(!shootScreen(QStringLiteral("menu")).isNull());
        for (int i = 0; i < 4; ++i) session->key(QStringLiteral("Down"));
        session->key(QStringLiteral("Return"));
        session->settle(1000);
        QVERIFY(session->hasWindow(arabic ? QStringLiteral("إغلاق القروب الآن") : QStringLiteral("Close discussion now\\?")));
        QVERIFY(!shootScreen(QStringLiteral("close-confirm")).isNull());
        // Its "Cancel", over the middle of the page.
        click(places().cancel);
        session->settle(800);
        QVERIFY(!shootScreen(QStringLiteral("cancelled")).isNull());
        QCOMPARE(count("POST", QStringLiteral("groups/g-launch/action")), 0);
        QVERIFY(session->running());
    }
};

QTEST_MAIN(GroupActionsEndToEnd)
#include "tst_group_actions_e2e.moc"
