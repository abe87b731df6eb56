// The application library's entry: the host calls korvane_app_main once, with its window.
#include "zentaro/main.h"

#include "platform/deep_links.h"
#include "platform/engine.h"
#include "platform/quiet.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/appearance.h"
#include "zentaro/core/device_identity.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace zentaro {

// =============================================================================================
// Sign-in screen (placeholder until the sign-in screen lands).
// =============================================================================================

Login::Login(Api &api, PendingLink &pendingLink, bool arabic, std::function<void()> onToggleLanguage,
             std::function<void(UserRecord)> onSignedIn, QWidget *parent)
    : QWidget(parent), _api(api), _pendingLink(pendingLink), _arabic(arabic),
      _onToggleLanguage(std::move(onToggleLanguage)), _onSignedIn(std::move(onSignedIn)) {
    setObjectName(QStringLiteral("login"));
    auto *layout = new QVBoxLayout(this);
    _title = new QLabel(this);
    _title->setTextFormat(Qt::PlainText);
    _title->setAlignment(Qt::AlignCenter);
    _language = new QPushButton(this);
    _language->setObjectName(QStringLiteral("language-toggle"));
    connect(_language, &QPushButton::clicked, this, [this] {
        if (_onToggleLanguage) _onToggleLanguage();
    });
    layout->addStretch();
    layout->addWidget(_title);
    layout->addWidget(_language, 0, Qt::AlignCenter);
    layout->addStretch();
    retranslate();
}

void Login::setArabic(bool arabic) {
    _arabic = arabic;
    retranslate();
}

void Login::retranslate() {
    _title->setText(t(_arabic, QStringLiteral("Sign in"), QStringLiteral("تسجيل الدخول")));
    _language->setText(_arabic ? QStringLiteral("English") : QStringLiteral("العربية"));
}

// ==================================== end of sign-in screen ==================================

namespace {

const QString kSignedOut = QStringLiteral("signed-out");

// The signed-in tree until the terms gate and the workspace land.
class WorkspacePlaceholder : public QWidget {
public:
    WorkspacePlaceholder(ZentaroState &state, const UserRecord &user, QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("workspace-placeholder"));
        auto *layout = new QVBoxLayout(this);
        auto *name = new QLabel(json::text(user, "name"), this);
        name->setTextFormat(Qt::PlainText);
        name->setAlignment(Qt::AlignCenter);
        auto *signOut = new QPushButton(this);
        signOut->setObjectName(QStringLiteral("sign-out"));
        auto retranslate = [signOut](bool arabic) {
            signOut->setText(t(arabic, QStringLiteral("Sign out"), QStringLiteral("تسجيل الخروج")));
        };
        retranslate(state.arabic());
        connect(&state, &ZentaroState::arabicChanged, this, retranslate);
        connect(signOut, &QPushButton::clicked, this, [exit = state.exitCallback()] { exit(); });
        layout->addStretch();
        layout->addWidget(name);
        layout->addWidget(signOut, 0, Qt::AlignCenter);
        layout->addStretch();
    }
};

class QtIdleTimer : public IdleTimer {
public:
    QtIdleTimer() { _timer.setSingleShot(true); }
    void start(std::chrono::milliseconds interval, std::function<void()> fire) override {
        QObject::disconnect(&_timer, nullptr, nullptr, nullptr);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, std::move(fire));
        _timer.start(interval);
    }
    void cancel() override { _timer.stop(); }
    bool active() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

// Fire and forget: the root never waits for the sign-out request, and its failure is ignored.
QCoro::Task<void> logoutQuietly(QPointer<Api> api) {
    if (!api) co_return;
    try {
        co_await api->logout();
    } catch (...) {
    }
}

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

} // namespace

QCoro::Task<void> loadAppearance(QEventLoop *loop, bool *done) {
    co_await AppearanceController::instance().load();
    *done = true;
    loop->quit();
}

std::unique_ptr<IdleTimer> makeIdleTimer() { return std::make_unique<QtIdleTimer>(); }

// ---------------------------------------------------------------------------------------------
// The two trees. The terms gate and the workspace plug in here.

QWidget *buildSignedOut(ZentaroState &state, QWidget *parent) {
    QPointer<ZentaroState> root(&state);
    auto *login = new Login(
        state.api(), state.pendingLink(), state.arabic(),
        [root] {
            if (root) root->onToggleLanguage();
        },
        [root](UserRecord user) {
            if (root) root->onSignedIn(std::move(user));
        },
        parent);
    QObject::connect(&state, &ZentaroState::arabicChanged, login, &Login::setArabic);
    return login;
}

QWidget *buildSignedIn(ZentaroState &state, const UserRecord &user, QWidget *parent) {
    // PolicyGate(api, arabic, exit) around Workspace(api, user, arabic, exit, onUserChanged).
    return new WorkspacePlaceholder(state, user, parent);
}

void applyAppearance(bool dark) { AppTheme::install(dark); }

// ---------------------------------------------------------------------------------------------

ZentaroState::ZentaroState(Zentaro &root, RootOptions options)
    : _root(root), _options(std::move(options)), _pendingLink(new PendingLink(this)) {
    _idle = _options.idleTimer ? _options.idleTimer() : makeIdleTimer();
    _api = std::make_unique<Api>(_options.baseAddress);
    _api->setDeviceDescription(&DeviceIdentity::metadata);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    qApp->installEventFilter(this);
}

ZentaroState::~ZentaroState() {
    qApp->removeEventFilter(this);
    if (_qtTexts) QCoreApplication::removeTranslator(_qtTexts.get());
    if (_idle) _idle->cancel();
}

QString ZentaroState::treeKey() const {
    if (!_user) return kSignedOut;
    return json::text(*_user, "id");
}

std::function<void()> ZentaroState::exitCallback() {
    // Screens keep this beyond the root's life in their callbacks; it checks the root first.
    QPointer<ZentaroState> self(this);
    return [self] {
        if (self) self->exit();
    };
}

bool ZentaroState::eventFilter(QObject *watched, QEvent *event) {
    if (_user && isUserInput(event->type())) touch();
    return QObject::eventFilter(watched, event);
}

void ZentaroState::setArabic(bool arabic) {
    const bool changed = arabic != _arabic;
    _arabic = arabic;
    QLocale::setDefault(QLocale(arabic ? QLocale::Arabic : QLocale::English));
    // Qt's own texts (standard buttons, the fields' context menus) in the same language.
    if (arabic && !_qtTexts) {
        auto texts = std::make_unique<QTranslator>();
        if (texts->load(QLocale(QLocale::Arabic), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(texts.get());
            _qtTexts = std::move(texts);
        }
    } else if (!arabic && _qtTexts) {
        QCoreApplication::removeTranslator(_qtTexts.get());
        _qtTexts.reset();
    }
    QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    if (changed) Q_EMIT arabicChanged(arabic);
}

void ZentaroState::rebuild() {
    QWidget *tree = _user ? buildSignedIn(*this, *_user, &_root) : buildSignedOut(*this, &_root);
    tree->setObjectName(QStringLiteral("app-") + treeKey());
    _root.replaceTree(tree);
    Q_EMIT treeRebuilt();
}

void ZentaroState::touch() {
    if (_idle) _idle->cancel();
    if (!_user || !json::isTrue(*_user, "_shared")) return;
    QPointer<ZentaroState> self(this);
    _idle->start(_options.idleLimit, [self] {
        if (self) self->exit();
    });
}

void ZentaroState::exit() {
    if (_idle) _idle->cancel();
    if (_options.clearBadge) _options.clearBadge();   // AppBadge::clearSignedOut
    // Forgets the token at once (the live stream ends); the request itself is not awaited.
    auto logout = logoutQuietly(QPointer<Api>(_api.get()));
    // The language stays as it was, so the sign-in screen keeps the last one.
    _user.reset();
    rebuild();
}

void ZentaroState::onSignedIn(UserRecord user) {
    _user = std::move(user);
    const bool arabic = json::text(*_user, "language") == QStringLiteral("ar");
    _arabic = arabic;
    setArabic(arabic);
    rebuild();
    touch();
    // A link that came while the sign-in ran is noticed now.
    if (const auto link = _pendingLink->value()) receiveCompanyLink(*link);
}

void ZentaroState::onUserChanged(const QJsonObject &changes) {
    if (!_user) return;
    UserRecord merged = *_user;
    for (auto it = changes.begin(); it != changes.end(); ++it) merged.insert(it.key(), it.value());
    _user = std::move(merged);
    setArabic(json::text(changes, "language") == QStringLiteral("ar"));
    Q_EMIT userChanged();
}

void ZentaroState::onToggleLanguage() { setArabic(!_arabic); }

void ZentaroState::receiveCompanyLink(const QUrl &link) {
    _pendingLink->set(link);
    if (!_user || _linkNoticeShown || _noticeScheduled) return;
    _noticeScheduled = true;
    // After the screens of this turn have been built.
    QTimer::singleShot(0, this, [this] {
        _noticeScheduled = false;
        showLinkNotice();
    });
}

void ZentaroState::showLinkNotice() {
    QWidget *tree = _root.tree();
    if (!_user || _linkNoticeShown || !tree) return;
    _linkNoticeShown = true;
    // A child of the session's tree, so a sign-out removes it with everything else.
    auto *notice = new QMessageBox(tree);
    notice->setObjectName(QStringLiteral("company-link-notice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setTextFormat(Qt::PlainText);
    notice->setIcon(QMessageBox::Information);
    notice->setWindowTitle(t(_arabic, QStringLiteral("Company link"), QStringLiteral("رابط شركة")));
    notice->setText(t(_arabic,
                      QStringLiteral("You are signed in. To change company, sign out first, then review the link "
                                     "on the sign-in screen."),
                      QStringLiteral("أنت مسجّل الدخول حاليًا. إذا أردت تغيير الشركة، سجّل الخروج أولًا ثم راجع "
                                     "الرابط في شاشة الدخول.")));
    QPushButton *ok = notice->addButton(t(_arabic, QStringLiteral("OK"), QStringLiteral("حسنًا")), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("company-link-ok"));
    notice->setWindowModality(Qt::WindowModal);
    auto closed = [self = QPointer<ZentaroState>(this)] {
        if (self) self->_linkNoticeShown = false;
    };
    connect(notice, &QDialog::finished, this, closed);
    connect(notice, &QObject::destroyed, this, closed);
    notice->open();
}

// ---------------------------------------------------------------------------------------------

Zentaro::Zentaro(RootOptions options, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zentaro"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _state = std::make_unique<ZentaroState>(*this, std::move(options));
    connect(&AppearanceController::instance(), &AppearanceController::changed, this,
            [] { applyAppearance(AppearanceController::instance().dark()); });
    _state->rebuild();
}

Zentaro::~Zentaro() {
    // The tree's screens hold the state's callbacks; they go before the state.
    delete _tree;
    _state.reset();
}

void Zentaro::replaceTree(QWidget *tree) {
    if (QWidget *old = _tree) {
        // The old tree may be what called exit, so it goes from the event loop; its dialogs
        // are closed now, so no nested loop keeps it alive.
        for (QDialog *dialog : old->findChildren<QDialog *>()) dialog->reject();
        old->hide();
        layout()->removeWidget(old);
        old->setParent(nullptr);
        old->deleteLater();
    }
    _tree = tree;
    layout()->addWidget(tree);
    tree->show();
}

void Zentaro::listenToLinks(platform::DeepLinks &links) {
    QPointer<ZentaroState> state(_state.get());
    links.listen(_state.get(), [state](const QUrl &link) {
        if (state) state->receiveCompanyLink(link);
    });
}

} // namespace zentaro

// ---------------------------------------------------------------------------------------------

extern "C" Q_DECL_EXPORT void korvane_app_main(const platform::EngineContext &context) {
    platform::silenceQtMessages();
    using namespace zentaro;
    QWidget *window = context.window;

    // The deep-link source first, so that no link is lost before the root listens.
    auto *links = new platform::DeepLinks(context.arguments, defaultBaseAddress(), window);

    // The first frame already has the stored appearance.
    {
        QEventLoop loop;
        bool done = false;
        auto loading = loadAppearance(&loop, &done);
        if (!done) loop.exec();
    }
    applyAppearance(AppearanceController::instance().dark());

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    RootOptions options;
    // The badge caller sets options.clearBadge (AppBadge::clearSignedOut) here.
    auto *root = new Zentaro(std::move(options), window);
    layout->addWidget(root);
    root->listenToLinks(*links);
    QObject::connect(links, &platform::DeepLinks::activated, window, [window] {
        window->showNormal();
        window->raise();
        window->activateWindow();
    });
}
