#pragma once

// A JSON request body whose keys keep the order in which they were written.
//
//   JsonBody body{{"company_id", id}, {"username", name}, {"shared", false}};
//   body.insert("mfa_code", code);                        // appended after the others
//   JsonBody{{"device", JsonBody{{"platform", "windows"}, {"name", host}}}};   // nested map
//   JsonBody{{"member_ids", JsonList{a, b}}, {"reply_to", nullptr}};           // list, null
//   api.request("POST", "login", body);                  // no body at all: std::nullopt
//   body.toJson();   // the compact UTF-8 text that is sent; compare it for request fingerprints
//   body.insert("data", JsonValue::base64(bytes));        // standard base64 text, padded
//
// In a coroutine, build the body in a statement of its own before the co_await: GCC 12 cannot
// carry a braced list across a suspension ("array used as initializer").
//
// Values are text, booleans, integers, doubles, null, nested bodies and lists. Text and numbers
// are written exactly as QJsonDocument writes them, but that a whole double keeps a fraction
// (3.0, not 3), so that it stays a floating-point number apart from an integer. A QJsonObject is not a body: its keys are
// sorted, so it cannot be passed by accident (JsonValue::fromJson is the explicit way in, for
// echoing a value the service sent).

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <initializer_list>
#include <limits>
#include <memory>
#include <type_traits>
#include <variant>

namespace zentaro {

class JsonBody;
class JsonValue;
using JsonList = QList<JsonValue>;

class JsonValue {
public:
    JsonValue() = default;   // null
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : _value(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    JsonValue(T value) : _value(saturate(value)) {}
    template <std::floating_point T>
    JsonValue(T value) : _value(double(value)) {}
    JsonValue(const QString &text) : _value(text) {}
    JsonValue(const char *utf8) : _value(QString::fromUtf8(utf8)) {}
    JsonValue(const QStringList &texts);
    JsonValue(const JsonList &list);
    JsonValue(const JsonBody &body);

    // A value as QJsonValue holds it; maps inside keep QJsonObject's (sorted) key order.
    static JsonValue fromJson(const QJsonValue &value);
    // The bytes as standard base64 text with "=" padding. The bytes are shared, not copied, and
    // encoded straight into the body's text when it is written (large files go out once).
    static JsonValue base64(const QByteArray &bytes);

    bool isNull() const { return std::holds_alternative<std::monostate>(_value); }
    QJsonValue toJsonValue() const;      // the same value, map keys sorted
    void write(QByteArray &out) const;   // appends the compact JSON text

private:
    template <std::integral T>
    static qint64 saturate(T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (value > T(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
        }
        return qint64(value);
    }

    struct Base64 {
        QByteArray bytes;
    };

    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<const JsonBody>,
                 std::shared_ptr<const JsonList>, Base64>
        _value;
};

class JsonBody {
public:
    struct Member {
        Member(QString key, JsonValue value) : key(std::move(key)), value(std::move(value)) {}
        Member(const char *key, JsonValue value) : key(QString::fromUtf8(key)), value(std::move(value)) {}
        QString key;
        JsonValue value;
    };

    JsonBody() = default;
    JsonBody(std::initializer_list<Member> members);

    // Appends the key; a key already present keeps its place and takes the new value.
    JsonBody &insert(const QString &key, JsonValue value);
    JsonBody &insert(const char *key, JsonValue value) { return insert(QString::fromUtf8(key), std::move(value)); }

    bool isEmpty() const { return _members.isEmpty(); }
    qsizetype size() const { return _members.size(); }
    bool contains(const QString &key) const;
    QStringList keys() const;   // in order

    QByteArray toJson() const;        // compact UTF-8 JSON, keys in order
    void write(QByteArray &out) const;   // appends the same text
    QJsonObject toObject() const;     // the same content, keys sorted (for reading it back)

private:
    QList<Member> _members;
};

} // namespace zentaro
