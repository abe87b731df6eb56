#pragma once

// Readers of the chat records: a message with its attachment, reactions and quoted reply, the
// contact rules of a one-to-one conversation, the answer of GET "messages/" + peer, and the
// download of a message's file. Records stay string-keyed maps; these views only read them.
// Every comparison is an equality test against exactly the value named: JSON true is not 1.

#include "zentaro/core/api.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace zentaro {

// The "attachment" of a message.
class AttachmentRecord {
public:
    explicit AttachmentRecord(QJsonObject map = {}) : map(std::move(map)) {}

    // The message that carries the file: the last part of its download path.
    QString messageId() const;
    QString name() const;
    QString mime() const;        // "" when missing or null
    qint64 size() const;         // truncated toward zero, saturated; 0 when not a number

    QJsonObject map;
};

// One entry of "reactions".
class ReactionRecord {
public:
    explicit ReactionRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString emoji() const;       // a value of another type through its text form
    QString countText() const;   // the count as shown, after one blank
    bool mine() const;           // "mine" is the number 1

    QJsonObject map;
};

// The "reply" of a message: a preview of the message it answers.
class ReplyRecord {
public:
    explicit ReplyRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString senderName(bool arabic) const;   // "Reply" when null
    bool deleted() const;                    // "deleted" is exactly true
    QString body() const;                    // "" when null
    // What the quote strip shows: the body, or "Message unavailable" once deleted.
    QString shownBody(bool arabic) const;

    QJsonObject map;
};

class MessageRecord {
public:
    explicit MessageRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString id() const;
    QString senderId() const;
    std::optional<QString> senderName() const;
    QString body() const;
    std::optional<QString> caption() const;
    std::optional<AttachmentRecord> attachment() const;   // none when missing, null or no object
    std::optional<ReplyRecord> reply() const;
    QList<ReactionRecord> reactions() const;              // null, missing or empty: none

    bool isOwn(const QString &myId) const;
    bool deleted() const;          // present, and neither null nor false (0 counts)
    bool edited() const;           // present and not null
    bool forwarded() const;        // the number 1
    bool read() const;             // exactly true
    bool mentionsYou() const;      // exactly true
    bool saved() const;            // exactly true
    bool isAnnouncementPost() const;   // "announcement_id" present and not null
    QString announcementId() const;
    bool acknowledged() const;     // "acknowledged" present and not null

    // "created" × 1000, rounded half away from zero, saturated.
    qint64 createdMilliseconds() const;
    QDateTime localTime() const;
    QDate localDay() const;

    // Without an attachment the body; with one the caption when it is non-empty text, else "".
    QString text() const;
    // The caption when it is not null, else the body.
    QString textToCopy() const;
    // Without an attachment the body; with one the caption, "" when it is null.
    QString textToEdit() const;
    // An attachment whose "mime" begins with "audio/".
    bool isVoiceNote() const;

    QJsonObject map;
};

// The "contact" of a one-to-one conversation. A missing key and null mean the same.
class ContactRecord {
public:
    explicit ContactRecord(QJsonObject map = {}) : map(std::move(map)) {}

    bool canSend() const;                      // false only when exactly false
    std::optional<double> replyExpires() const;
    std::optional<double> ownReplyExpires() const;
    std::optional<double> serverTime() const;
    bool manageReplies() const;
    bool peerPermanentAccess() const;
    bool userBlocked() const;
    bool blockedByMe() const;
    std::optional<QJsonObject> supervisor() const;

    QJsonObject map;
};

// The answer of GET "messages/" + peer id.
struct MessagesAnswer {
    QList<QJsonObject> messages;    // oldest first, as sent
    QJsonValue readThrough;         // sent back unchanged; null or undefined when none
    QJsonObject peer;
    std::optional<QJsonObject> contact;
};

// Fails with TypeError("wrong_shape") when "messages" is not a list of messages that each
// carry a text "id" and a numeric "created", "peer" is not an object, or a window key of the
// contact is neither a number nor null. A "contact" that is no object counts as absent.
MessagesAnswer readMessagesAnswer(const QJsonValue &answer);

// The messages of a list, checked as readMessagesAnswer checks them.
QList<QJsonObject> readMessageList(const QJsonValue &messages);

inline constexpr qint64 kDownloadMaxBytes = 26'214'400;
// The longest base64 text of a file within the limit.
inline constexpr qint64 kDownloadMaxBase64 = 34'952'536;

// The bytes of a message's file: GET path, its "data" checked for length before it is decoded
// and decoded strictly. Fails with FormatError("file_size") over the limits, FormatError
// ("base64") for text that is not base64, TypeError("wrong_shape") without a text "data", and
// with the request's own failures. An empty file is returned empty: whether it is shown is the
// caller's.
QCoro::Task<QByteArray> downloadAttachment(Api &api, QString path);
// The checks and decoding of downloadAttachment on an answer already in hand.
QByteArray attachmentBytes(const QJsonValue &answer);

} // namespace zentaro
