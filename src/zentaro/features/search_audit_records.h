#pragma once

// Readers of a message-search hit and of an audit-log entry. A key that an entry lacks, or
// that holds another type, reads as "" (or no fields).

#include "zentaro/core/json_body.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace zentaro {

class SearchHitRecord {
public:
    explicit SearchHitRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString targetId() const;
    QString chatName() const;
    QString kind() const;
    QString senderName() const;
    QJsonValue created() const;
    QString body() const;
    // What "Open conversation" hands back: {"id", "name", "kind"} and nothing else of the hit.
    QJsonObject conversation() const;

    QJsonObject map;
};

class AuditEntryRecord {
public:
    explicit AuditEntryRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString actorName() const;
    QString action() const;
    QJsonValue created() const;
    // target_name, or target_id when the name is missing or null.
    QString target() const;
    // The texts of "fields"; empty when it is missing or not a list.
    QStringList fields() const;

    QJsonObject map;
};

// The shown text of an audit action or field key: underscores to spaces in English; the
// table's text in Arabic, any key it lacks unchanged.
QString label(const QString &key, bool arabic);

} // namespace zentaro
