/*
 * Compares each conversation's incoming alert count with the one kept from the last call, answers
 * the conversations that grew, then replaces the kept counts.
 */
#include "zentaro/core/message_alerts.h"

#include "zentaro/core/json_access.h"

namespace zentaro {

QList<QJsonObject> MessageAlerts::consume(const QList<QJsonObject> &conversations,
                                          const std::optional<QString> &openPeerId, bool enabled) {
    QHash<QString, qint64> counts;
    QList<QJsonObject> alerts;
    for (const QJsonObject &conversation : conversations) {
        const QString peer = json::text(conversation, "peer_id");
        const qint64 count = json::whole(conversation, "incoming_alert_count");
        counts.insert(peer, count);
        if (!_previous) continue;
        const qint64 previous = _previous->value(peer, 0);
        // A peer missing last time starts from 0, so a new conversation with count 2 alerts, while
        // a fall from 3 to 1 does not.
        if (previous < count && enabled && peer != openPeerId && !json::isNumber(conversation, "deleted", 1))
            alerts.append(conversation);
    }
    _previous = std::move(counts);
    return alerts;
}

} // namespace zentaro
