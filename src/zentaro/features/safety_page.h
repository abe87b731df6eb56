#pragma once

// The "Privacy and safety" page of an employee (privacy links, the terms, reporting a person,
// blocked people and the user's own reports) and, for a company administrator, the "Company
// reports" page on which the company's reports are reviewed and closed.

#include "zentaro/core/api.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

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

// The lines of a report's snapshot (a JSON object written as text): its values in the written
// order without "created", a list's items joined by "، ". None for a value that is not the text
// of an object.
QStringList snapshotLines(const QJsonValue &snapshot);

class SafetyPage : public QWidget {
    Q_OBJECT

public:
    // Starts loading at once.
    SafetyPage(Api &api, bool arabic, bool admin, QWidget *parent = nullptr);
    ~SafetyPage() override;

    // The reports, then (employee only) the blocked people; never fails towards its caller.
    QCoro::Task<void> load();
    // The administrator's review of one report: asks for the outcome and stores it.
    QCoro::Task<void> review(QJsonObject report);
    // Asks to unblock one person, then reloads.
    QCoro::Task<void> unblock(QString personId);
    // The report dialog about a person of the user's choice, then a reload.
    QCoro::Task<void> reportPerson();
    // Pushes the terms of use on the nearest navigator.
    void showTerms();

    bool admin() const { return _admin; }
    bool loading() const { return _loading; }
    const std::optional<QString> &error() const { return _error; }
    const QList<QJsonObject> &reports() const { return _reports; }
    const QList<QJsonObject> &blocks() const { return _blocks; }
    PageRowList *list() const { return _list; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    SessionRequest &request();
    void refresh();
    void rowPressed(const QString &key);
    void actionPressed(const QString &key, int action);

    Api &_api;
    bool _arabic;
    bool _admin;
    std::optional<SessionRequest> _request;
    QList<QJsonObject> _reports;
    QList<QJsonObject> _blocks;
    bool _loading = true;
    std::optional<QString> _error;
    QHash<QString, QJsonObject> _reportRows;   // the report of each card's key

    platform::RefreshControl *_refresh = nullptr;
    QToolButton *_refreshButton = nullptr;
    QPushButton *_back = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLabel = nullptr;
    PageRowList *_list = nullptr;
};

} // namespace zentaro
