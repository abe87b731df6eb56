#pragma once

// The application library's entry and its root: the session, the language, the shared-device
// idle sign-out and the sign-out callback `exit` that every screen calls.

#include "zentaro/core/api.h"
#include "zentaro/core/company_links.h"
#include "platform/widgets/navigator.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTranslator;

namespace platform {
struct EngineContext;
class DeepLinks;
class Navigator;
} // namespace platform

namespace zentaro {

// The signed-in user as the service describes it, plus the local "_shared".
using UserRecord = QJsonObject;

// =============================================================================================
// Sign-in screen: settles the company (remembered, a typed join code or company code, or a
// company link), signs an employee in with the further code or approval steps, and hands the
// signed-in user to the root. Made by the root with the Api, the pending link, the language and
// the two callbacks.
// =============================================================================================
class CompanyEnrollment;

class Login : public QWidget {
    Q_OBJECT

public:
    Login(Api &api, PendingLink &pendingLink, bool arabic, std::function<void()> onToggleLanguage,
          std::function<void(UserRecord)> onSignedIn, QWidget *parent = nullptr);
    ~Login() override;

    // The root calls this when the language changes while the screen is shown.
    void setArabic(bool arabic);

    // How long the remembered company may take to read before it counts as absent; tests
    // shorten it.
    static inline std::chrono::milliseconds companyReadLimit{3000};

protected:
    bool event(QEvent *event) override;

private:
    void onIncomingLink();
    void resolveLink();
    void confirmCompany();
    void submit();
    void cancelCandidate();
    void cancelChange();
    void change();
    void openEnrollment();
    QCoro::Task<void> runEnrollment(QWidget *page);
    void closeEnrollment(std::optional<QJsonObject> result);
    void openPrivacy();

    QCoro::Task<void> loadCompany();
    QCoro::Task<void> runResolve(qint64 generation, QString input);
    QCoro::Task<void> runConfirm(qint64 generation, LinkedCompany candidate);
    QCoro::Task<void> runSignIn(QString company, QString username, QString password, bool shared, QString code);
    void settleLoad(std::optional<LinkedCompany> company, bool apply);
    enum class ResolveFailure { None, NotFound, Unreachable };
    static LinkedCompany resolvedCompany(const QString &parsed, const QJsonValue &answer);
    void finishResolve(std::optional<LinkedCompany> company, ResolveFailure failure);
    void finishConfirm(qint64 generation, LinkedCompany candidate, bool saved);
    void finishSignIn(UserRecord user, bool shared);
    void failSignIn(std::exception_ptr failure);

    // The company code that goes to the sign-in: the selected company's, else the enrolled one.
    QString signInCompanyCode() const;
    void clearSecrets();
    // Puts the keyboard focus where the user goes on: the candidate, the entry or the sign-in.
    void focusFirstField();
    void showSnack(const QString &text);
    // Brings every control in line with the state (the screen's build).
    void refresh();
    void paintIcons();

    Api &_api;
    PendingLink &_pendingLink;
    bool _arabic;
    std::function<void()> _onToggleLanguage;
    std::function<void(UserRecord)> _onSignedIn;

    // The state, in the order the screen reads it.
    QString _enrolledCode;
    bool _shared = true;
    bool _signingIn = false;
    bool _codeRequired = false;
    std::optional<LinkedCompany> _company;
    std::optional<LinkedCompany> _candidate;
    bool _loading = false;
    bool _loadSettled = false;
    bool _checking = false;
    bool _changing = false;
    qint64 _lookupGeneration = 0;
    std::optional<QString> _error;
    bool _approvalPending = false;
    bool _placed = false;   // had a parent
    bool _gone = false;     // taken out of the root's tree

    // The controls.
    platform::Navigator *_pages = nullptr;
    QPointer<CompanyEnrollment> _enrollment;
    QWidget *_signInPage = nullptr;
    QWidget *_brand = nullptr;
    QToolButton *_privacy = nullptr;
    QPushButton *_language = nullptr;
    QLabel *_heading = nullptr;
    QWidget *_companySection = nullptr;
    QProgressBar *_loadingBar = nullptr;
    QFrame *_candidateCard = nullptr;
    QLabel *_candidateName = nullptr;
    QLabel *_candidateText = nullptr;
    QPushButton *_confirm = nullptr;
    QPushButton *_candidateCancel = nullptr;
    QWidget *_entry = nullptr;
    QLabel *_entryText = nullptr;
    QLabel *_candidateIcon = nullptr;
    QAction *_linkIcon = nullptr;
    QLabel *_rowIcon = nullptr;
    QLabel *_approvalIcon = nullptr;
    QLabel *_linkCaption = nullptr;
    QLineEdit *_link = nullptr;
    QPushButton *_continue = nullptr;
    QPushButton *_entryCancel = nullptr;
    QWidget *_companyRow = nullptr;
    QLabel *_companyName = nullptr;
    QPushButton *_change = nullptr;
    QLabel *_companyError = nullptr;
    QWidget *_signInBlock = nullptr;
    QLabel *_usernameCaption = nullptr;
    QLineEdit *_username = nullptr;
    QLabel *_passwordCaption = nullptr;
    QLineEdit *_password = nullptr;
    QLabel *_codeCaption = nullptr;
    QLineEdit *_code = nullptr;
    QCheckBox *_sharedBox = nullptr;
    QLabel *_signInError = nullptr;
    QFrame *_approval = nullptr;
    QLabel *_approvalTitle = nullptr;
    QLabel *_approvalText = nullptr;
    QPushButton *_signIn = nullptr;
    QPushButton *_enroll = nullptr;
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

struct WorkspaceOptions;

// What the root takes from outside: everything has the product's default.
struct RootOptions {
    QString baseAddress = defaultBaseAddress();
    std::chrono::milliseconds idleLimit{900'000};
    std::function<std::unique_ptr<IdleTimer>()> idleTimer = makeIdleTimer;
    // Clears the taskbar badge for the signed-out state; set by the badge caller.
    std::function<void()> clearBadge;
    // Changes what each workspace takes from its surroundings (tests give their own toasts).
    std::function<void(WorkspaceOptions &)> workspace;
};

class Zentaro;
class DesktopNavigation;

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
    const RootOptions &options() const { return _options; }
    // The workspace's page and unread total, shared by the workspace and the desktop frame.
    DesktopNavigation &navigation() { return *_navigation; }
    // The signed-in application's navigator; null while signed out.
    platform::Navigator *navigator() const { return _navigator; }

    // The sign-out callback: stops the idle timer, clears the badge, starts Api::logout without
    // waiting, and drops the user (the whole tree is rebuilt). Safe to call repeatedly.
    void exit();
    // Restarts the idle sign-out when the user signed in on a shared device.
    void touch();
    void receiveCompanyLink(const QUrl &link);
    void onSignedIn(UserRecord user);
    void onUserChanged(const QJsonObject &changes);
    void onToggleLanguage();
    // A click on a side-dock item: the focus goes, the navigator returns to its first route,
    // and the workspace (when one lives) selects the page.
    void onSelectDock(int index);

    // `exit` for the screens of the current session; a call after that session ended does
    // nothing.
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
    DesktopNavigation *_navigation;
    QPointer<platform::Navigator> _navigator;
    std::unique_ptr<Api> _api;
    std::optional<UserRecord> _user;
    bool _arabic = false;
    std::unique_ptr<IdleTimer> _idle;
    PendingLink *_pendingLink;
    bool _linkNoticeShown = false;
    bool _noticeScheduled = false;
    quint64 _session = 0;   // one per screen tree, so per sign-in and sign-out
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
    // `outer` is what the root holds: the tree itself, or the photo scope around it.
    void replaceTree(QWidget *outer, QWidget *tree);

    QPointer<QWidget> _outer;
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
