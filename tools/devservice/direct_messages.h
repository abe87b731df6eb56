#pragma once

// One-to-one conversations in the stand-in service: GET "messages/<peer>", the read mark, text
// and file sends, and the demo people that reach every state of the conversation screen.

#include "devservice/devservice.h"

#include <QJsonObject>
#include <QList>

namespace devservice::direct {

// The demo's people in their roles.
inline const QString kAnswering = QStringLiteral("u-lina");      // reads and answers with the demo activity
inline const QString kOffline = QStringLiteral("u-karim");       // offline: read only
inline const QString kDeparted = QStringLiteral("u-maha");       // has left the company
inline const QString kLarge = QStringLiteral("u-hani");          // 10,000 messages with sara
inline const QString kConflict = QStringLiteral("u-dina");       // every send answers 409
inline const QString kRestricted = QStringLiteral("u-salma");    // a send ends the reply permission
inline const QString kNoContact = QStringLiteral("u-omar");      // answers carry no "contact"
inline constexpr int kLargeCount = 10'000;

// The answering colleague reads each message sent to them and answers it after delayMs.
void setDemoActivity(DevService &service, bool on, int delayMs = 1000);

// The conversation of two people as it is stored (oldest first, "read" not yet applied).
QList<QJsonObject> conversation(DevService &service, const QString &a, const QString &b);
// A text message from one person to another, as if sent; pokes the live streams.
QJsonObject sendText(DevService &service, const QString &from, const QString &to, const QString &text);
// The reader has read everything from the peer.
void readAll(DevService &service, const QString &reader, const QString &peer);
// The last "through" the reader marked in the conversation with peer, or empty.
QString markedThrough(DevService &service, const QString &reader, const QString &peer);

} // namespace devservice::direct
