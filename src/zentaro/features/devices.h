#pragma once

// The devices page in its two faces: an employee's own devices (the approved phone and the
// computers signed in) and an administrator's view of one employee's phones with approve,
// reject and revoke. Everything shown is the service's last answer, fetched again after each
// change.

#include "zentaro/core/api.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace platform {
class RefreshControl;
}

namespace zentaro {

class PageRowList;

// A device time (seconds since the Unix epoch, fraction allowed) as local medium date, " · "
// and time of day; "—" for anything that is not a number. Values beyond a date's range clamp.
QString deviceTime(const QJsonValue &value, bool arabic);

// Asks before a phone is approved in place of the approved one (replaces: that phone's id).
// Without one it answers true at once and shows nothing; dismissal answers false.
QCoro::Task<bool> confirmPhoneReplacement(QWidget *context, bool arabic, std::optional<QString> replaces);

class DevicesPage : public QWidget {
    Q_OBJECT

public:
    // With an employee id, the administrator's view of that employee. Fetches at once.
    DevicesPage(Api &api, bool arabic, std::function<void()> exit, std::optional<QString> employeeId = std::nullopt,
                std::optional<QString> employeeName = std::nullopt, QWidget *parent = nullptr);
    ~DevicesPage() override;

    bool admin() const { return _employeeId.has_value(); }
    QString route() const;

    // One action with the page's busy flag and failure texts; nothing while busy.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> fetch();
    // Asks, then signs out one session or every computer (own view), or rejects or revokes a
    // phone (administrator's view); then fetches again.
    QCoro::Task<void> remove(std::optional<QJsonObject> device);
    // Approves a phone request, asking first when it replaces the approved phone.
    QCoro::Task<void> approve(QJsonObject device);

    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QJsonObject> &data() const { return _data; }
    PageRowList *list() const { return _list; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    SessionRequest &request();
    // One change and the fetch after it.
    QCoro::Task<void> send(QString method, QString path, std::optional<JsonBody> body);
    void refresh();
    void actionPressed(const QString &key, int action);
    void rowPressed(const QString &key);
    QList<QJsonObject> sessions() const;   // the computer sessions, the primary phone left out
    QList<QJsonObject> devices() const;

    Api &_api;
    bool _arabic;
    std::function<void()> _exit;
    std::optional<QString> _employeeId;
    std::optional<QString> _employeeName;
    std::optional<SessionRequest> _request;
    std::optional<QJsonObject> _data;
    bool _busy = false;
    std::optional<QString> _error;
    QHash<QString, QJsonObject> _rowKeys;   // the record of each row's key

    platform::RefreshControl *_refresh = nullptr;
    QToolButton *_refreshButton = nullptr;
    QPushButton *_back = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLabel = nullptr;
    PageRowList *_list = nullptr;
};

// The signed-in employee's own devices.
class MyDevices : public DevicesPage {
    Q_OBJECT

public:
    MyDevices(Api &api, bool arabic, std::function<void()> exit, QWidget *parent = nullptr)
        : DevicesPage(api, arabic, std::move(exit), std::nullopt, std::nullopt, parent) {}
};

// One employee's phones, for an administrator.
class EmployeeDevices : public DevicesPage {
    Q_OBJECT

public:
    EmployeeDevices(Api &api, bool arabic, QString employeeId, QString employeeName, std::function<void()> exit,
                    QWidget *parent = nullptr)
        : DevicesPage(api, arabic, std::move(exit), std::move(employeeId), std::move(employeeName), parent) {}
};

} // namespace zentaro
