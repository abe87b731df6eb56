/*
 * Sends the one request of an administration form and ends its dialog by the outcome: true on
 * success, signedOut() when the session is over. Other failures leave the dialog open with an
 * error text.
 */
#include "zentaro/features/admin_save_form.h"

#include "platform/widgets/modal_dialog.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/texts.h"

#include <QPointer>

namespace zentaro {

void AdminSaveForm::close(QVariant value) {
    if (platform::ModalDialog *dialog = platform::ModalDialog::of(this)) dialog->finish(std::move(value));
}

QCoro::Task<void> AdminSaveForm::send(QString method, QString path, JsonBody body) {
    QPointer<AdminSaveForm> self(this);
    const bool arabic = _arabic;
    _saving = true;
    _error.reset();
    refresh();
    // A copy, because the form and its _request may be destroyed during the await.
    const SessionRequest request = _request;
    std::exception_ptr failure;
    try {
        co_await request(method, path, body);
    } catch (...) {
        // Kept until after the self check, so neither outcome touches a destroyed form.
        failure = std::current_exception();
    }
    if (!self) co_return;
    _saving = false;
    if (!failure) {
        refresh();
        close(QVariant(true));
        co_return;
    }
    _error = ownFailureText(
        failure, t(arabic, QStringLiteral("Something went wrong. Try again."), QStringLiteral("حدث خطأ. حاول مرة أخرى.")));
    refresh();
    if (endsSession(failure)) close(QVariant(signedOut()));
}

} // namespace zentaro
