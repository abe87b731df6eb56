#pragma once

// Readers of an announcement (the rows of GET "announcements" and the answer of GET
// "announcements/" + id), of its recipients in the sender's answer, and the receipt texts.
// A key that a form does not carry reads as missing.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace zentaro {

// One attached file of an announcement.
struct AnnouncementFile {
    QString id;
    QString name;
    QString mime;
    qint64 size = 0;
};

class AnnouncementRecord {
public:
    explicit AnnouncementRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString id() const;
    bool hasId() const;               // "id" present and not null
    QString title() const;            // "" when missing or null
    QString body() const;             // "message_body", else "body", else ""
    QJsonValue created() const;
    bool pinned() const;              // only true counts
    bool unread() const;
    bool sent() const;
    // The receipts are shown: the user sent it and "total" is present and not null.
    bool showsReceipts() const;
    // "viewed" present and not null: view receipts; else acknowledgement receipts.
    bool viewReceipts() const;
    QJsonObject sender() const;       // {} when missing or null
    QString senderName() const;
    QList<AnnouncementFile> attachments() const;
    QList<QJsonObject> recipients() const;

    QJsonObject map;
};

// One recipient in the sender's details answer.
class AnnouncementRecipientRecord {
public:
    explicit AnnouncementRecipientRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString name() const;
    bool acknowledged() const;        // present and not null
    // The double check: read true, or read missing/null and acknowledged.
    bool done() const;
    // "Viewed" / "Not viewed yet" under view receipts, else "Acknowledged" / "Awaiting
    // acknowledgement".
    QString subtitle(bool viewReceipts, bool arabic) const;

    QJsonObject map;
};

// "Viewed by 3 of 5" or "0 of 5 acknowledged", the numbers as the JSON wrote them.
QString announcementReceiptSummary(const QJsonObject &announcement, bool arabic);

} // namespace zentaro
