#include "zentaro/core/time_texts.h"

#include "zentaro/core/json_access.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zentaro {

namespace {

QLocale screenLocale(bool arabic) { return QLocale(arabic ? QLocale::Arabic : QLocale::English); }

// The years 1 to 9999: what every date format writes.
constexpr qint64 kFirstMs = -62135596800000;
constexpr qint64 kLastMs = 253402300799000;

} // namespace

bool uses12HourClock() {
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    return format.contains(u'a', Qt::CaseInsensitive);
}

QString timeOfDay(const QDateTime &time, bool arabic, std::optional<bool> twelveHour) {
    const bool twelve = twelveHour.value_or(uses12HourClock());
    return screenLocale(arabic).toString(time.time(), twelve ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm"));
}

QString mediumDate(const QDate &date, bool arabic) {
    // Qt has no medium format of its own: the month's short name, per language.
    return screenLocale(arabic).toString(date, arabic ? QStringLiteral("d MMM yyyy") : QStringLiteral("MMM d, yyyy"));
}

QDateTime fromEpochSeconds(double seconds) {
    const qint64 ms = std::clamp(json::saturate<qint64>(std::round(seconds * 1000.0)), kFirstMs, kLastMs);
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

QString stamp(const QJsonValue &seconds, const QTimeZone &zone) {
    if (!seconds.isDouble()) return {};
    const double ms = seconds.toDouble() * 1000.0;
    if (std::isnan(ms)) return {};
    // Clamped before rounding: llround of a value beyond its range is unspecified.
    const qint64 whole = std::llround(std::clamp(ms, double(kFirstMs), double(kLastMs)));
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(whole, zone);
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(d.day())
        .arg(d.month())
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace zentaro
