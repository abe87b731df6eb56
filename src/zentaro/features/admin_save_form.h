#pragma once

// The content of an administration dialog that saves with one request: the department dialog,
// the employee editor and the password reset.

#include "zentaro/core/api.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace zentaro {

class AdminSaveForm : public QWidget {
public:
    // What the dialog finishes with when the session ended.
    static QString signedOut() { return QStringLiteral("signed-out"); }

protected:
    AdminSaveForm(SessionRequest request, bool arabic) : _request(std::move(request)), _arabic(arabic) {}

    // Shows saving and the error line.
    virtual void refresh() = 0;
    // Finishes the dialog that holds the form.
    void close(QVariant value);
    // Sends the save. Success finishes the dialog with true. A failure keeps the entered values
    // for another try and shows its text; a 401 also finishes the dialog signed out. Nothing
    // happens once the form is gone.
    QCoro::Task<void> send(QString method, QString path, JsonBody body);

    SessionRequest _request;
    bool _arabic;
    std::optional<QString> _error;
    bool _saving = false;
};

} // namespace zentaro
