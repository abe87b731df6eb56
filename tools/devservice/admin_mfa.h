#pragma once

// The administrator's own two-step verification ("me/mfa"): a setup key for the current
// password, a code from the authenticator that confirms it and answers with recovery codes,
// and switching off with the password and a code.

#include "devservice/devservice.h"

namespace devservice::admin_mfa {

// Demo values, also used by the tests. The authenticator code is the sign-in's demo code.
inline const QString kSetupKey = QStringLiteral("K7VQ3N2XPL4MZB6RT5WHJ2YC4DSE7FGA");
inline const QStringList kRecoveryCodes = {
    QStringLiteral("3JX7-QP2M"), QStringLiteral("8RWD-4KZN"), QStringLiteral("T6HB-9VCE"),
    QStringLiteral("M2YQ-5GLA"), QStringLiteral("W9NF-7XUR"), QStringLiteral("C4PK-8DJS"),
};

inline constexpr int kFailureLimit = 5;           // wrong passwords or codes before 429
inline constexpr int kFailureWindowMs = 600'000;
inline constexpr int kSetupLifetimeMs = 600'000;

// Test seam: the person's setup key, if one was given out, expires now.
void expireSetup(DevService &service, const QString &personId);

} // namespace devservice::admin_mfa
