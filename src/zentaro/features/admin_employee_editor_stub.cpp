// Until the employee editor and the password reset stand, their dialogs open nothing.
#include "zentaro/features/admin_employee_editor.h"

namespace zentaro::admin {

QCoro::Task<bool> editEmployee(QWidget *, SessionRequest, std::optional<QJsonObject>, QList<QJsonObject>,
                               QList<QJsonObject>, bool, std::function<void()>) {
    co_return false;
}

QCoro::Task<void> resetPassword(QWidget *, SessionRequest, QJsonObject, bool, std::function<void()>) { co_return; }

} // namespace zentaro::admin
