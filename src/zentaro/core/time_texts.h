#pragma once

// Times and dates as the screens write them, in the screen's language.

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace zentaro {

// Whether the platform writes times of day with a 12-hour clock (its short time format has an
// AM/PM marker).
bool uses12HourClock();

// The hour and minute of a local time: "3:07 PM" / "3:07 م" on a 12-hour platform, "15:07"
// on a 24-hour one.
QString timeOfDay(const QDateTime &time, bool arabic, std::optional<bool> twelveHour = std::nullopt);

// A date with the month's short name: "Dec 26, 2026" / "26 ديسمبر 2026".
QString mediumDate(const QDate &date, bool arabic);

// Seconds since the Unix epoch from the service as a local time; values beyond what a date
// can hold clamp to its ends, so no outside number overflows.
QDateTime fromEpochSeconds(double seconds);

// The one text of a service time: epoch seconds (a number, fractional allowed) as
// "day/month/year HH:mm" in the given zone, day and month unpadded, seconds dropped. Anything
// that is not a number (null, missing) gives "".
QString stamp(const QJsonValue &seconds, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace zentaro
