#pragma once

// A toast client that keeps what it was asked to show and can click a toast, for screens that
// alert; the desktop's own client is tested against a stand-in notification service.

#include "platform/notifications/toast_client.h"

#include <QList>

namespace testing {

class RecordingToasts : public platform::ToastClient {
public:
    QList<platform::Toast> shown;
    int withdrawals = 0;
    bool refuseInitialize = false;

    QCoro::Task<void> initialize(QString, QString, QString, ClickHandler onClick) override {
        if (refuseInitialize) throw platform::ToastError("no notification service");
        if (!_click) _click = std::move(onClick);
        co_return;
    }
    QCoro::Task<void> show(platform::Toast toast) override {
        shown.append(std::move(toast));
        co_return;
    }
    QCoro::Task<void> withdrawAll() override {
        ++withdrawals;
        co_return;
    }
    // A click on a toast whose launch argument is launchArgument.
    void click(const std::optional<QString> &launchArgument) {
        if (_click) _click(launchArgument);
    }

private:
    ClickHandler _click;
};

} // namespace testing
