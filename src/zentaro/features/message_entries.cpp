/*
 * Checks a list answer before it is used, and turns one entry into the target to open or the text
 * to show for it.
 */
#include "zentaro/features/message_entries.h"

#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"

#include <QJsonArray>

namespace zentaro {

QList<QJsonObject> messageEntries(const QJsonValue &answer) {
    if (!answer.isArray()) throw TypeError(QStringLiteral("wrong_shape"));
    QList<QJsonObject> entries;
    // One element that is not an object fails the whole answer; the entries read before it are
    // lost with the exception. An empty list passes and gives an empty result.
    for (const QJsonValue &value : answer.toArray()) {
        if (!value.isObject()) throw TypeError(QStringLiteral("wrong_shape"));
        entries.append(value.toObject());
    }
    return entries;
}

QVariantMap messageEntryTarget(const QJsonObject &entry) {
    return {{QStringLiteral("kind"), json::text(entry, "kind")},
            {QStringLiteral("id"), json::text(entry, "target_id")},
            {QStringLiteral("name"), json::text(entry, "chat_name")},
            {QStringLiteral("message_id"), json::text(entry, "id")}};
}

QString messageEntryText(const QJsonObject &entry) {
    if (const auto caption = json::optionalText(entry, "caption")) return *caption;
    return json::text(entry, "body");
}

} // namespace zentaro
