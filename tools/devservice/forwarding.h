#pragma once

// Forwarding ("message-forward"): copies a message into the conversation of each target, marked
// forwarded, and pokes the live streams. A target whose contact rules forbid it refuses the whole
// forward with 403.

#include "devservice/devservice.h"

namespace devservice::forwarding {

inline constexpr int kTargetLimit = 20;

// The demo messages that can be forwarded, and the demo colleague who refuses forwards.
inline const QString kDemoDirectMessage = QStringLiteral("m-demo-direct");
inline const QString kDemoGroupMessage = QStringLiteral("m-demo-group");
inline const QString kRefusingPersonId = QStringLiteral("u-hani");

// One copy that reached a target.
struct Delivery {
    QString kind;        // "direct" or "group"
    QString targetId;    // the person or the group
    QString fromId;      // who forwarded it
    QJsonObject message; // the copy, "forwarded" 1
};

// A message of a chat ("direct" or "group") that the service can forward.
void addMessage(DevService &service, const QString &kind, const QString &messageId, const QJsonObject &message);
// Whether forwards to this target ("direct" or "group", id) are refused.
void setRefused(DevService &service, const QString &kind, const QString &id, bool refused);

// The copies delivered so far, oldest first.
QList<Delivery> deliveries(DevService &service);

} // namespace devservice::forwarding
