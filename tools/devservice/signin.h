#pragma once

// The sign-in cases of the stand-in service beyond a user name and a password: the accounts of
// a company enrolled through a setup invitation, two-factor sign-in with recovery codes, phones
// that wait for approval, and a limit on failed attempts.

#include "devservice/devservice.h"

#include <optional>

namespace devservice::signin {

// The second demo company: it has no account until its administrator enrolls.
struct EnrollingCompany {
    QString code = QStringLiteral("0f1e2d3c4b5a6978");
    QString name = QStringLiteral("Nova Trading");
    QString joinCode = QStringLiteral("730154");
    QString invitation = QStringLiteral("5e1d9a7c3b2f4e6a8c0d2f4b6a8e0c2d4f6b8a0c2e4d6f8b0a2c4e6d8f0b2a4c");
    QString expiredInvitation = QStringLiteral("0b7e3c9a1d5f2e8b4a6c0d2e9f1a3b5c7d9e0f2a4b6c8d0e1f3a5b7c9d2e4f6a");
};

inline constexpr int kFailureLimit = 5;        // failed attempts within the window before 429
inline constexpr int kFailureWindowMs = 60'000;

// Demo values a person types, also used by the tests.
inline const QString kAuthenticatorCode = QStringLiteral("246810");
inline const QStringList kRecoveryCodes = {QStringLiteral("K7Q2-M9X4"), QStringLiteral("P3W8-Z5N6")};

// Settles a sign-in before the demo company's own check (the limit on failures, the accounts of
// the enrolled company), or gives none.
std::optional<Answer> before(DevService &service, const Request &request);

// The answer to a wrong user name or password; it counts towards the limit.
Answer wrongPassword(DevService &service, const Request &request);

// The answer for a right password when the person needs a further step, or none.
std::optional<Answer> secondStep(DevService &service, const Request &request, const Person &person);

// Two-factor sign-in of one person: whether it is on, switching it on with the recovery codes
// that the person gets (each works once) or off, and using a second code (the authenticator
// code or a recovery code that is left, which is then used up).
bool twoFactorEnabled(DevService &service, const QString &personId);
void enableTwoFactor(DevService &service, const QString &personId, const QStringList &recoveryCodes);
void disableTwoFactor(DevService &service, const QString &personId);
bool useSecondCode(DevService &service, const QString &personId, const QString &code);

// Test seams: the person's phone waits for approval, or the person has to sign in on a phone.
void setApprovalPending(DevService &service, const QString &personId, bool pending);

EnrollingCompany enrollingCompany(DevService &service);

} // namespace devservice::signin
