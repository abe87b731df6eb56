#pragma once

// The application library's entry and its root: the session, the language, the shared-device
// idle sign-out and the sign-out callback `exit` that every screen calls.

#include "zentaro/core/api.h"
#include "zentaro/core/company_links.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTranslator;

namespace platform {
struct EngineContext;
class DeepLinks;
} // namespace platform

namespace zentaro {

// The signed-in user as the service describes it, plus the local "_shared".
using UserRecord = QJsonObject;

// =============================================================================================
// Sign-in screen. Made by the root with the Api, the pending link, the language and the two
// callbacks. (Placeholder until the sign-in screen lands: it shows a title and the language
// button only.)
// =============================================================================================
class Login : public QWidget {
    Q_OBJECT

public:
    Login(Api &api, PendingLink &pendingLink, bool arabic, std::function<void()> onToggleLanguage,
          std::function<void(UserRecord)> onSignedIn, QWidget *parent = nullptr);

    // The root calls this when the language changes while the screen is shown.
    void setArabic(bool arabic);

private:
    void retranslate();

    Api &_api;
    PendingLink &_pendingLink;
    bool _arabic;
    std::function<void()> _onToggleLanguage;
    std::function<void(UserRecord)> _onSignedIn;
    QLabel *_title = nullptr;
    QPushButton *_language = nullptr;
};
// ==================================== end of sign-in screen ==================================

// The shared-device idle timer, injectable so tests need not wait 900 s.
class IdleTimer {
public:
    virtual ~IdleTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
};

// A one-shot QTimer.
std::unique_ptr<IdleTimer> makeIdleTimer();

// What the root takes from outside: everything has the product's default.
struct RootOptions {
    QString baseAddress = defaultBaseAddress();
    std::chrono::milliseconds idleLimit{900'000};
    std::function<std::unique_ptr<IdleTimer>()> idleTimer = makeIdleTimer;
    // Clears the taskbar badge for the signed-out state; set by the badge caller.
    std::function<void()> clearBadge;
};

class Zentaro;

// The root's state: the one Api, the session, the language and the idle sign-out.
class ZentaroState : public QObject {
    Q_OBJECT

public:
    ZentaroState(Zentaro &root, RootOptions options);
    ~ZentaroState() override;

    Api &api() { return *_api; }
    const std::optional<UserRecord> &user() const { return _user; }
    bool arabic() const { return _arabic; }
    PendingLink &pendingLink() { return *_pendingLink; }
    // "signed-out", or the signed-in user's id: the key of the whole screen tree.
    QString treeKey() const;
    bool linkNoticeShown() const { return _linkNoticeShown; }

    // The sign-out callback: stops the idle timer, clears the badge, starts Api::logout without
    // waiting, and drops the user (the whole tree is rebuilt). Safe to call repeatedly.
    void exit();
    // Restarts the idle sign-out when the user signed in on a shared device.
    void touch();
    void receiveCompanyLink(const QUrl &link);
    void onSignedIn(UserRecord user);
    void onUserChanged(const QJsonObject &changes);
    void onToggleLanguage();

    std::function<void()> exitCallback();

Q_SIGNALS:
    // The language changed while the tree stays (a toggle, or the user's "language").
    void arabicChanged(bool arabic);
    // The signed-in user's map changed without a new session.
    void userChanged();
    // A new tree was built for a new session.
    void treeRebuilt();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class Zentaro;
    void setArabic(bool arabic);
    void rebuild();
    void showLinkNotice();

    Zentaro &_root;
    RootOptions _options;
    std::unique_ptr<Api> _api;
    std::optional<UserRecord> _user;
    bool _arabic = false;
    std::unique_ptr<IdleTimer> _idle;
    PendingLink *_pendingLink;
    bool _linkNoticeShown = false;
    bool _noticeScheduled = false;
    std::unique_ptr<QTranslator> _qtTexts;
};

// The root component: holds the current screen tree, rebuilt for every session.
class Zentaro : public QWidget {
    Q_OBJECT

public:
    explicit Zentaro(RootOptions options = {}, QWidget *parent = nullptr);
    ~Zentaro() override;

    ZentaroState &state() { return *_state; }
    // The tree of the current session (its object name is "app-" + the tree key).
    QWidget *tree() const { return _tree; }

    // Receives links from the deep-link source from now on (and those it kept until now).
    void listenToLinks(platform::DeepLinks &links);

private:
    friend class ZentaroState;
    void replaceTree(QWidget *tree);

    QPointer<QWidget> _tree;
    std::unique_ptr<ZentaroState> _state;
};

// The two trees the root shows. Signed out: the sign-in screen. Signed in: the terms gate
// around the workspace.
QWidget *buildSignedOut(ZentaroState &state, QWidget *parent);
QWidget *buildSignedIn(ZentaroState &state, const UserRecord &user, QWidget *parent);

// Loads the stored appearance, then sets `done` and ends `loop`.
QCoro::Task<void> loadAppearance(class QEventLoop *loop, bool *done);

// Applies the light or dark appearance to the application.
void applyAppearance(bool dark);

} // namespace zentaro

// The entry the host calls once with its window: creates the deep-link source, waits for the
// stored appearance, then runs the root inside the window.
extern "C" Q_DECL_EXPORT void korvane_app_main(const platform::EngineContext &context);
