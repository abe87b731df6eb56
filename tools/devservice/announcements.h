#pragma once

// Announcements: what each signed-in person is shown (those addressed to them and those they
// sent), the read mark, "pin for me", the announcement's files, and a live poke per change.

#include "devservice/devservice.h"

namespace devservice::announcements {

// The demo announcements. Sara receives the first three and sent the last two.
inline const QString kWelcome = QStringLiteral("an-welcome");     // from Omar, unread, two files
inline const QString kPolicy = QStringLiteral("an-policy");       // from Lina, read, pinned
inline const QString kNoSender = QStringLiteral("an-no-sender");  // its sender is gone, unread
inline const QString kViews = QStringLiteral("an-views");         // Sara's, view receipts
inline const QString kAcks = QStringLiteral("an-acks");           // Sara's, acknowledgement receipts
inline const QString kWelcomeFile = QStringLiteral("f-agenda");

// One announcement: its record as the sender's details answer has it (recipients included);
// "recipient_ids" names who receives it, "sender_id" who sent it. The service keeps read and
// pin marks per person.
void add(DevService &service, const QJsonObject &announcement, const QString &senderId,
         const QStringList &recipientIds);
// The bytes of one of its files, answered in base64 (raw data text when given as text).
void addFile(DevService &service, const QString &announcementId, const QString &fileId, const QString &name,
             const QString &mime, const QJsonValue &data);
// Replaces everything with n generated announcements to personId (the benchmark).
void seedMany(DevService &service, const QString &personId, int n);
// Whether the person has read it.
bool isRead(DevService &service, const QString &announcementId, const QString &personId);

} // namespace devservice::announcements
