#include "zentaro/core/device_identity.h"

#include <QSysInfo>

namespace zentaro {

namespace {

constexpr qsizetype kNameLimit = 80;
const QString kPlatform = QStringLiteral("windows");

} // namespace

JsonBody DeviceIdentity::describe(const QString &hostName) {
    QString name = hostName.left(kNameLimit);
    // Never leave half of a surrogate pair at the cut.
    if (name.size() == kNameLimit && name.back().isHighSurrogate()) name.chop(1);
    if (name.isEmpty()) name = kPlatform;
    return JsonBody{{"platform", kPlatform}, {"name", name}};
}

QCoro::Task<JsonBody> DeviceIdentity::metadata() { co_return describe(QSysInfo::machineHostName()); }

} // namespace zentaro
