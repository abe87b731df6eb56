// The application library's entry: the host calls korvane_app_main once, with its window.
#include "zentaro/main.h"

#include "platform/deep_links.h"
#include "platform/engine.h"
#include "platform/quiet.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_badge.h"
#include "zentaro/core/host_links.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/appearance.h"
#include "zentaro/core/brand.h"
#include "zentaro/core/device_identity.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/profile_avatar.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/company_enrollment.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace.h"
#include "zentaro/features/safety.h"
#include "zentaro/features/safety_links.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>

namespace zentaro {

// =============================================================================================
// Sign-in screen.
// =============================================================================================

namespace {

// An upper limit in device-independent pixels; on a narrower window the column shrinks with it.
constexpr int kColumnWidth = 400;

// No autocorrection, no suggestions, nothing kept by an input method.
constexpr Qt::InputMethodHints kPlainHints =
    Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData;

// Only sets a dynamic property, so the label gets its error colour from whatever styles the "tone"
// property, not from a palette set here.
void paintAsError(QLabel *label) { label->setProperty("tone", QStringLiteral("error")); }

// Plain text matters because some of these labels show a company's name or the service's own
// message, and markup in them must appear as typed. The word wrap set here is also the mark by
// which Login::setArabic picks the labels it aligns.
QLabel *plainLabel(QWidget *parent, const QString &key) {
    auto *label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit *plainField(QWidget *parent, const QString &key) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setInputMethodHints(kPlainHints);
    return field;
}

// The label above a field (its object name + "-label").
QLabel *caption(QWidget *parent, QLineEdit *field) {
    // Turning word wrap off takes the caption out of the labels that Login::setArabic aligns. The
    // object name is derived from the field's, so the field must have its name before this call.
    QLabel *label = plainLabel(parent, field->objectName() + QStringLiteral("-label"));
    label->setWordWrap(false);
    label->setProperty("role", QStringLiteral("labelLarge"));
    label->setProperty("tone", QStringLiteral("muted"));
    label->setBuddy(field);
    return label;
}

// The few line icons of the screen, drawn in the given colour.
enum class Glyph { Link, Business, Hourglass, Privacy };

// Draws on a 24 by 24 grid whatever the size asked for. The pixmap has twice the pixels and a
// device pixel ratio of 2, so it stays sharp on dense screens. For size 32 the pixmap is 64 by 64
// pixels, the painter works in 32 units, and the scale of 32 / 24 maps grid position 24 to the far
// edge.
QIcon glyphIcon(Glyph glyph, const QColor &color, int size = 24) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Link:
        // Two links of a chain.
        p.translate(12, 12);
        p.rotate(-45);
        // Around the shifted origin the rectangles span -10 to 1 and -1 to 10, so they overlap by
        // 2 units in the middle and read as joined.
        p.drawRoundedRect(QRectF(-10, -4, 11, 8), 4, 4);
        p.drawRoundedRect(QRectF(-1, -4, 11, 8), 4, 4);
        break;
    case Glyph::Business:
        // An office building with windows and a door.
        p.drawRect(QRectF(4, 4, 10, 17));
        p.drawRect(QRectF(14, 9, 6, 12));
        // Gives six windows at x 7 and 11 and y 8, 12 and 16. A point drawn with a round-capped
        // pen of width 2 appears as a dot.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col) p.drawPoint(QPointF(7 + col * 4, 8 + row * 4));
        p.drawLine(QPointF(9, 21), QPointF(9, 18));
        break;
    case Glyph::Hourglass:
        p.drawLine(QPointF(6, 3), QPointF(18, 3));
        p.drawLine(QPointF(6, 21), QPointF(18, 21));
        // The left and right outlines both pass through (12, 12), which forms the narrow neck.
        p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(7, 7), QPointF(12, 12), QPointF(7, 17), QPointF(7, 21)}));
        p.drawPolyline(QPolygonF({QPointF(17, 3), QPointF(17, 7), QPointF(12, 12), QPointF(17, 17), QPointF(17, 21)}));
        break;
    case Glyph::Privacy: {
        // A shield with an "i".
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.lineTo(20, 11);
        shield.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
        shield.cubicTo(7.5, 19.5, 4, 16, 4, 11);
        shield.lineTo(4, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawLine(QPointF(12, 11), QPointF(12, 16));
        p.drawPoint(QPointF(12, 7.8));
        break;
    }
    }
    // Painting has to be finished before the pixmap is shared with the icon.
    p.end();
    return QIcon(pixmap);
}

// Runs a task that nobody waits for; whatever it throws ends here, never in the event loop.
QCoro::Task<void> detached(QCoro::Task<void> task) {
    // A QCoro task starts running as soon as it is called, so the task passed in has already
    // reached its first suspension here. The callers drop the returned task, and the coroutine
    // still runs to its end.
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// The text a screen shows for a failure that is not the service's own answer: the connection,
// or an answer that could not be read.
QString platformFailureText(bool arabic, const std::exception_ptr &failure) {
    // Rethrowing lets the catch clauses sort the failure by type. Network and timeout errors fall
    // through to the connection text at the end; any other type is reported as an unreadable
    // answer. Answers of the service itself are handled by failSignIn before it calls this.
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkError &) {
    } catch (const TimeoutError &) {
    } catch (...) {
        return t(arabic, QStringLiteral("The service sent an answer that could not be read. Try again."),
                 QStringLiteral("وصل من الخدمة رد تعذرت قراءته. أعد المحاولة."));
    }
    return t(arabic, QStringLiteral("Unable to reach the service. Check your connection and try again."),
             QStringLiteral("تعذر الوصول إلى الخدمة. تأكد من الاتصال ثم أعد المحاولة."));
}

} // namespace

// The constructor builds the widgets once and leaves texts, visibility and enabled states to
// refresh(), which derives them from the members. Handlers change the members, call refresh() and
// start a coroutine, whose answer a finish method applies. Three flows share this state: choosing
// a company (resolveLink, then confirmCompany), enrolling one (openEnrollment) and signing in
// (submit). _lookupGeneration tells a company answer that is still wanted from one that has been
// overtaken. The Api and the PendingLink are used by reference and must outlive the screen.
Login::Login(Api &api, PendingLink &pendingLink, bool arabic, std::function<void()> onToggleLanguage,
             std::function<void(UserRecord)> onSignedIn, QWidget *parent)
    : QWidget(parent), _api(api), _pendingLink(pendingLink), _arabic(arabic),
      _onToggleLanguage(std::move(onToggleLanguage)), _onSignedIn(std::move(onSignedIn)) {
    setObjectName(QStringLiteral("login"));
    // A parent given to the constructor is set before event() of this class can see it, so it is
    // recorded here. Without it, a later removal from the tree would not mark the screen as gone.
    _placed = parent != nullptr;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _signInPage = new QWidget();
    _signInPage->setObjectName(QStringLiteral("sign-in-page"));
    // The enrollment page is pushed over the sign-in page.
    _pages = new platform::Navigator(_signInPage, this);
    outer->addWidget(_pages);
    auto *pageLayout = new QVBoxLayout(_signInPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    // App bar: the brand, the privacy page and the language toggle.
    auto *bar = new QWidget(_signInPage);
    bar->setObjectName(QStringLiteral("login-app-bar"));
    auto *barRow = new QHBoxLayout(bar);
    _brand = new BrandLogo(bar);
    _brand->setObjectName(QStringLiteral("brand-logo"));
    _privacy = new QToolButton(bar);
    _privacy->setObjectName(QStringLiteral("login-privacy"));
    _privacy->setAutoRaise(true);
    _privacy->setIconSize(QSize(24, 24));
    connect(_privacy, &QToolButton::clicked, this, &Login::openPrivacy);
    _language = new QPushButton(bar);
    _language->setObjectName(QStringLiteral("language-toggle"));
    AppTheme::setButtonKind(_language, ButtonKind::Text);
    connect(_language, &QPushButton::clicked, this, [this] {
        if (_onToggleLanguage) _onToggleLanguage();
    });
    barRow->addWidget(_brand);
    barRow->addStretch(1);
    barRow->addWidget(_privacy);
    barRow->addWidget(_language);
    pageLayout->addWidget(bar);

    // Body: one scrolling column, centred and at most 400 wide.
    auto *scroll = new QScrollArea(_signInPage);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto *canvas = new QWidget(scroll);
    auto *centre = new QHBoxLayout(canvas);
    auto *column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("login-column"));
    column->setMaximumWidth(kColumnWidth);
    // The column's stretch of 100 against 1 on each side gives it nearly all the width until it
    // reaches its maximum; from then on the two side stretches share the rest equally and keep it
    // centred.
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(canvas);
    pageLayout->addWidget(scroll, 1);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(16, 24, 16, 24);
    col->setSpacing(12);

    _heading = plainLabel(column, QStringLiteral("login-heading"));
    _heading->setProperty("role", QStringLiteral("headlineSmall"));
    col->addWidget(_heading);

    // The company section.
    _companySection = new QWidget(column);
    _companySection->setObjectName(QStringLiteral("company-section"));
    auto *section = new QVBoxLayout(_companySection);
    section->setContentsMargins(0, 0, 0, 0);

    _loadingBar = new QProgressBar(_companySection);
    _loadingBar->setObjectName(QStringLiteral("company-loading"));
    // A range of 0 to 0 makes the bar a busy indicator, as the read has no measurable progress.
    _loadingBar->setRange(0, 0);
    _loadingBar->setTextVisible(false);
    section->addWidget(_loadingBar);

    _candidateCard = new QFrame(_companySection);
    _candidateCard->setObjectName(QStringLiteral("company-candidate"));
    _candidateCard->setFrameShape(QFrame::StyledPanel);
    {
        auto *card = new QVBoxLayout(_candidateCard);
        auto *icon = _candidateIcon = new QLabel(_candidateCard);
        _candidateName = plainLabel(_candidateCard, QStringLiteral("company-candidate-name"));
        _candidateName->setProperty("role", QStringLiteral("titleLarge"));
        _candidateText = plainLabel(_candidateCard, QStringLiteral("company-candidate-text"));
        _confirm = new QPushButton(_candidateCard);
        _confirm->setObjectName(QStringLiteral("company-confirm"));
        AppTheme::setButtonKind(_confirm, ButtonKind::Filled);
        connect(_confirm, &QPushButton::clicked, this, &Login::confirmCompany);
        _candidateCancel = new QPushButton(_candidateCard);
        _candidateCancel->setObjectName(QStringLiteral("company-candidate-cancel"));
        AppTheme::setButtonKind(_candidateCancel, ButtonKind::Text);
        connect(_candidateCancel, &QPushButton::clicked, this, &Login::cancelCandidate);
        card->addWidget(icon);
        card->addWidget(_candidateName);
        card->addWidget(_candidateText);
        card->addWidget(_confirm);
        card->addWidget(_candidateCancel);
    }
    section->addWidget(_candidateCard);

    _entry = new QWidget(_companySection);
    _entry->setObjectName(QStringLiteral("company-entry"));
    {
        auto *entry = new QVBoxLayout(_entry);
        entry->setContentsMargins(0, 0, 0, 0);
        _entryText = plainLabel(_entry, QStringLiteral("company-entry-text"));
        _link = plainField(_entry, QStringLiteral("company-link-input"));
        // Codes and links read left to right in both languages.
        _link->setLayoutDirection(Qt::LeftToRight);
        _link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _link->setPlaceholderText(QStringLiteral("123456"));
        // Starts with an empty icon; paintIcons fills it in and replaces it whenever the theme
        // changes.
        _linkIcon = _link->addAction(QIcon(), QLineEdit::LeadingPosition);
        connect(_link, &QLineEdit::returnPressed, this, &Login::resolveLink);
        _continue = new QPushButton(_entry);
        _continue->setObjectName(QStringLiteral("company-continue"));
        AppTheme::setButtonKind(_continue, ButtonKind::Filled);
        connect(_continue, &QPushButton::clicked, this, &Login::resolveLink);
        _entryCancel = new QPushButton(_entry);
        _entryCancel->setObjectName(QStringLiteral("company-entry-cancel"));
        AppTheme::setButtonKind(_entryCancel, ButtonKind::Text);
        connect(_entryCancel, &QPushButton::clicked, this, &Login::cancelChange);
        _linkCaption = caption(_entry, _link);
        entry->addWidget(_entryText);
        entry->addWidget(_linkCaption);
        entry->addWidget(_link);
        entry->addWidget(_continue);
        entry->addWidget(_entryCancel);
    }
    section->addWidget(_entry);

    _companyRow = new QWidget(_companySection);
    _companyRow->setObjectName(QStringLiteral("company-row"));
    {
        auto *row = new QHBoxLayout(_companyRow);
        row->setContentsMargins(0, 0, 0, 0);
        auto *icon = _rowIcon = new QLabel(_companyRow);
        _companyName = plainLabel(_companyRow, QStringLiteral("company-name"));
        _change = new QPushButton(_companyRow);
        _change->setObjectName(QStringLiteral("company-change"));
        AppTheme::setButtonKind(_change, ButtonKind::Text);
        connect(_change, &QPushButton::clicked, this, &Login::change);
        row->addWidget(icon);
        row->addWidget(_companyName, 1);
        row->addWidget(_change);
    }
    section->addWidget(_companyRow);
    col->addWidget(_companySection);

    _companyError = plainLabel(column, QStringLiteral("company-error"));
    paintAsError(_companyError);
    col->addWidget(_companyError);

    // The sign-in block.
    _signInBlock = new QWidget(column);
    _signInBlock->setObjectName(QStringLiteral("sign-in-block"));
    {
        auto *block = new QVBoxLayout(_signInBlock);
        block->setContentsMargins(0, 0, 0, 0);
        _username = plainField(_signInBlock, QStringLiteral("login-username"));
        // textEdited fires for typing only, not for setText or clear, so names filled in by the
        // code do not come through here. The waiting panel belongs to the user name that was sent,
        // so it goes once the user types another.
        connect(_username, &QLineEdit::textEdited, this, [this] {
            if (!_approvalPending) return;
            _approvalPending = false;
            refresh();
        });
        _password = plainField(_signInBlock, QStringLiteral("login-password"));
        _password->setEchoMode(QLineEdit::Password);
        connect(_password, &QLineEdit::returnPressed, this, [this] {
            if (!_signingIn) submit();
        });
        _code = plainField(_signInBlock, QStringLiteral("login-code"));
        connect(_code, &QLineEdit::returnPressed, this, [this] {
            if (!_signingIn) submit();
        });
        _sharedBox = new QCheckBox(_signInBlock);
        _sharedBox->setObjectName(QStringLiteral("login-shared"));
        _sharedBox->setChecked(_shared);
        connect(_sharedBox, &QCheckBox::toggled, this, [this](bool on) { _shared = on; });
        _signInError = plainLabel(_signInBlock, QStringLiteral("login-error"));
        paintAsError(_signInError);

        _approval = new QFrame(_signInBlock);
        _approval->setObjectName(QStringLiteral("login-approval"));
        _approval->setFrameShape(QFrame::StyledPanel);
        auto *panel = new QHBoxLayout(_approval);
        auto *hourglass = _approvalIcon = new QLabel(_approval);
        auto *panelText = new QVBoxLayout();
        _approvalTitle = plainLabel(_approval, QStringLiteral("login-approval-title"));
        _approvalTitle->setProperty("role", QStringLiteral("titleSmall"));
        _approvalText = plainLabel(_approval, QStringLiteral("login-approval-text"));
        panelText->addWidget(_approvalTitle);
        panelText->addWidget(_approvalText);
        panel->addWidget(hourglass, 0, Qt::AlignTop);
        panel->addLayout(panelText, 1);

        _signIn = new QPushButton(_signInBlock);
        _signIn->setObjectName(QStringLiteral("login-submit"));
        AppTheme::setButtonKind(_signIn, ButtonKind::Filled);
        connect(_signIn, &QPushButton::clicked, this, &Login::submit);

        _usernameCaption = caption(_signInBlock, _username);
        _passwordCaption = caption(_signInBlock, _password);
        _codeCaption = caption(_signInBlock, _code);
        block->addWidget(_usernameCaption);
        block->addWidget(_username);
        block->addWidget(_passwordCaption);
        block->addWidget(_password);
        block->addWidget(_codeCaption);
        block->addWidget(_code);
        block->addWidget(_sharedBox);
        block->addWidget(_signInError);
        block->addWidget(_approval);
        block->addWidget(_signIn);
    }
    col->addWidget(_signInBlock);

    _enroll = new QPushButton(column);
    _enroll->setObjectName(QStringLiteral("login-enroll"));
    AppTheme::setButtonKind(_enroll, ButtonKind::Text);
    connect(_enroll, &QPushButton::clicked, this, &Login::openEnrollment);
    col->addWidget(_enroll);
    col->addStretch(1);

    // Both calls need the widgets above to exist: paintIcons writes to five of them, and setArabic
    // aligns the labels and then runs the first refresh().
    paintIcons();
    setArabic(arabic);

    // Start: follow the pending link, read the remembered company, take a link already waiting.
    connect(&_pendingLink, &PendingLink::changed, this, &Login::onIncomingLink);
    // Must be set before loadCompany() is called. The coroutine runs at once up to its first
    // suspension, and a read that finishes without suspending would clear the flag inside the
    // call; setting it afterwards would leave the screen loading.
    _loading = true;
    detached(loadCompany());
    // A link received while somebody was signed in stays in the PendingLink, and this is where the
    // next sign-in screen picks it up. It starts a new lookup generation, so the company read
    // begun just before is no longer applied.
    if (_pendingLink.value()) onIncomingLink();
    refresh();
}

Login::~Login() { clearSecrets(); }

void Login::setArabic(bool arabic) {
    _arabic = arabic;
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Texts start on the screen's side even when they are in the other script (a company's
    // name, the service's own error text).
    const Qt::Alignment side = Qt::AlignAbsolute | (arabic ? Qt::AlignRight : Qt::AlignLeft);
    // Selects by word wrap, which skips the field captions and the icon labels. AlignAbsolute
    // stops Qt from mirroring the side a second time: in Arabic, AlignRight must stay the right
    // edge although the layout runs right to left.
    for (QLabel *label : _signInPage->findChildren<QLabel *>())
        if (label->wordWrap()) label->setAlignment(side | Qt::AlignVCenter);
    refresh();
}

// The chosen company wins over an enrolled code, so closeEnrollment has to drop _company for its
// code to take effect. An empty result means there is nothing to sign in to; refresh() then hides
// the sign-in block and submit() does nothing.
QString Login::signInCompanyCode() const {
    if (_company) return _company->code;
    return _enrolledCode.trimmed();
}

void Login::clearSecrets() {
    // setText, not clear: clear keeps the old text in the field's undo history.
    _password->setText(QString());
    _code->setText(QString());
}

// ---------------------------------------------------------------------------------------------
// The remembered company.

QCoro::Task<void> Login::loadCompany() {
    // After the co_await the screen may have been deleted, so only self is used from there on. The
    // generation is taken before the read starts, to notice a link or an enrollment that arrives
    // meanwhile.
    QPointer<Login> self(this);
    const qint64 generation = _lookupGeneration;
    // A store that does not answer in time counts as holding no company.
    QTimer::singleShot(companyReadLimit, this, [this] { settleLoad(std::nullopt, false); });
    std::optional<LinkedCompany> found;
    bool failed = false;
    try {
        found = co_await _api.companySelection().read();
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    // A stored company is applied only if the read succeeded and no lookup began since. If the
    // generation was 0 at the start and a link made it 1, the stored company is ignored, but
    // loading still ends.
    self->settleLoad(found, !failed && self->_lookupGeneration == generation);
}

// Called by both the time limit and the read, and the first one wins. A store that answers after
// the limit therefore cannot put a company on a screen the user has already begun to use.
void Login::settleLoad(std::optional<LinkedCompany> company, bool apply) {
    if (_loadSettled) return;
    _loadSettled = true;
    if (apply) _company = std::move(company);
    _loading = false;
    refresh();
    focusFirstField();
}

// Follows the visibility that refresh() has set, so refresh() must run first. isVisibleTo(this)
// asks whether a part would show inside this screen, which also works before the screen itself is
// on display. A user name already filled in moves the focus to the password.
void Login::focusFirstField() {
    if (_candidate)
        _confirm->setFocus();
    else if (_entry->isVisibleTo(this))
        _link->setFocus();
    else if (_signInBlock->isVisibleTo(this))
        (_username->text().isEmpty() ? _username : _password)->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Company links and typed codes.

void Login::paintIcons() {
    const ColorScheme &colors = AppTheme::colors(this);
    _privacy->setIcon(glyphIcon(Glyph::Privacy, colors.onSurfaceVariant));
    _candidateIcon->setPixmap(glyphIcon(Glyph::Business, colors.primary, 32).pixmap(32, 32));
    _linkIcon->setIcon(glyphIcon(Glyph::Link, colors.onSurfaceVariant));
    _rowIcon->setPixmap(glyphIcon(Glyph::Business, colors.onSurfaceVariant).pixmap(24, 24));
    _approvalIcon->setPixmap(glyphIcon(Glyph::Hourglass, colors.primary).pixmap(24, 24));
}

bool Login::event(QEvent *event) {
    // Icons follow a change of the light or dark theme.
    if (event->type() == QEvent::PaletteChange && _approvalIcon) paintIcons();
    // The root drops a replaced screen from its tree and deletes it later; from then on it is
    // gone and takes no link and hands up no user.
    if (event->type() == QEvent::ParentChange) {
        // Only a screen that once had a parent can become gone; one created on its own and never
        // placed stays usable. The flag is not reset if the screen is given a parent again.
        if (parentWidget())
            _placed = true;
        else if (_placed)
            _gone = true;
    }
    return QWidget::event(event);
}

// During a sign-in the link is left in the PendingLink instead of being taken, so that the company
// cannot change under a running request. After a successful sign-in ZentaroState finds it there
// and shows its notice. The link goes through the same field and the same method as a typed code.
void Login::onIncomingLink() {
    if (_gone || !_pendingLink.value() || _signingIn) return;
    const std::optional<QUrl> link = _pendingLink.take();
    if (!link) return;
    _link->setText(link->toString());
    resolveLink();
}

// Starts a new lookup and makes earlier ones stale by raising the generation. The password and the
// code are dropped because they were typed for another company. _company is kept, so a failed or
// cancelled lookup falls back to it.
void Login::resolveLink() {
    if (QWidget *focused = focusWidget()) focused->clearFocus();
    const qint64 generation = ++_lookupGeneration;
    _checking = true;
    _candidate.reset();
    _error.reset();
    clearSecrets();
    _codeRequired = false;
    _approvalPending = false;
    refresh();
    detached(runResolve(generation, _link->text()));
}

// The input is taken by value because the coroutine outlives the call that started it. Every
// outcome is reduced to a company or a failure kind, and only then is the screen touched.
QCoro::Task<void> Login::runResolve(qint64 generation, QString input) {
    QPointer<Login> self(this);
    std::optional<LinkedCompany> company;
    ResolveFailure failure = ResolveFailure::None;
    try {
        // Text that is neither a code nor a link throws FormatError here, before a request is
        // sent, and is reported like an unknown company.
        const QString parsed = LinkedCompany::parseLink(input);
        const JsonBody body{{"company_code", parsed}};
        const QJsonValue answer = co_await _api.request(QStringLiteral("POST"), QStringLiteral("company-link/resolve"), body);
        company = resolvedCompany(parsed, answer);
    } catch (const FormatError &) {
        failure = ResolveFailure::NotFound;
    } catch (const ApiFailure &f) {
        // Only a 404 says that the company does not exist. Other statuses, such as a 500, say
        // nothing about the code, so the user is asked to try again instead of correcting it.
        failure = f.status == 404 ? ResolveFailure::NotFound : ResolveFailure::Unreachable;
    } catch (...) {
        failure = ResolveFailure::Unreachable;
    }
    // An overtaken answer is dropped without touching _checking, which by now belongs to the newer
    // lookup or was reset by closeEnrollment.
    if (!self || self->_lookupGeneration != generation) co_return;
    self->finishResolve(std::move(company), failure);
}

LinkedCompany Login::resolvedCompany(const QString &parsed, const QJsonValue &answer) {
    LinkedCompany resolved = LinkedCompany::fromJson(answer.toObject());
    // A company code must come back as itself.
    if (parsed.size() == 16 && resolved.code != parsed) throw FormatError(QStringLiteral("Company mismatch"));
    return resolved;
}

// A company found here is only a candidate: it is neither saved nor used for signing in until
// confirmCompany. The field keeps its text on failure, so the user can correct it.
void Login::finishResolve(std::optional<LinkedCompany> company, ResolveFailure failure) {
    const bool found = bool(company);
    if (company) _candidate = std::move(company);
    if (failure == ResolveFailure::NotFound)
        _error = t(_arabic, QStringLiteral("Company code or link not found. Check it with your administrator."),
                   QStringLiteral("رمز الشركة أو رابطها غير صحيح. تأكد منه مع مسؤول شركتك."));
    else if (failure == ResolveFailure::Unreachable)
        _error = t(_arabic, QStringLiteral("Unable to check the company. Check your connection and try again."),
                   QStringLiteral("تعذر التحقق من الشركة. تأكد من الاتصال ثم أعد المحاولة."));
    _checking = false;
    // Comes before the focus calls because refresh() enables the button and the field again, and a
    // disabled widget does not accept the focus.
    refresh();
    if (found)
        _confirm->setFocus();
    else
        _link->setFocus();
}

// Passes a copy of the candidate to the coroutine, so the member may change while the save runs.
// The new generation ties the answer to this confirmation.
void Login::confirmCompany() {
    if (!_candidate || _checking) return;
    const qint64 generation = ++_lookupGeneration;
    _checking = true;
    refresh();
    detached(runConfirm(generation, *_candidate));
}

QCoro::Task<void> Login::runConfirm(qint64 generation, LinkedCompany candidate) {
    QPointer<Login> self(this);
    bool saved = false;
    try {
        co_await _api.companySelection().save(candidate);
        saved = true;
    } catch (...) {
    }
    if (!self) co_return;
    self->finishConfirm(generation, std::move(candidate), saved);
}

// The candidate becomes the company only if it was saved and nothing newer began. Everything that
// belonged to the previous company goes with it: the enrolled code, the user name, the secrets and
// the request for a second factor. If the save fails, the candidate stays on screen and can be
// confirmed again.
void Login::finishConfirm(qint64 generation, LinkedCompany candidate, bool saved) {
    const bool current = _lookupGeneration == generation;
    if (saved && current) {
        _company = std::move(candidate);
        _candidate.reset();
        _changing = false;
        _enrolledCode.clear();
        _username->clear();
        clearSecrets();
        _codeRequired = false;
        _approvalPending = false;
        _error.reset();
    } else if (!saved) {
        _error = t(_arabic, QStringLiteral("Unable to save the company. Try again."),
                   QStringLiteral("تعذر حفظ الشركة. أعد المحاولة."));
    }
    // Once the generation has moved on, the flag is no longer this confirmation's to clear.
    if (current) _checking = false;
    refresh();
    if (saved && current) focusFirstField();
}

// Leaves _company, _changing and the enrolled code alone, so the screen returns to what it showed
// before the candidate came: the entry field, the company row, or the sign-in block alone.
void Login::cancelCandidate() {
    _candidate.reset();
    _error.reset();
    refresh();
}

void Login::cancelChange() {
    _changing = false;
    _error.reset();
    refresh();
}

// The current company stays in _company while another is entered. That is what makes the entry's
// Cancel button visible and lets cancelChange return to it.
void Login::change() {
    _changing = true;
    clearSecrets();
    _codeRequired = false;
    _error.reset();
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Signing in.

void Login::submit() {
    const QString company = signInCompanyCode();
    // The Enter key reaches this method even when the button is disabled, so the conditions are
    // checked here and not only in refresh(). They make sure that a company is settled and that
    // one request runs at a time.
    if (company.isEmpty() || _signingIn || _checking || _candidate || _changing || _loading) return;
    _signingIn = true;
    _error.reset();
    _approvalPending = false;
    refresh();
    // The coroutine gets its own copies, so later edits in the fields do not reach the running
    // request. The user name and the code are trimmed; the password is sent exactly as typed,
    // since spaces can be part of it.
    detached(runSignIn(company, _username->text().trimmed(), _password->text(), _shared, _code->text().trimmed()));
}

QCoro::Task<void> Login::runSignIn(QString company, QString username, QString password, bool shared, QString code) {
    QPointer<Login> self(this);
    // After a suspension this screen may be gone, so the Api is reached through this local
    // reference and not through the member. Signing in needs no generation: while it runs,
    // changing the company and enrolling are disabled and links wait.
    Api &api = _api;
    std::optional<QJsonObject> user;
    std::exception_ptr failure;
    try {
        user = co_await api.login(company, username, password, shared, code);
    } catch (...) {
        // The failure is stored rather than handled here, so that the copies of the password and
        // the code are cleared on both paths.
        failure = std::current_exception();
    }
    password.clear();
    code.clear();
    if (user) {
        try {
            // Runs before the check of self, so the company is remembered even when the screen has
            // gone in the meantime.
            co_await api.companySelection().rememberProfile(*user);
        } catch (...) {
            // Not remembering the company does not stop the sign-in.
        }
        if (!self) co_return;
        self->finishSignIn(std::move(*user), shared);
        co_return;
    }
    if (!self) co_return;
    self->failSignIn(failure);
}

// The callback comes last because it makes the root replace this screen. Secrets and the busy
// state are settled before that, and a screen that has already been replaced keeps the user to
// itself.
void Login::finishSignIn(UserRecord user, bool shared) {
    clearSecrets();
    // A "_shared" value that came with the user is kept; otherwise the check box decides.
    // ZentaroState::touch reads this key to decide whether the idle limit applies.
    if (!user.contains(QStringLiteral("_shared"))) user.insert(QStringLiteral("_shared"), shared);
    _signingIn = false;
    refresh();
    if (_onSignedIn && !_gone) _onSignedIn(std::move(user));
}

// Sorts the failure by rethrowing it. A 428 has three outcomes, depending on its reason: ask for a
// code, show the waiting panel, or explain that a phone has to be approved first. Other answers of
// the service are shown in its own words.
void Login::failSignIn(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &f) {
        if (f.status == 428 && f.reason() == QStringLiteral("mfa_required")) {
            // The password stays, so the user adds the code and signs in again.
            _codeRequired = true;
            _error = t(_arabic, QStringLiteral("Enter your authenticator or recovery code."),
                       QStringLiteral("أدخل رمز تطبيق المصادقة أو أحد رموز الاسترداد."));
            // This branch returns early, so it ends the busy state itself. The code field is
            // hidden until refresh() has seen _codeRequired, hence the focus call after it.
            _signingIn = false;
            refresh();
            _code->setFocus();
            return;
        } else if (f.status == 428) {
            // Unlike the code request above, this cannot be completed from here straight away, so
            // the password is removed and has to be typed again after the approval.
            _password->setText(QString());
            _approvalPending = f.reason() == QStringLiteral("approval_pending");
            if (_approvalPending)
                _error.reset();
            else
                _error = t(_arabic,
                           QStringLiteral("Sign in on your phone and ask your administrator to approve it first. Use "
                                          "the latest app version."),
                           QStringLiteral("سجّل الدخول من جوالك ليعتمده مسؤول الشركة أولًا. تأكد من استخدام آخر إصدار "
                                          "للتطبيق."));
        } else {
            _error = f.message;
        }
    } catch (...) {
        _error = platformFailureText(_arabic, failure);
    }
    _signingIn = false;
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Company enrollment, privacy, snack bar.

void Login::openEnrollment() {
    // _enrollment also serves as the lock: it is set before the page is pushed and cleared by
    // closeEnrollment, so a second click cannot open another page.
    if (_signingIn || _enrollment) return;
    auto *page = new CompanyEnrollment(_api, _arabic);
    _enrollment = page;
    // The page only reports its result; closing it through the navigator is what completes the
    // push awaited in runEnrollment. Leaving without a result gives an empty PageResult. The
    // navigator is the context object, so the connection ends with it.
    connect(page, &CompanyEnrollment::finished, _pages, [pages = _pages, page](std::optional<QJsonObject> result) {
        pages->close(page, result ? platform::PageResult(QVariant(*result)) : platform::PageResult());
    });
    detached(runEnrollment(page));
}

// Waits until the page is closed, however that happens. A failed push counts as closing without a
// result, so closeEnrollment still runs and releases the lock.
QCoro::Task<void> Login::runEnrollment(QWidget *page) {
    QPointer<Login> self(this);
    platform::PageResult result;
    try {
        result = co_await _pages->push(page);
    } catch (...) {
    }
    if (!self) co_return;
    // A page can also close with nothing or with another type of value; both are treated as a
    // cancelled enrollment.
    self->closeEnrollment(result && result->canConvert<QJsonObject>() ? std::optional(result->toJsonObject())
                                                                       : std::nullopt);
}

void Login::closeEnrollment(std::optional<QJsonObject> result) {
    // Cleared before the early return, so a cancelled enrollment can be opened again. In that case
    // nothing else on the screen changes.
    _enrollment = nullptr;
    if (!result) return;
    _enrolledCode = json::text(*result, "company_code");
    _username->setText(json::text(*result, "username"));
    // The enrolled company replaces any company chosen before: with the company section hidden,
    // the user could not see that another company would receive the sign-in.
    ++_lookupGeneration;
    _company.reset();
    _candidate.reset();
    _changing = false;
    // An overtaken lookup no longer clears this flag itself, because its generation does not
    // match. Without this line the sign-in button could stay disabled after an enrollment.
    _checking = false;
    clearSecrets();
    _codeRequired = false;
    _approvalPending = false;
    _error.reset();
    refresh();
    showSnack(t(_arabic, QStringLiteral("Account created. Sign in with your password."),
                QStringLiteral("تم إنشاء حسابك. سجّل الدخول بكلمة مرورك.")));
    _password->setFocus();
}

void Login::openPrivacy() { detached(openSafetyLink(this, privacyPageUrl())); }

void Login::showSnack(const QString &text) {
    platform::SnackBarRequest request;
    request.text = text;
    request.objectName = QStringLiteral("login-snack");
    // Without a snack bar host around the screen, the message is dropped.
    if (auto *host = platform::SnackBarHost::of(this)) host->show(std::move(request));
}

// ---------------------------------------------------------------------------------------------

void Login::refresh() {
    // The only place that maps the members to what is visible and enabled, so each handler calls
    // it after changing them. It sets every text again and can run at any time and in any order.
    const bool a = _arabic;
    const QString code = signInCompanyCode();

    _privacy->setToolTip(t(a, QStringLiteral("Privacy policy"), QStringLiteral("سياسة الخصوصية")));
    _privacy->setAccessibleName(_privacy->toolTip());
    _language->setText(a ? QStringLiteral("English") : QStringLiteral("العربية"));
    _heading->setText(t(a, QStringLiteral("Welcome back"), QStringLiteral("أهلًا بعودتك")));

    // The company section shows unless an enrolled code stands in for it; a candidate that a
    // link brought shows even then, so it can be confirmed or cancelled.
    const bool sectionShown = _enrolledCode.trimmed().isEmpty() || _candidate;
    _companySection->setVisible(sectionShown);
    _loadingBar->setVisible(_loading && !_candidate);
    // With loading over, exactly one of three parts shows: the candidate card, the entry field or
    // the company row. A stored company gives the row, pressing Change gives the entry, and a
    // resolved link gives the card in place of either.
    const bool entryShown = !_loading && !_candidate && (!_company || _changing);
    const bool rowShown = !_loading && !_candidate && _company && !_changing;
    _candidateCard->setVisible(bool(_candidate));
    _entry->setVisible(entryShown);
    _companyRow->setVisible(rowShown);

    if (_candidate) _candidateName->setText(_candidate->name);
    _candidateText->setText(t(a, QStringLiteral("Continue to your company, then sign in with your employee account."),
                              QStringLiteral("تابع إلى شركتك ثم سجّل الدخول بحساب الموظف.")));
    _confirm->setText(t(a, QStringLiteral("Continue with this company"), QStringLiteral("المتابعة مع هذه الشركة")));
    _candidateCancel->setText(t(a, QStringLiteral("Cancel"), QStringLiteral("إلغاء")));
    _confirm->setEnabled(!_checking);
    _candidateCancel->setEnabled(!_checking);

    _entryText->setText(t(a, QStringLiteral("Enter your 6-digit company code, or paste your company link."),
                          QStringLiteral("اكتب رمز شركتك المكوّن من ٦ أرقام، أو الصق رابط الشركة.")));
    _linkCaption->setText(t(a, QStringLiteral("Company code or link"), QStringLiteral("رمز الشركة أو رابطها")));
    _link->setAccessibleName(_linkCaption->text());
    _link->setEnabled(!_checking);
    _continue->setText(_checking ? t(a, QStringLiteral("Checking…"), QStringLiteral("جارٍ التحقق…"))
                                 : t(a, QStringLiteral("Continue"), QStringLiteral("متابعة")));
    _continue->setEnabled(!_checking);
    _entryCancel->setText(t(a, QStringLiteral("Cancel"), QStringLiteral("إلغاء")));
    // Cancelling makes sense only if there is a company to go back to; on first use the entry has
    // no Cancel button.
    _entryCancel->setVisible(bool(_company));
    _entryCancel->setEnabled(!_checking);

    if (_company) _companyName->setText(_company->name);
    _change->setText(t(a, QStringLiteral("Change"), QStringLiteral("تغيير")));
    _change->setEnabled(!_signingIn && !_checking);

    _companyError->setText(_error.value_or(QString()));
    // One _error serves both places. It shows here while a company is being chosen, and inside the
    // sign-in block otherwise. The two do not appear together, because the block is hidden in each
    // of the cases listed here.
    _companyError->setVisible(_error && (code.isEmpty() || _candidate || _changing));

    // Needs a settled company. A candidate hides the block even if another company is in use, so
    // nobody signs in while it is unclear which company is meant.
    const bool blockShown = !code.isEmpty() && !_candidate && !_changing && !_loading;
    _signInBlock->setVisible(blockShown);
    _usernameCaption->setText(t(a, QStringLiteral("Username"), QStringLiteral("اسم المستخدم")));
    _username->setAccessibleName(_usernameCaption->text());
    _passwordCaption->setText(t(a, QStringLiteral("Password"), QStringLiteral("كلمة المرور")));
    _password->setAccessibleName(_passwordCaption->text());
    _codeCaption->setText(t(a, QStringLiteral("Authenticator or recovery code"), QStringLiteral("رمز المصادقة أو الاسترداد")));
    _code->setAccessibleName(_codeCaption->text());
    _codeCaption->setVisible(_codeRequired);
    _code->setVisible(_codeRequired);
    _sharedBox->setText(t(a, QStringLiteral("Shared device"), QStringLiteral("جهاز مشترك")));
    _sharedBox->setEnabled(!_signingIn);
    _signInError->setText(_error.value_or(QString()));
    _signInError->setVisible(bool(_error));
    _approval->setVisible(_approvalPending);
    _approvalTitle->setText(t(a, QStringLiteral("Waiting for your administrator"), QStringLiteral("بانتظار موافقة مسؤول الشركة")));
    _approvalText->setText(t(a,
                             QStringLiteral("Your phone request has been sent. Once approved, enter your password and "
                                            "sign in. No code is needed."),
                             QStringLiteral("تم إرسال طلب اعتماد جوالك. بعد الموافقة، أدخل كلمة المرور وسجّل الدخول. لا "
                                            "تحتاج أي رمز.")));
    _signIn->setText(_signingIn ? t(a, QStringLiteral("Signing in…"), QStringLiteral("جارٍ الدخول…"))
                                : t(a, QStringLiteral("Sign in"), QStringLiteral("تسجيل الدخول")));
    _signIn->setEnabled(!_signingIn && !_checking && !code.isEmpty());

    _enroll->setText(t(a, QStringLiteral("Set up company administrator"), QStringLiteral("تأسيس حساب مسؤول الشركة")));
    _enroll->setEnabled(!_signingIn);
}

// ==================================== end of sign-in screen ==================================

namespace {

const QString kSignedOut = QStringLiteral("signed-out");

// The workspace stands in the gate from the start, but is made only when the gate first shows
// it: until the terms are accepted nothing loads, polls or alerts.
class WorkspaceSlot : public QWidget {
public:
    // Takes the function that will make the content, with this slot as the parent. Whatever the
    // function captures lives until the first show event or the end of the slot.
    WorkspaceSlot(std::function<QWidget *(QWidget *)> make) : _make(std::move(make)) {
        setObjectName(QStringLiteral("workspace-slot"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    QWidget *content() const { return _content; }

protected:
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        if (_content || !_make) return;
        // The function is taken out of _make before it is called, so a show event that arrives
        // while the content is being made finds it empty and returns. It also runs once at most:
        // if the content is deleted later, it is not made again.
        _content = std::exchange(_make, nullptr)(this);
        layout()->addWidget(_content);
    }

private:
    std::function<QWidget *(QWidget *)> _make;
    QPointer<QWidget> _content;
};

// The QTimer behind the idle limit, used when the options supply no other timer. start() restarts
// a running countdown and replaces its callback.
class QtIdleTimer : public IdleTimer {
public:
    QtIdleTimer() { _timer.setSingleShot(true); }
    void start(std::chrono::milliseconds interval, std::function<void()> fire) override {
        // Drops the callback of the previous start. Without it, each restart would add a
        // connection and one timeout would run all of them.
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
    // The pointer is tested only before the call; the coroutine does not touch the Api itself
    // after the request.
    if (!api) co_return;
    try {
        co_await api->logout();
    } catch (...) {
    }
}

// Lists the input that counts as activity for the idle limit. Moving the mouse and turning the
// wheel are not in it, so neither of them alone keeps a shared device signed in.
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

// Sets the flag as well as quitting the loop, because load() may finish before the caller has
// entered the loop, and quitting a loop that does not run has no effect.
QCoro::Task<void> loadAppearance(QEventLoop *loop, bool *done) {
    co_await AppearanceController::instance().load();
    *done = true;
    loop->quit();
}

std::unique_ptr<IdleTimer> makeIdleTimer() { return std::make_unique<QtIdleTimer>(); }

// ---------------------------------------------------------------------------------------------
// The two trees. The terms gate and the workspace plug in here.

QWidget *buildSignedOut(ZentaroState &state, QWidget *parent) {
    // The callbacks reach the root through a QPointer, since a request of the login screen can
    // finish after the root has gone.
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
    // The screen is the receiver, so the connection ends when the screen is deleted.
    QObject::connect(&state, &ZentaroState::arabicChanged, login, &Login::setArabic);
    return login;
}

QWidget *buildSignedIn(ZentaroState &state, const UserRecord &user, QWidget *parent) {
    // PolicyGate(api, arabic, exit) around Workspace(api, user, arabic, exit, onUserChanged),
    // the navigator's first route; the whole navigator in the desktop frame.
    QPointer<ZentaroState> root(&state);
    // This runs when the gate first shows the slot, which may be long after the frame was built.
    // It therefore asks the root for the user and the language of that moment and falls back to
    // the captured user only if the root has none.
    auto *slot = new WorkspaceSlot([root, user](QWidget *parent) -> QWidget * {
        WorkspaceOptions options;
        // Gives the root's options a chance to adjust the workspace's options before it is made.
        if (root->options().workspace) root->options().workspace(options);
        // The user as the root holds it now: the gate may have stood a while.
        auto *workspace = new Workspace(
            root->api(), root->user() ? *root->user() : user, root->arabic(), root->exitCallback(),
            [root](QJsonObject changes) {
                if (root) root->onUserChanged(changes);
            },
            root->navigation(), std::move(options), parent);
        QObject::connect(root, &ZentaroState::arabicChanged, workspace, &Workspace::setArabic);
        return workspace;
    });
    // The gate receives the slot as its content, so the workspace is reached only through the
    // gate. The gate in turn is the navigator's first page, the one that onSelectDock returns to.
    auto *gate = new PolicyGate(state.api(), state.arabic(), state.exitCallback(), slot, nullptr);
    QObject::connect(&state, &ZentaroState::arabicChanged, gate, &PolicyGate::setArabic);
    auto *navigator = new platform::Navigator(gate, nullptr);
    navigator->setObjectName(QStringLiteral("app-navigator"));
    auto *frame = new DesktopFrame(navigator, state.navigation(), user, state.arabic(),
                                   [root](int index) {
                                       if (root) root->onSelectDock(index);
                                   },
                                   parent);
    QObject::connect(&state, &ZentaroState::arabicChanged, frame, &DesktopFrame::setArabic);
    // The signal carries no data, so the frame fetches the merged user from the root. The user it
    // was built with is only its starting value.
    QObject::connect(&state, &ZentaroState::userChanged, frame, [frame, root] {
        if (root && root->user()) frame->setUser(*root->user());
    });
    return frame;
}

void applyAppearance(bool dark) { AppTheme::install(dark); }

// ---------------------------------------------------------------------------------------------

ZentaroState::ZentaroState(Zentaro &root, RootOptions options)
    : _root(root), _options(std::move(options)), _navigation(new DesktopNavigation(this)),
      _pendingLink(new PendingLink(this)) {
    // The options can supply another idle timer; otherwise the one based on QTimer is used.
    _idle = _options.idleTimer ? _options.idleTimer() : makeIdleTimer();
    _api = std::make_unique<Api>(_options.baseAddress);
    _api->setDeviceDescription(&DeviceIdentity::metadata);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    // A filter on the application sees the events of every widget, dialogs included, so screens do
    // not have to report activity themselves.
    qApp->installEventFilter(this);
}

// Detaches from the application what refers to this object while its members still exist: the
// event filter, the Qt translator and the idle countdown.
ZentaroState::~ZentaroState() {
    qApp->removeEventFilter(this);
    if (_qtTexts) QCoreApplication::removeTranslator(_qtTexts.get());
    if (_idle) _idle->cancel();
}

// Identifies the tree by its user; rebuild() turns it into the object name, "app-signed-out" or
// "app-" and the user's id.
QString ZentaroState::treeKey() const {
    if (!_user) return kSignedOut;
    return json::text(*_user, "id");
}

std::function<void()> ZentaroState::exitCallback() {
    // Screens keep this in their callbacks beyond their session, even beyond the root. A late
    // call (a 401 that arrives after this user signed out and the next one signed in) must not
    // sign the next user out, so it counts only while its session lasts.
    QPointer<ZentaroState> self(this);
    // The number is fixed when the callback is made. One made in session 4 does nothing once
    // rebuild() has moved on to 5. rebuild() raises the number before it builds the tree, so the
    // new screens get the new one.
    const quint64 session = _session;
    return [self, session] {
        if (self && self->_session == session) self->exit();
    };
}

bool ZentaroState::eventFilter(QObject *watched, QEvent *event) {
    // Only observes: the event goes on to its receiver. The same key press can pass here more than
    // once on its way up through the parents, which merely restarts the countdown.
    if (_user && isUserInput(event->type())) touch();
    return QObject::eventFilter(watched, event);
}

void ZentaroState::setArabic(bool arabic) {
    // The signal is sent last, and only for a real change, so the screens find the locale, Qt's
    // own texts and the direction already switched. The other steps run on every call.
    const bool changed = arabic != _arabic;
    _arabic = arabic;
    QLocale::setDefault(QLocale(arabic ? QLocale::Arabic : QLocale::English));
    // Qt's own texts (standard buttons, the fields' context menus) in the same language.
    if (arabic && !_qtTexts) {
        auto texts = std::make_unique<QTranslator>();
        // If the translation cannot be loaded, _qtTexts stays empty: Qt's own texts remain
        // untranslated and the next switch to Arabic tries again.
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
    // Replaces the whole tree by one for the current _user, so callers set or reset _user first.
    // Raising the session before anything is built makes the exit callbacks of the old tree stale.
    ++_session;
    QWidget *tree = _user ? buildSignedIn(*this, *_user, &_root) : buildSignedOut(*this, &_root);
    // Looked up by name because the navigator lies inside the frame. It is null while nobody is
    // signed in, and onSelectDock tests for that.
    _navigator = _user ? tree->findChild<platform::Navigator *>(QStringLiteral("app-navigator")) : nullptr;
    tree->setObjectName(QStringLiteral("app-") + treeKey());
    QWidget *outer = tree;
    // Signed in, all of the session's screens share one photo cache, bound to this session's
    // token, so the next session never sees its photos.
    if (_user) outer = new ProfilePhotoScope(_api->sessionRequests(), tree, &_root);
    // Both widgets are passed because they can differ: the outer one goes into the layout, while
    // the tree is what later becomes the parent of the link notice. Signed out, they are the same
    // widget.
    _root.replaceTree(outer, tree);
    Q_EMIT treeRebuilt();
}

void ZentaroState::touch() {
    // Every call ends the old countdown first, so only the time since the last input counts. Users
    // whose "_shared" is not true never get a new one and stay signed in however long they are
    // idle.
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
    // Builds the sign-in screen, since _user is empty by now. The caller may be a screen of the
    // old tree; replaceTree delays its deletion for that reason.
    rebuild();
}

void ZentaroState::onSignedIn(UserRecord user) {
    _user = std::move(user);
    const bool arabic = json::text(*_user, "language") == QStringLiteral("ar");
    // Setting the member first makes setArabic see no change, so it switches the locale and the
    // direction without sending arabicChanged. The sign-in screen is about to be replaced, and the
    // new tree reads the language as it is built.
    _arabic = arabic;
    setArabic(arabic);
    rebuild();
    touch();
    // A link that came while the sign-in ran is noticed now.
    if (const auto link = _pendingLink->value()) receiveCompanyLink(*link);
}

void ZentaroState::onUserChanged(const QJsonObject &changes) {
    if (!_user) return;
    // Changes are merged key by key: keys that are present replace the old values, and the others
    // keep theirs. The tree is not rebuilt, so open pages survive a change of the profile.
    UserRecord merged = *_user;
    for (auto it = changes.begin(); it != changes.end(); ++it) merged.insert(it.key(), it.value());
    _user = std::move(merged);
    setArabic(json::text(changes, "language") == QStringLiteral("ar"));
    Q_EMIT userChanged();
}

void ZentaroState::onToggleLanguage() { setArabic(!_arabic); }

void ZentaroState::onSelectDock(int index) {
    if (QWidget *focus = QApplication::focusWidget()) focus->clearFocus();
    // Pages pushed on top are closed before the selection, as they would otherwise cover the
    // section just chosen. Both the navigator and the select function can be absent, for example
    // while the terms are still being shown.
    if (_navigator) _navigator->popToFirst();
    if (_navigation->select) _navigation->select(index);
}

void ZentaroState::receiveCompanyLink(const QUrl &link) {
    // The link is stored in either case. Signed out, the sign-in screen hears of it and resolves
    // it; signed in, it waits there and only a notice appears. The two flags cover the time before
    // the notice opens and the time it is open, so several links in a row give one notice.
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
    // The user may have signed out between the scheduling and this call, so the conditions are
    // tested again.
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
    // Connected to both signals because the box can be closed by the user or deleted along with
    // its tree. Either way the flag has to fall, or no later link would be announced.
    auto closed = [self = QPointer<ZentaroState>(this)] {
        if (self) self->_linkNoticeShown = false;
    };
    connect(notice, &QDialog::finished, this, closed);
    connect(notice, &QObject::destroyed, this, closed);
    // open() returns at once, unlike exec(), so no nested event loop runs on top of a session that
    // may end meanwhile.
    notice->open();
}

// ---------------------------------------------------------------------------------------------

Zentaro::Zentaro(RootOptions options, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zentaro"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _state = std::make_unique<ZentaroState>(*this, std::move(options));
    // The signal only says that something changed; the current value is read from the controller
    // each time.
    connect(&AppearanceController::instance(), &AppearanceController::changed, this,
            [] { applyAppearance(AppearanceController::instance().dark()); });
    // Comes after the layout and the state exist, because it calls replaceTree, which puts the
    // first tree into that layout.
    _state->rebuild();
}

Zentaro::~Zentaro() {
    // The tree's screens hold the state's callbacks; they go before the state.
    delete _outer;
    _state.reset();
}

void Zentaro::replaceTree(QWidget *outer, QWidget *tree) {
    if (QWidget *old = _outer) {
        // The old tree may be what called exit, so it goes from the event loop; its dialogs
        // are closed now, so no nested loop keeps it alive.
        for (QDialog *dialog : old->findChildren<QDialog *>()) dialog->reject();
        old->hide();
        layout()->removeWidget(old);
        // Taking the parent away does more than detach the tree: it sends the ParentChange event
        // by which a replaced sign-in screen learns that it is gone, before the event loop deletes
        // it.
        old->setParent(nullptr);
        old->deleteLater();
    }
    _outer = outer;
    _tree = tree;
    layout()->addWidget(outer);
    outer->show();
}

// The state is both the receiver and the guarded target, so a link that arrives after it has gone
// is ignored.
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
        // Loading is asynchronous, so a local event loop waits for it here. The pointers handed to
        // the coroutine refer to variables of this block, and the task is kept in it too.
        QEventLoop loop;
        bool done = false;
        auto loading = loadAppearance(&loop, &done);
        // If the load has already finished, the loop must not be entered: its quit() has been
        // called and would not be called again.
        if (!done) loop.exec();
    }
    applyAppearance(AppearanceController::instance().dark());

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    AppBadge::connectHost(context.messenger);
    HostLinks::connectHost(context.messenger);
    RootOptions options;
    // ZentaroState::exit calls this on each sign-out; a root whose options leave it empty skips
    // that step.
    options.clearBadge = &clearBadgeSignedOut;
    auto *root = new Zentaro(std::move(options), window);
    layout->addWidget(root);
    // The listener is attached only now, since it needs the root's state; the source itself was
    // created at the start.
    root->listenToLinks(*links);
    // Handles activation apart from the links: the window is restored if it was minimised, brought
    // to the front and given the focus.
    QObject::connect(links, &platform::DeepLinks::activated, window, [window] {
        window->showNormal();
        window->raise();
        window->activateWindow();
    });
}
