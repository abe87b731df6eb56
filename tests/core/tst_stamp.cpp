// The date-and-time text of service times: day and month unpadded, hour and minute always two
// digits, seconds dropped, milliseconds rounded half away from zero, in the zone it is given.
#include "zentaro/core/time_texts.h"

#include <QJsonValue>
#include <QTimeZone>
#include <QtTest>

using namespace zentaro;

// Feeds stamp() JSON values and a zone from a table and compares the whole text. A separate test
// leaves the zone out and compares with Qt's own local time, so it holds in whatever zone the
// machine is set to.
Q_DECLARE_METATYPE(QJsonValue)

class TestStamp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void systemZoneIsTheDefault();
};

void TestStamp::texts_data() {
    QTest::addColumn<QJsonValue>("seconds");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("expected");

    const QByteArray utc("UTC");
    const qint64 jan2 = QDateTime(QDate(2026, 1, 2), QTime(9, 5), QTimeZone::utc()).toSecsSinceEpoch();
    QTest::newRow("null is empty") << QJsonValue(QJsonValue::Null) << utc << QString();
    QTest::newRow("missing is empty") << QJsonValue(QJsonValue::Undefined) << utc << QString();
    // Digits inside a string are not converted; the result is empty, as for null.
    QTest::newRow("text is not a time") << QJsonValue(QStringLiteral("1798300800")) << utc << QString();
    QTest::newRow("epoch, midnight as 00") << QJsonValue(0) << utc << QStringLiteral("1/1/1970 00:00");
    QTest::newRow("2 January unpadded, hour 09") << QJsonValue(double(jan2)) << utc << QStringLiteral("2/1/2026 09:05");
    // The subtraction goes back to midnight and the sum adds 1 h 13 min 59 s; rounding would give
    // 01:14.
    QTest::newRow("seconds dropped, not rounded") << QJsonValue(double(jan2 - 5 * 60 - 9 * 3600 + 3600 + 13 * 60 + 59))
                                                  << utc << QStringLiteral("2/1/2026 01:13");
    // 59.9995 s is 59999.5 ms, which becomes 60000 ms, a full minute.
    QTest::newRow("half a millisecond rounds up into the next minute") << QJsonValue(59.9995) << utc
                                                                       << QStringLiteral("1/1/1970 00:01");
    // -0.5 ms becomes -1 ms, just before the epoch. Rounding to zero would give 1/1/1970 00:00.
    QTest::newRow("negative half rounds away from zero") << QJsonValue(-0.0005) << utc
                                                         << QStringLiteral("31/12/1969 23:59");
    QTest::newRow("before the epoch") << QJsonValue(-86400.0 * 365) << utc << QStringLiteral("1/1/1969 00:00");
    // Riyadh is three hours ahead of UTC, so 09:05 becomes 12:05.
    QTest::newRow("in the given zone") << QJsonValue(double(jan2)) << QByteArray("Asia/Riyadh")
                                       << QStringLiteral("2/1/2026 12:05");
    // 09:05 plus 15 hours is 00:05 UTC on the 3rd, and the zone adds three hours.
    QTest::newRow("across midnight in the zone") << QJsonValue(double(jan2 + 15 * 3600)) << QByteArray("Asia/Riyadh")
                                                 << QStringLiteral("3/1/2026 03:05");
    // The value is far outside a 64-bit integer, so it has to be limited before it is converted.
    QTest::newRow("beyond any date clamps, no overflow") << QJsonValue(1e300) << utc << QStringLiteral("31/12/9999 23:59");
}

void TestStamp::texts() {
    QFETCH(QJsonValue, seconds);
    QFETCH(QByteArray, zone);
    QFETCH(QString, expected);
    const QTimeZone tz(zone);
    // An unknown zone name gives an invalid zone; stopping here tells missing zone data from a
    // wrong text.
    QVERIFY(tz.isValid());
    QCOMPARE(stamp(seconds, tz), expected);
}

void TestStamp::systemZoneIsTheDefault() {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(1798300800).toLocalTime();
    QCOMPARE(stamp(QJsonValue(1798300800)),
             QStringLiteral("%1/%2/%3 %4").arg(local.date().day()).arg(local.date().month()).arg(local.date().year())
                 .arg(local.time().toString(QStringLiteral("HH:mm"))));
}

QTEST_GUILESS_MAIN(TestStamp)
#include "tst_stamp.moc"
