/*
 * Gives typed access to chat messages, attachments, quoted replies, reactions and contact state
 * held as JSON, and checks server answers before they are used. A record accessor looks its key up
 * in the record's map at each call, so nothing is cached between calls. The free functions at the
 * end take whole answers and throw on a wrong shape. Once readMessageList has passed a message,
 * its id is known to be a string and its created a number.
 */
#include "zentaro/features/message_records.h"

#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace zentaro {

namespace {

// Present with a value other than null (and, where asked, other than false).
bool present(const QJsonObject &o, QLatin1StringView key) {
    // A missing key reads as Undefined and counts as absent, just like null. The values false, 0
    // and an empty string all count as present.
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// A JSON value as text: text as it is, numbers and the rest in their JSON form.
QString textForm(const QJsonValue &v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 1e15 in size are printed as integers, so 3.0 gives 3, and the bound
        // keeps the cast within qint64. The rest get up to 17 significant digits, enough to
        // identify a double exactly.
        if (std::trunc(d) == d && std::fabs(d) < 1e15) return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    // Null and a missing key both end here, so a reaction without a count shows the word null.
    default:
        return QStringLiteral("null");
    }
}

// Gives none for a missing key, for null and for a value of another type alike; a caller that must
// tell these apart has to test the type itself, as readMessagesAnswer does.
std::optional<double> number(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// Being noreturn, it lets callers read the value straight after the test without an else branch.
[[noreturn]] void wrongShape() { throw TypeError(QStringLiteral("wrong_shape")); }

} // namespace

QString AttachmentRecord::messageId() const { return json::text(map, "message_id"); }
QString AttachmentRecord::name() const { return json::text(map, "name"); }
QString AttachmentRecord::mime() const { return json::text(map, "mime"); }
qint64 AttachmentRecord::size() const { return json::whole(map, "size"); }

QString ReactionRecord::emoji() const { return textForm(map.value(QLatin1StringView("emoji"))); }
QString ReactionRecord::countText() const { return textForm(map.value(QLatin1StringView("count"))); }
bool ReactionRecord::mine() const { return json::isNumber(map, "mine", 1); }

QString ReplyRecord::senderName(bool arabic) const {
    return json::optionalText(map, "sender_name").value_or(t(arabic, QStringLiteral("Reply"), QStringLiteral("رد")));
}
bool ReplyRecord::deleted() const { return json::isTrue(map, "deleted"); }
QString ReplyRecord::body() const { return json::text(map, "body"); }
QString ReplyRecord::shownBody(bool arabic) const {
    // The quoted body of a deleted message is replaced even when the map still carries its text.
    return deleted() ? t(arabic, QStringLiteral("Message unavailable"), QStringLiteral("الرسالة غير متاحة")) : body();
}

QString MessageRecord::id() const { return json::text(map, "id"); }
QString MessageRecord::senderId() const { return json::text(map, "sender_id"); }
std::optional<QString> MessageRecord::senderName() const { return json::optionalText(map, "sender_name"); }
QString MessageRecord::body() const { return json::text(map, "body"); }
std::optional<QString> MessageRecord::caption() const { return json::optionalText(map, "caption"); }

// Anything but an object, null included, means no attachment. text, textToEdit and isVoiceNote all
// branch on this.
std::optional<AttachmentRecord> MessageRecord::attachment() const {
    const QJsonValue v = map.value(QLatin1StringView("attachment"));
    return v.isObject() ? std::optional<AttachmentRecord>(AttachmentRecord(v.toObject())) : std::nullopt;
}

std::optional<ReplyRecord> MessageRecord::reply() const {
    const QJsonValue v = map.value(QLatin1StringView("reply"));
    return v.isObject() ? std::optional<ReplyRecord>(ReplyRecord(v.toObject())) : std::nullopt;
}

QList<ReactionRecord> MessageRecord::reactions() const {
    QList<ReactionRecord> out;
    for (const QJsonObject &o : json::objects(map, "reactions")) out.append(ReactionRecord(o));
    return out;
}

// The hasText test comes first, so a message that fails it is not own, whatever myId holds.
bool MessageRecord::isOwn(const QString &myId) const { return json::hasText(map, "sender_id") && senderId() == myId; }

// Anything except a missing key, null or false marks the message deleted, so a number or a text
// does too. ReplyRecord::deleted goes through isTrue instead.
bool MessageRecord::deleted() const {
    const QJsonValue v = map.value(QLatin1StringView("deleted"));
    return !v.isUndefined() && !v.isNull() && !(v.isBool() && !v.toBool());
}

bool MessageRecord::edited() const { return present(map, QLatin1StringView("edited")); }
bool MessageRecord::forwarded() const { return json::isNumber(map, "forwarded", 1); }
bool MessageRecord::read() const { return json::isTrue(map, "read"); }
bool MessageRecord::mentionsYou() const { return json::isTrue(map, "mentioned_you"); }
bool MessageRecord::saved() const { return json::isTrue(map, "saved"); }
bool MessageRecord::isAnnouncementPost() const { return present(map, QLatin1StringView("announcement_id")); }
QString MessageRecord::announcementId() const { return json::text(map, "announcement_id"); }
bool MessageRecord::acknowledged() const { return present(map, QLatin1StringView("acknowledged")); }

// The created value is in seconds and may have a fraction: 1.5 gives 1500. A missing or
// non-numeric value gives 0, the epoch.
qint64 MessageRecord::createdMilliseconds() const {
    const double ms = map.value(QLatin1StringView("created")).toDouble() * 1000.0;
    // Must precede the range tests: both comparisons are false for NaN, which would then reach
    // llround.
    if (std::isnan(ms)) return 0;
    // Outside this range llround has no answer; the ends stand for every larger value.
    constexpr double top = 9.2e18;
    // The bound lies just below the qint64 maximum of about 9.223e18, so the cast is in range too.
    if (ms >= top) return qint64(top);
    if (ms <= -top) return -qint64(top);
    return std::llround(ms);
}

QDateTime MessageRecord::localTime() const {
    return QDateTime::fromMSecsSinceEpoch(createdMilliseconds(), Qt::LocalTime);
}

// The day depends on the device's time zone: a message sent at 23:30 UTC falls on the next day at
// UTC+3.
QDate MessageRecord::localDay() const { return localTime().date(); }

// With an attachment the body is ignored and only the caption counts; a missing or empty caption
// gives an empty string.
QString MessageRecord::text() const {
    if (!attachment()) return body();
    const std::optional<QString> c = caption();
    return c && !c->isEmpty() ? *c : QString();
}

QString MessageRecord::textToCopy() const {
    // Unlike text, this does not look at the attachment: a caption that is present wins, even an
    // empty one, and the body is used only when it is missing or null.
    if (present(map, QLatin1StringView("caption"))) return textForm(map.value(QLatin1StringView("caption")));
    return body();
}

QString MessageRecord::textToEdit() const {
    if (!attachment()) return body();
    return caption().value_or(QString());
}

bool MessageRecord::isVoiceNote() const {
    const std::optional<AttachmentRecord> a = attachment();
    // Any type under audio/ counts, audio/mpeg for example. The comparison is case-sensitive.
    return a && json::hasText(a->map, "mime") && a->mime().startsWith(QStringLiteral("audio/"));
}

bool ContactRecord::canSend() const { return !json::isFalse(map, "can_send"); }
std::optional<double> ContactRecord::replyExpires() const { return number(map, QLatin1StringView("reply_expires")); }
std::optional<double> ContactRecord::ownReplyExpires() const {
    return number(map, QLatin1StringView("own_reply_expires"));
}
std::optional<double> ContactRecord::serverTime() const { return number(map, QLatin1StringView("server_time")); }
bool ContactRecord::manageReplies() const { return json::isTrue(map, "manage_replies"); }
bool ContactRecord::peerPermanentAccess() const { return json::isTrue(map, "peer_permanent_access"); }
bool ContactRecord::userBlocked() const { return json::isTrue(map, "user_blocked"); }
bool ContactRecord::blockedByMe() const { return json::isTrue(map, "blocked_by_me"); }
std::optional<QJsonObject> ContactRecord::supervisor() const {
    const QJsonValue v = map.value(QLatin1StringView("supervisor"));
    return v.isObject() ? std::optional<QJsonObject>(v.toObject()) : std::nullopt;
}

// Keeps the order of the array, and an empty array gives an empty list. Ids are not compared with
// each other here; MessageListModel answers a repeated id with a reset.
QList<QJsonObject> readMessageList(const QJsonValue &messages) {
    if (!messages.isArray()) wrongShape();
    QList<QJsonObject> out;
    const QJsonArray list = messages.toArray();
    out.reserve(list.size());
    // The lists key their rows by "id" and place them by "created": a message without either
    // would collide with another row or have no time, so it spoils the whole answer.
    for (const QJsonValue &v : list) {
        if (!v.isObject()) wrongShape();
        const QJsonObject m = v.toObject();
        if (!m.value(QLatin1StringView("id")).isString() || !m.value(QLatin1StringView("created")).isDouble())
            wrongShape();
        out.append(m);
    }
    return out;
}

// An answer needs messages and a peer object. The contact is optional, and one that is not an
// object is skipped rather than refused.
MessagesAnswer readMessagesAnswer(const QJsonValue &answer) {
    if (!answer.isObject()) wrongShape();
    const QJsonObject o = answer.toObject();
    MessagesAnswer read;
    read.messages = readMessageList(o.value(QLatin1StringView("messages")));
    const QJsonValue peer = o.value(QLatin1StringView("peer"));
    if (!peer.isObject()) wrongShape();
    read.peer = peer.toObject();
    read.readThrough = o.value(QLatin1StringView("read_through"));
    const QJsonValue contact = o.value(QLatin1StringView("contact"));
    if (contact.isObject()) {
        const QJsonObject c = contact.toObject();
        for (const char *key : {"reply_expires", "own_reply_expires", "server_time"}) {
            const QJsonValue v = c.value(QLatin1StringView(key));
            // Without this test a time sent as text would reach ContactRecord, whose number helper
            // would report it as none, the same as no time at all.
            if (!v.isUndefined() && !v.isNull() && !v.isDouble()) wrongShape();
        }
        read.contact = c;
    }
    return read;
}

QByteArray attachmentBytes(const QJsonValue &answer) {
    // toObject gives an empty object for any other kind of value, so this lookup may run before
    // the isObject test below.
    const QJsonValue data = answer.toObject().value(QLatin1StringView("data"));
    if (!answer.isObject() || !data.isString()) throw TypeError(QStringLiteral("wrong_shape"));
    const QString text = data.toString();
    // Tested before decoding, so an oversized answer costs no decoding.
    if (text.size() > kDownloadMaxBase64) throw FormatError(QStringLiteral("file_size"));
    // Text outside ASCII cannot be base64 (and toLatin1 would turn it into '?').
    for (const QChar c : text)
        if (c.unicode() > 0x7F) throw FormatError(QStringLiteral("base64"));
    // By default Qt skips invalid characters and would return damaged bytes; this option makes
    // decoding fail instead.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw FormatError(QStringLiteral("base64"));
    // Text length only bounds the byte count: with padding, the four characters TWE= decode to two
    // bytes. The exact size is therefore tested after decoding.
    if (decoded.decoded.size() > kDownloadMaxBytes) throw FormatError(QStringLiteral("file_size"));
    return std::move(decoded.decoded);
}

// The path is taken by value so that it lives in the coroutine's frame across the co_await. Api is
// held by reference and must outlive the task. Errors thrown by attachmentBytes reach whoever
// awaits the task.
QCoro::Task<QByteArray> downloadAttachment(Api &api, QString path) {
    const QJsonValue answer = co_await api.request(QStringLiteral("GET"), path);
    co_return attachmentBytes(answer);
}

} // namespace zentaro
