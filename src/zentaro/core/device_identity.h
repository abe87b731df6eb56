#pragma once

// How this device describes itself at sign-in.

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

namespace zentaro {

class DeviceIdentity {
public:
    // {"platform": "windows", "name": the host name cut to 80 characters, or "windows"}.
    static QCoro::Task<QJsonObject> metadata();
    // The same for a given host name.
    static QJsonObject describe(const QString &hostName);
};

} // namespace zentaro
