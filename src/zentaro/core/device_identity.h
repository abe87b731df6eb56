#pragma once

// How this device describes itself at sign-in.

#include "zentaro/core/json_body.h"

#include <QString>

#include <QCoroTask>

namespace zentaro {

class DeviceIdentity {
public:
    // {"platform": "windows", "name": the host name cut to 80 characters, or "windows"}.
    static QCoro::Task<JsonBody> metadata();
    // The same for a given host name.
    static JsonBody describe(const QString &hostName);
};

} // namespace zentaro
