/*
 * Drives the badge through its public surface and checks what a user would see. The text decides
 * the rest: setting it shows or hides the widget and changes the size hint, which a test then
 * applies by hand because no layout does it. Where looks matter, the badge is grabbed into an
 * image and compared pixel by pixel. The tests share no state, as each builds its own badge.
 */
#include "platform/widgets/count_badge.h"

#include <QImage>
#include <QTest>

using platform::CountBadge;

class TestCountBadge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyTextHidesTheBadge() {
        QWidget parent;
        auto *badge = new CountBadge(&parent);
        parent.show();
        // isVisible() also needs a shown ancestor, so the parent is shown first; otherwise this
        // check would pass for the wrong reason.
        QVERIFY(!badge->isVisible());
        badge->setText(QStringLiteral("3"));
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->accessibleName(), QStringLiteral("3"));
        badge->setText(QString());
        QVERIFY(!badge->isVisible());
    }

    void pillGrowsWithItsText() {
        CountBadge badge;
        badge.setText(QStringLiteral("7"));
        const QSize one = badge.sizeHint();
        // A single digit is a circle.
        QCOMPARE(one.width(), one.height());
        badge.setText(QStringLiteral("99+"));
        QVERIFY(badge.sizeHint().width() > one.width());
        QCOMPARE(badge.sizeHint().height(), one.height());
    }

    void countReadsTheSameRightToLeft() {
        // "99+" must not turn into "+99" on an Arabic screen.
        auto render = [](Qt::LayoutDirection direction) {
            QWidget parent;
            parent.setLayoutDirection(direction);
            auto *badge = new CountBadge(&parent);
            badge->setText(QStringLiteral("99+"));
            badge->resize(badge->sizeHint());
            parent.show();
            return badge->grab().toImage();
        };
        QCOMPARE(render(Qt::RightToLeft), render(Qt::LeftToRight));
    }

    void styleSheetSetsItsColours() {
        QWidget parent;
        // A style sheet spells the namespace separator as two dashes, and qproperty values are
        // written when the widget is polished, hence ensurePolished() before the getters are read.
        parent.setStyleSheet(
            QStringLiteral("platform--CountBadge { qproperty-background: #123456; qproperty-foreground: #fedcba; }"));
        auto *badge = new CountBadge(&parent);
        badge->setText(QStringLiteral("5"));
        parent.show();
        badge->ensurePolished();
        QCOMPARE(badge->background(), QColor(0x12, 0x34, 0x56));
        QCOMPARE(badge->foreground(), QColor(0xfe, 0xdc, 0xba));
        badge->resize(badge->sizeHint());
        const QImage image = badge->grab().toImage();
        // The edge of the pill, clear of the digit.
        QCOMPARE(image.pixelColor(image.width() / 2, 2).rgb(), QColor(0x12, 0x34, 0x56).rgb());
    }
};

QTEST_MAIN(TestCountBadge)
#include "tst_count_badge.moc"
