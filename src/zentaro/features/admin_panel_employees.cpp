// The administration panel's operations on one employee: the editor, the password reset and
// the devices page.
#include "zentaro/features/admin_employee_editor.h"
#include "zentaro/features/admin_panel.h"
#include "zentaro/features/devices.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/json_access.h"

namespace zentaro {

namespace {

// The reset as a dialog with a result, for editorDialog.
QCoro::Task<bool> resetDialog(QWidget *context, SessionRequest call, QJsonObject employee, bool arabic,
                              std::function<void()> exit) {
    QCoro::Task<void> reset = admin::resetPassword(context, std::move(call), std::move(employee), arabic, std::move(exit));
    co_await std::move(reset);
    co_return true;
}

} // namespace

QCoro::Task<void> AdminPanel::edit(std::optional<QJsonObject> employee) {
    QPointer<AdminPanel> self(this);
    SessionRequest call = request();
    const QList<QJsonObject> employees = _employees;
    const QList<QJsonObject> departments = _departments;
    // Made in statements of their own: GCC 12 destroys the temporaries of a co_await twice.
    std::function<QCoro::Task<bool>(QWidget *)> builder = [=, this](QWidget *context) {
        return admin::editEmployee(context, call, employee, employees, departments, _arabic, _exit);
    };
    QCoro::Task<bool> dialog = editorDialog<bool>(std::move(builder));
    const bool saved = co_await std::move(dialog);
    if (self && saved) co_await load();
}

QCoro::Task<void> AdminPanel::resetPassword(QJsonObject employee) {
    QPointer<AdminPanel> self(this);
    SessionRequest call = request();
    setBusy(true);
    std::function<QCoro::Task<bool>(QWidget *)> builder = [=, this](QWidget *context) -> QCoro::Task<bool> {
        return resetDialog(context, call, employee, _arabic, _exit);
    };
    QCoro::Task<bool> dialog = editorDialog<bool>(std::move(builder));
    co_await std::move(dialog);
    if (self) setBusy(false);
}

QCoro::Task<void> AdminPanel::openDevices(QJsonObject employee) {
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    auto *page = new EmployeeDevices(_api, _arabic, json::text(employee, "id"), json::text(employee, "name"), _exit);
    co_await navigator->push(page);
}

} // namespace zentaro
