#pragma once

// Strict readers of the service's records. Records stay QJsonObject; every screen reads them
// through these so that a missing key or a value of the wrong type can never crash.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace zentaro::json {

// A key written as a literal: json::text(o, "name").
struct Key {
    constexpr Key(const char *literal) : view(literal) {}
    QLatin1StringView view;
};

// The text under key, or the fallback when the value is missing or not text.
inline QString text(const QJsonObject &o, Key key, const QString &fallback = {}) {
    const QJsonValue v = o.value(key.view);
    return v.isString() ? v.toString() : fallback;
}

// True when the value is text (possibly empty).
inline bool hasText(const QJsonObject &o, Key key) { return o.value(key.view).isString(); }

// Saturating conversion of a JSON number to a whole number: truncates toward zero, clamps to the
// range of T, NaN gives 0.
template <typename T = qint64>
T saturate(double d) {
    if (std::isnan(d)) return 0;
    const double t = std::trunc(d);
    if (t <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (t >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(t);
}

// The whole number under key: numbers truncate and saturate; anything else (missing, null,
// text, booleans) is the fallback.
template <typename T = qint64>
T whole(const QJsonObject &o, Key key, T fallback = 0) {
    const QJsonValue v = o.value(key.view);
    return v.isDouble() ? saturate<T>(v.toDouble()) : fallback;
}

// True only when the value is exactly JSON true.
inline bool isTrue(const QJsonObject &o, Key key) {
    const QJsonValue v = o.value(key.view);
    return v.isBool() && v.toBool();
}

// True only when the value is exactly JSON false (a missing key is not false).
inline bool isFalse(const QJsonObject &o, Key key) {
    const QJsonValue v = o.value(key.view);
    return v.isBool() && !v.toBool();
}

// True only when the value is a JSON number equal to n (JSON true is not the number 1).
inline bool isNumber(const QJsonObject &o, Key key, double n) {
    const QJsonValue v = o.value(key.view);
    return v.isDouble() && v.toDouble() == n;
}

// The text under key, or none when the value is missing, null or not text.
inline std::optional<QString> optionalText(const QJsonObject &o, Key key) {
    const QJsonValue v = o.value(key.view);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

inline QJsonObject object(const QJsonObject &o, Key key) {
    const QJsonValue v = o.value(key.view);
    return v.isObject() ? v.toObject() : QJsonObject{};
}

inline QJsonArray array(const QJsonObject &o, Key key) {
    const QJsonValue v = o.value(key.view);
    return v.isArray() ? v.toArray() : QJsonArray{};
}

// The objects of a list; entries that are not objects are skipped.
inline QList<QJsonObject> objects(const QJsonArray &a) {
    QList<QJsonObject> out;
    out.reserve(a.size());
    for (const QJsonValue &v : a)
        if (v.isObject()) out.append(v.toObject());
    return out;
}

inline QList<QJsonObject> objects(const QJsonObject &o, Key key) { return objects(array(o, key)); }

} // namespace zentaro::json
