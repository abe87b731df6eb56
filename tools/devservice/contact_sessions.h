#pragma once

// The contact rules of one-to-one conversations in the stand-in service: the "contact" record
// that GET "messages/<peer>" carries, whether a send is allowed, and POST
// "contact-sessions/<peer>", which opens or ends a temporary reply window.

#include "devservice/devservice.h"

#include <QJsonObject>

namespace devservice::contact {

// Sara's colleagues in their contact states.
inline const QString kClosed = QStringLiteral("u-tariq");      // replies closed; Nadia supervises
inline const QString kWindow = QStringLiteral("u-rania");      // a reply window that ends two minutes after the start
inline const QString kManaged = QStringLiteral("u-karim");     // Sara manages replies; no window granted
inline const QString kGranted = QStringLiteral("u-dina");      // Sara manages replies; a window granted
inline const QString kPermanent = QStringLiteral("u-yusuf");   // Sara manages replies; permanent access
inline const QString kBlocked = QStringLiteral("u-salma");     // direct messaging blocked
inline const QString kSupervisor = QStringLiteral("u-nadia");  // the supervisor of the closed conversations
inline constexpr int kWindowSeconds = 120;
inline constexpr int kGrantedSeconds = 5 * 3600;

// The "contact" of viewer's conversation with peer as it stands now ("server_time" now).
QJsonObject record(DevService &service, const QString &viewer, const QString &peer);
// False when the record says that viewer may not send to peer.
bool maySend(DevService &service, const QString &viewer, const QString &peer);

// Test seams.
// Viewer's reply window towards peer ends at expires (epoch seconds). keptAfterEnd: the record
// keeps reporting the window, with "can_send" true, after it ended, as a lagging service would.
void setReplyWindow(DevService &service, const QString &viewer, const QString &peer, double expires,
                    bool keptAfterEnd = false);
// Keys laid over viewer's record towards peer as it is computed; a null value stands as null.
void overrideKeys(DevService &service, const QString &viewer, const QString &peer, const QJsonObject &keys);
// The window that viewer granted peer, in epoch seconds, or 0 when none runs.
double grantedUntil(DevService &service, const QString &viewer, const QString &peer);

} // namespace devservice::contact
