/*
 * Reads announcement and recipient JSON through thin accessors and builds the receipt texts from
 * it. Each accessor looks its key up in the held map at the time of the call, so nothing is cached
 * or converted beforehand. Much of the receipt logic turns on whether a key is present rather than
 * on its value: "total" on a sent announcement makes the receipts show, and "viewed" selects view
 * receipts over acknowledgement receipts.
 */
#include "zentaro/features/announcement_records.h"

#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zentaro {

namespace {

// An absent key and a key holding null both count as missing; false, 0 and an empty string count
// as present.
bool present(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// A number as the service wrote it (5, not 5.0); anything but a number or text counts as 0.
QString numberText(const QJsonValue &value) {
    if (value.isString()) return value.toString();
    if (!value.isDouble()) return QStringLiteral("0");
    // QJsonDocument holds only an array or an object at its top, so the number goes in as a
    // one-element array and the brackets are cut off again: 5 becomes "[5]", then "5".
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

QString AnnouncementRecord::id() const { return json::text(map, "id"); }
bool AnnouncementRecord::hasId() const { return present(map, QLatin1StringView("id")); }
QString AnnouncementRecord::title() const { return json::text(map, "title"); }

QString AnnouncementRecord::body() const {
    if (json::hasText(map, "message_body")) return json::text(map, "message_body");
    return json::text(map, "body");
}

QJsonValue AnnouncementRecord::created() const { return map.value(QLatin1StringView("created")); }
bool AnnouncementRecord::pinned() const { return json::isTrue(map, "pinned"); }
bool AnnouncementRecord::unread() const { return json::isTrue(map, "unread"); }
bool AnnouncementRecord::sent() const { return json::isTrue(map, "sent"); }
bool AnnouncementRecord::showsReceipts() const { return sent() && present(map, QLatin1StringView("total")); }
bool AnnouncementRecord::viewReceipts() const { return present(map, QLatin1StringView("viewed")); }
QJsonObject AnnouncementRecord::sender() const { return json::object(map, "sender"); }
QString AnnouncementRecord::senderName() const { return json::text(sender(), "name"); }

QList<AnnouncementFile> AnnouncementRecord::attachments() const {
    QList<AnnouncementFile> files;
    for (const QJsonObject &f : json::objects(map, "attachments"))
        files.append({json::text(f, "id"), json::text(f, "name"), json::text(f, "mime"), json::whole(f, "size")});
    return files;
}

QList<QJsonObject> AnnouncementRecord::recipients() const { return json::objects(map, "recipients"); }

QString AnnouncementRecipientRecord::name() const { return json::text(map, "name"); }
bool AnnouncementRecipientRecord::acknowledged() const { return present(map, QLatin1StringView("acknowledged")); }

// A read value that is present decides alone: read false with an acknowledgement is still not
// done. The acknowledgement counts only where read is missing or null.
bool AnnouncementRecipientRecord::done() const {
    if (json::isTrue(map, "read")) return true;
    return !present(map, QLatin1StringView("read")) && acknowledged();
}

// The kind of receipt is passed in because it belongs to the announcement, not to the recipient's
// own map. Under view receipts the acknowledgement is ignored.
QString AnnouncementRecipientRecord::subtitle(bool viewReceipts, bool arabic) const {
    if (viewReceipts)
        return json::isTrue(map, "read") ? t(arabic, QStringLiteral("Viewed"), QStringLiteral("تم الاطلاع"))
                                         : t(arabic, QStringLiteral("Not viewed yet"), QStringLiteral("لم يطّلع بعد"));
    return acknowledged() ? t(arabic, QStringLiteral("Acknowledged"), QStringLiteral("تم تأكيد الاطلاع"))
                          : t(arabic, QStringLiteral("Awaiting acknowledgement"), QStringLiteral("بانتظار تأكيد الاطلاع"));
}

// A viewed count of 0 is still present, so it gives "Viewed by 0 of 5" and does not fall through
// to the acknowledgement text. A missing count is written as 0.
QString announcementReceiptSummary(const QJsonObject &announcement, bool arabic) {
    const QString total = numberText(announcement.value(QLatin1StringView("total")));
    if (AnnouncementRecord(announcement).viewReceipts()) {
        const QString viewed = numberText(announcement.value(QLatin1StringView("viewed")));
        return arabic ? QStringLiteral("اطّلع ") + viewed + QStringLiteral(" من ") + total
                      : QStringLiteral("Viewed by ") + viewed + QStringLiteral(" of ") + total;
    }
    const QString confirmed = numberText(announcement.value(QLatin1StringView("confirmed")));
    return arabic ? QStringLiteral("أكّد ") + confirmed + QStringLiteral(" من ") + total + QStringLiteral(" الاطلاع")
                  : confirmed + QStringLiteral(" of ") + total + QStringLiteral(" acknowledged");
}

} // namespace zentaro
