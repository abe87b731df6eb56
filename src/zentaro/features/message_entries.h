#pragma once

// The entries that point at one message in its conversation: saved messages, reminders and
// mentions.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace zentaro {

// A list answer of entries, in order. Fails with TypeError("wrong_shape") for anything but a
// list of objects.
QList<QJsonObject> messageEntries(const QJsonValue &answer);
// What opening an entry hands back: {"kind", "id": "target_id", "name": "chat_name",
// "message_id": "id"}.
QVariantMap messageEntryTarget(const QJsonObject &entry);
// The caption when it is text, else the body.
QString messageEntryText(const QJsonObject &entry);

} // namespace zentaro
