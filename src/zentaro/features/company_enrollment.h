#pragma once

// The page on which the authorised administrator of a newly enrolled company creates the
// company's administrator account from a one-time setup invitation. Nobody is signed in while
// it is shown: the request goes out without a token.

#include "zentaro/core/json_body.h"

#include <QJsonObject>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zentaro {

class Api;

class CompanyEnrollment : public QWidget {
    Q_OBJECT

public:
    CompanyEnrollment(Api &api, bool arabic, QWidget *parent = nullptr);
    ~CompanyEnrollment() override;

    bool busy() const { return _busy; }

    // Runs the form's check and, when every field passes, sends the enrollment.
    void submit();
    // The back action: leaves the page with no result, unless the request is running.
    void leave();

Q_SIGNALS:
    // The page closes: {"company_code", "username"} after a successful enrollment, or none when
    // the user left it.
    void finished(std::optional<QJsonObject> result);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Field {
        QLabel *caption = nullptr;
        QLineEdit *edit = nullptr;
        QLabel *error = nullptr;
        int minimum = 0;
        int maximum = 0;
        bool hidden = false;
    };

    Field makeField(QWidget *parent, const QString &key, const QString &label, int minimum, int maximum,
                    bool hidden);
    bool check();
    QString checkField(const Field &field) const;
    QCoro::Task<void> send(std::optional<JsonBody> body, QString sentCode, QString username);
    static QJsonObject enrolled(const QJsonValue &answer, const QString &sentCode, const QString &username);
    void setBusy(bool busy);
    void showError(const std::optional<QString> &error);

    Api &_api;
    bool _arabic;
    Field _companyCode;
    Field _invitation;
    Field _name;
    Field _username;
    Field _password;
    Field _confirmation;
    bool _busy = false;
    bool _closed = false;
    bool _shownOnce = false;
    QToolButton *_back = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_create = nullptr;
};

} // namespace zentaro
