#pragma once

// Sara signed in against a fresh stand-in service, her drafts read, and a shown navigator for
// a chat screen. The live stream waits ten minutes to reconnect once a test has ended it, so
// that only the screen's own loads run.

#include "support/service_fixture.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/chat_drafts.h"

#include <QWidget>

#include <chrono>
#include <memory>

namespace testing {

struct ChatScreenFixture {
    ChatScreenFixture() {
        api.setTimingsForTesting(zentaro::ApiTimings{.backoffUnit = std::chrono::minutes(10)});
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        await(api.draftsFor(QStringLiteral("u-sara")).ready());
        navigator->resize(900, 760);
        navigator->show();
    }
    ~ChatScreenFixture() {
        navigator.reset();
        QTest::qWait(20);
    }

    ServiceFixture fx;
    zentaro::Api api{fx.base()};
    QWidget *root = new QWidget;
    std::unique_ptr<platform::Navigator> navigator = std::make_unique<platform::Navigator>(root);
};

} // namespace testing
