#pragma once

// Idempotency ids of requests that change what others see. Each comes from the system's
// cryptographically secure generator, so that two clients never pick the same id.

#include <QString>

namespace zentaro {

// 24 random bytes as 48 lower-case hexadecimal digits (forwards).
QString chatRequestId();

// 24 random bytes in base64url without padding: 32 characters of A-Z, a-z, 0-9, "-" and "_"
// (group messages and files, group creation, invitations, announcements).
QString groupRequestId();

// A contact session takes an id of the group form, made anew for every request.
inline QString contactSessionRequestId() { return groupRequestId(); }

} // namespace zentaro
