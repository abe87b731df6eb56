/*
 * Checks selection in a SegmentedControl of three segments: by default, by click, from code and
 * with the arrow keys. Only a change made by the user emits selectionChanged, which a spy counts.
 * Segment indices follow reading order, so in a right-to-left layout index 0 sits at the
 * right-hand end, and the arrow keys and rounded ends follow what is on screen.
 */
#include "platform/widgets/segmented_control.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using platform::SegmentedControl;

namespace {

// Each segment takes a label, a value and an object name, at indices 0 to 2. The control is given
// a size and shown so that clicks and positions mean something.
void fill(SegmentedControl &control) {
    control.addSegment(QStringLiteral("Light"), QStringLiteral("light"), QStringLiteral("segment-light"));
    control.addSegment(QStringLiteral("Dark"), QStringLiteral("dark"), QStringLiteral("segment-dark"));
    control.addSegment(QStringLiteral("System"), QStringLiteral("system"), QStringLiteral("segment-system"));
    control.resize(300, 40);
    control.show();
}

} // namespace

class TestSegmentedControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstSegmentStartsSelected() {
        SegmentedControl control;
        fill(control);
        // Nothing was selected by hand: adding the first segment is enough to select it.
        QCOMPARE(control.selectedIndex(), 0);
        QCOMPARE(control.selectedValue().toString(), QStringLiteral("light"));
        QVERIFY(control.segment(0)->isChecked());
    }

    void clickSelectsAndTells() {
        SegmentedControl control;
        fill(control);
        QSignalSpy changed(&control, &SegmentedControl::selectionChanged);
        QTest::mouseClick(control.findChild<QToolButton *>(QStringLiteral("segment-dark")), Qt::LeftButton);
        QCOMPARE(control.selectedIndex(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 1);
        // The selected segment clicked again changes nothing and stays selected.
        QTest::mouseClick(control.segment(1), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QVERIFY(control.segment(1)->isChecked());
        QVERIFY(!control.segment(0)->isChecked());
    }

    void settingFromCodeIsSilent() {
        SegmentedControl control;
        fill(control);
        QSignalSpy changed(&control, &SegmentedControl::selectionChanged);
        control.setSelectedValue(QStringLiteral("system"));
        QCOMPARE(control.selectedIndex(), 2);
        // Valid indices are 0 to 2. An index of 7 is ignored, and the selection stays at 2 instead
        // of being cleared or moved.
        control.setSelectedIndex(7);
        QCOMPARE(control.selectedIndex(), 2);
        QCOMPARE(changed.count(), 0);
    }

    void arrowsFollowReadingOrder_data() {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        // Each row starts from index 1, so "next" has to end at 2 and "previous" at 0.
        QTest::newRow("left to right: Right is next") << false << int(Qt::Key_Right) << 2;
        QTest::newRow("left to right: Left is previous") << false << int(Qt::Key_Left) << 0;
        QTest::newRow("right to left: Left is next") << true << int(Qt::Key_Left) << 2;
        QTest::newRow("right to left: Right is previous") << true << int(Qt::Key_Right) << 0;
    }

    void arrowsFollowReadingOrder() {
        QFETCH(bool, rtl);
        QFETCH(int, key);
        QFETCH(int, expected);
        SegmentedControl control;
        control.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        fill(control);
        // The middle segment has a neighbour on both sides, so either key can move. The spy is
        // created after this call and so counts only the key press.
        control.setSelectedIndex(1);
        QSignalSpy changed(&control, &SegmentedControl::selectionChanged);
        QTest::keyClick(control.segment(1), Qt::Key(key));
        QCOMPARE(control.selectedIndex(), expected);
        QCOMPARE(changed.count(), 1);
    }

    void rightToLeftMirrorsTheRow() {
        SegmentedControl control;
        control.setLayoutDirection(Qt::RightToLeft);
        fill(control);
        // With the row mirrored, the first segment lies furthest to the right and has the larger
        // x.
        QVERIFY(control.segment(0)->x() > control.segment(2)->x());
        // The rounded ends follow what is on screen.
        QVERIFY(control.segment(0)->property("segment-right").toBool());
        QVERIFY(control.segment(2)->property("segment-left").toBool());
        // Turning the direction round on a filled control must update the ends at once, and the
        // old mark has to be taken off as well.
        control.setLayoutDirection(Qt::LeftToRight);
        QVERIFY(control.segment(0)->property("segment-left").toBool());
        QVERIFY(!control.segment(0)->property("segment-right").toBool());
    }
};

QTEST_MAIN(TestSegmentedControl)
#include "tst_segmented_control.moc"
