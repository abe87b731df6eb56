#pragma once

// Opening the service's privacy pages in the user's browser.

#include <QString>

#include <QCoroTask>

class QWidget;

namespace zentaro {

// The privacy page (a build setting; by default privacyPageFor the service's base address) and
// its personal-data deletion section.
QString privacyPageUrl();
QString privacyDeletionUrl();

// "/privacy/" on the scheme, host and port of a base address: "https://host/api" gives
// "https://host/privacy/". Empty when the base has no scheme or host.
QString privacyPageFor(const QString &baseAddress);

// Opens url in the external browser. When that fails or the platform answers that it did not
// open it, and context is still there, shows a snack bar with the address as selectable text.
// Never fails towards its caller.
QCoro::Task<void> openSafetyLink(QWidget *context, QString url);

} // namespace zentaro
