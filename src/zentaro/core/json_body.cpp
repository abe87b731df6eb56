/*
 * Builds JSON text whose keys stay in the order they were written. A JsonValue holds one
 * alternative of a variant; write() visits it and appends to one shared buffer, and bodies and
 * lists call write() again for what they contain. toJsonValue() walks the same tree into Qt's
 * types, and fromJson() comes in from them. Doubles and texts that need escaping are spelled by
 * QJsonDocument, while plain text, integers and base64 take shorter ways.
 */
#include "zentaro/core/json_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zentaro {

namespace {

// One scalar exactly as QJsonDocument writes it: the compact text of a one-element array
// without its brackets.
void writeAsQt(QByteArray &out, const QJsonValue &value) {
    // QJsonDocument takes an array or an object at its top but no bare scalar, hence the wrapper:
    // 2.5 gives [2.5], and cutting one byte at either end leaves 2.5.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out.append(text.constData() + 1, text.size() - 2);
}

void writeText(QByteArray &out, const QString &text) {
    // Printable ASCII without quote or backslash (ids, codes, base64) needs no escaping.
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\';
    });
    if (!plain) return writeAsQt(out, text);
    out.append('"');
    // Lossless, because the check above lets nothing past 0x7e through. An empty text passes it
    // too and is written as a pair of quotes.
    out.append(text.toLatin1());
    out.append('"');
}

} // namespace

JsonValue JsonValue::base64(const QByteArray &bytes) {
    JsonValue value;
    value._value = Base64{bytes};
    return value;
}

JsonValue::JsonValue(const QStringList &texts) {
    JsonList list;
    list.reserve(texts.size());
    for (const QString &text : texts) list.append(text);
    _value = std::make_shared<const JsonList>(std::move(list));
}

JsonValue::JsonValue(const JsonList &list) : _value(std::make_shared<const JsonList>(list)) {}

// The variant is declared while JsonBody is still incomplete, so it holds a pointer. The body is
// copied into a const object that copies of this value share, and a later insert into the caller's
// body doesn't show up here.
JsonValue::JsonValue(const JsonBody &body) : _value(std::make_shared<const JsonBody>(body)) {}

JsonValue JsonValue::fromJson(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // The variant reports LongLong for a number that Qt holds as an integer. Reading it
        // through double would round above 2^53: 9007199254740993 would become 9007199254740992.
        if (value.toVariant().typeId() == QMetaType::LongLong) return value.toInteger();
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        JsonList list;
        for (const QJsonValue &item : value.toArray()) list.append(fromJson(item));
        return list;
    }
    case QJsonValue::Object: {
        JsonBody body;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) body.insert(it.key(), fromJson(it.value()));
        return body;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QJsonValue JsonValue::toJsonValue() const {
    struct Convert {
        QJsonValue operator()(std::monostate) const { return QJsonValue::Null; }
        QJsonValue operator()(bool v) const { return v; }
        QJsonValue operator()(qint64 v) const { return v; }
        QJsonValue operator()(double v) const { return v; }
        QJsonValue operator()(const QString &v) const { return v; }
        QJsonValue operator()(const Base64 &v) const { return QString::fromLatin1(v.bytes.toBase64()); }
        QJsonValue operator()(const std::shared_ptr<const JsonBody> &v) const { return v->toObject(); }
        QJsonValue operator()(const std::shared_ptr<const JsonList> &v) const {
            QJsonArray array;
            for (const JsonValue &item : *v) array.append(item.toJsonValue());
            return array;
        }
    };
    return std::visit(Convert{}, _value);
}

void JsonValue::write(QByteArray &out) const {
    struct Write {
        QByteArray &out;
        void operator()(std::monostate) const { out.append("null"); }
        void operator()(bool v) const { out.append(v ? "true" : "false"); }
        void operator()(qint64 v) const { out.append(QByteArray::number(v)); }
        void operator()(double v) const {
            // Marks where this number starts, so that a dot or an e in earlier text isn't taken
            // for its own. 3 becomes 3.0, 2.5 and 1e+30 stay as they are, and isfinite keeps a
            // NaN, which Qt writes as null, from turning into null.0.
            const qsizetype start = out.size();
            writeAsQt(out, v);
            // A whole double keeps a fraction, so that it reads back as a floating-point number.
            if (std::isfinite(v) && std::none_of(out.cbegin() + start, out.cend(), [](char c) { return c == '.' || c == 'e'; }))
                out.append(".0");
        }
        void operator()(const QString &v) const { writeText(out, v); }
        void operator()(const Base64 &v) const {
            // Whole groups of three bytes encode on their own, so the text is made a slice at a
            // time straight into out; only the last slice is padded.
            constexpr qsizetype kSlice = 3 * 16 * 1024;
            const qsizetype size = v.bytes.size();
            // Room for the rest of a small body too, so a large file's text is not moved again.
            out.reserve(out.size() + (size + 2) / 3 * 4 + 4096);
            out.append('"');
            // A slice of 49152 bytes gives 65536 characters. 100000 bytes go out as 49152, 49152
            // and 1696; the last slice leaves one byte over and so ends in "==". fromRawData
            // doesn't copy, and v.bytes outlives the temporary. With no bytes the loop is skipped
            // and an empty string remains.
            for (qsizetype at = 0; at < size; at += kSlice)
                out.append(QByteArray::fromRawData(v.bytes.constData() + at, std::min(kSlice, size - at)).toBase64());
            out.append('"');
        }
        void operator()(const std::shared_ptr<const JsonBody> &v) const { v->write(out); }
        void operator()(const std::shared_ptr<const JsonList> &v) const {
            out.append('[');
            bool first = true;
            for (const JsonValue &item : *v) {
                if (!std::exchange(first, false)) out.append(',');
                item.write(out);
            }
            out.append(']');
        }
    };
    std::visit(Write{out}, _value);
}

JsonBody::JsonBody(std::initializer_list<Member> members) {
    // Goes through insert, so a key repeated in the braced list is merged: a=1, b=2, a=3 is
    // written as a=3, b=2.
    for (const Member &member : members) insert(member.key, member.value);
}

JsonBody &JsonBody::insert(const QString &key, JsonValue value) {
    for (Member &member : _members) {
        if (member.key == key) {
            member.value = std::move(value);
            return *this;
        }
    }
    _members.append(Member(key, std::move(value)));
    return *this;
}

bool JsonBody::contains(const QString &key) const {
    return std::any_of(_members.cbegin(), _members.cend(), [&](const Member &m) { return m.key == key; });
}

QStringList JsonBody::keys() const {
    QStringList keys;
    keys.reserve(_members.size());
    for (const Member &member : _members) keys.append(member.key);
    return keys;
}

QByteArray JsonBody::toJson() const {
    QByteArray out;
    write(out);
    return out;
}

void JsonBody::write(QByteArray &out) const {
    out.append('{');
    bool first = true;
    for (const Member &member : _members) {
        if (!std::exchange(first, false)) out.append(',');
        writeText(out, member.key);
        out.append(':');
        member.value.write(out);
    }
    out.append('}');
}

QJsonObject JsonBody::toObject() const {
    QJsonObject object;
    for (const Member &member : _members) object.insert(member.key, member.value.toJsonValue());
    return object;
}

} // namespace zentaro
