#pragma once

// A page that shows one list from the service: it loads at once, on every live event and on
// refresh, once more when asked again meanwhile. A failure shows the page's failure text; the
// service's 401 ends the session. Rows are marked busy by key while an action on one runs.

#include "zentaro/core/api.h"
#include "zentaro/core/single_flight.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zentaro {

class LiveSubscription;

class LiveListPage : public QWidget {
    Q_OBJECT

public:
    ~LiveListPage() override;

    // Single flight with one repeat; a caller during a load returns at once.
    QCoro::Task<void> load();
    void fail(std::exception_ptr error);

    bool loading() const { return _loading; }
    const std::optional<QString> &error() const { return _error; }
    const QSet<QString> &busy() const { return _busy; }

protected:
    LiveListPage(Api &api, bool arabic, std::function<void()> exit, QString failureText, QWidget *parent);

    // Asks for the list and takes it in; returns at once when the page is gone after a wait. A
    // failure reaches the caller.
    virtual QCoro::Task<void> fetch() = 0;
    // Forgets the list after a failed load.
    virtual void clear() = 0;
    virtual void rebuild() = 0;

    // The first load and the live stream; the derived page calls it once its widgets are made.
    void start();
    // Runs action with key marked busy; nothing while the key is busy. A failure reaches fail.
    QCoro::Task<void> whileBusy(QString key, std::function<QCoro::Task<void>()> action);

    Api &_api;
    const bool _arabic;
    std::function<void()> _exit;
    bool _loading = false;
    std::optional<QString> _error;
    QSet<QString> _busy;

private:
    QCoro::Task<void> loadOnce();

    const QString _failureText;
    SingleFlight _flight;
    std::unique_ptr<LiveSubscription> _subscription;
};

} // namespace zentaro
