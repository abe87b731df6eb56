/*
 * Keeps a child widget behind a terms-of-use page until the server records the user's acceptance.
 * PolicyGate asks for the policy state when constructed: an accepted answer opens the child at
 * once, otherwise the page waits for the check box and the accept button, which posts the
 * acceptance. Both requests are coroutines that change _accepted, _version, _busy and _failure and
 * then call refresh(), which derives the visible page and its controls from those fields.
 * Acceptance is final for the gate, since refresh() then removes the terms page. TermsText lays
 * out and paints the terms in either language.
 */
#include "zentaro/features/safety.h"

#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/safety_links.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace zentaro {

namespace {

constexpr int kColumnWidth = 620;
constexpr int kPadding = 24;
constexpr int kTermsPixelSize = 16;
// With the 16 pixel font this gives lines of 16 * 1.65 = 26.4 pixels.
constexpr double kLineHeight = 1.65;   // times the font size, whatever the font's own spacing

// A small shield, drawn in the button's text colour.
QIcon privacyIcon(const QColor &color) {
    // The coordinates below are for this 40 by 40 canvas, with the outline mirrored about x = 20.
    // The colour is fixed in the pixmap, so the icon has to be made again when the palette
    // changes.
    QPixmap pixmap(QSize(40, 40));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(20, 4);
    shield.lineTo(34, 9);
    shield.cubicTo(34, 22, 29, 31, 20, 36);
    shield.cubicTo(11, 31, 6, 22, 6, 9);
    shield.closeSubpath();
    p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shield);
    p.drawLine(QPointF(20, 12), QPointF(20, 28));
    return QIcon(pixmap);
}

// Called while the page is being built: a style sheet that selects on a dynamic property does not
// by itself restyle a widget when the property changes later.
void setVariant(QPushButton *button, const char *variant) { button->setProperty("variant", QByteArray(variant)); }

} // namespace

QString supportEmail() { return QString::fromUtf8(KORVANE_SUPPORT_EMAIL); }

QString termsOfUse(bool arabic) {
    const QString email = supportEmail();
    const QStringList english{
        QStringLiteral("Terms of use · 23 October 2026"),
        QStringLiteral("Korvane is a professional company communication space. Use your account and permissions "
                       "only for authorized purposes, and respect colleagues’ privacy and others’ rights."),
        QStringLiteral("Threats, harassment, hate speech, sexual content, child exploitation, illegal content, "
                       "fraud, spam, and unauthorized sharing of others’ personal data or files are prohibited."),
        QStringLiteral("You can report a person or message and block direct messaging. Reports go to the company "
                       "administrator. Reports about an administrator or a manager with company-wide announcement "
                       "permissions go to the Korvane owner. A report includes your name, description, a copy of "
                       "the reported text and attachment names. The reported person is not notified of the report."),
        QStringLiteral("Reports are reviewed. Violating accounts may be restricted or disabled and violating content "
                       "removed following review. Blocking does not hide shared work groups or announcements."),
        QStringLiteral("Privacy and personal-data deletion requests: ") + email +
            QStringLiteral(". Removing an employee from the company directory does not automatically erase work "
                           "message history. See the privacy policy for retention and deletion details."),
    };
    const QStringList arabicText{
        QStringLiteral("شروط الاستخدام · ٢٣ أكتوبر ٢٠٢٦"),
        QStringLiteral("Korvane مساحة للتواصل المهني داخل شركتك. استخدم حسابك وصلاحياتك للأغراض المصرّح بها، "
                       "واحترم خصوصية زملائك وحقوق الآخرين."),
        QStringLiteral("يُحظر نشر أو إرسال التهديدات والتحرش وخطاب الكراهية والمحتوى الجنسي أو استغلال الأطفال "
                       "والمحتوى غير القانوني والاحتيال والرسائل المزعجة، أو مشاركة بيانات الآخرين وملفاتهم دون "
                       "حق."),
        QStringLiteral("يمكنك الإبلاغ عن شخص أو رسالة وحظر المحادثات المباشرة. يتلقى مسؤول الشركة البلاغ، ويصل "
                       "البلاغ عن المسؤول أو مدير يملك صلاحية التعميم للشركة إلى مالك Korvane. يتضمن البلاغ اسمك "
                       "ووصفك ونسخة من النص المبلّغ عنه وأسماء مرفقاته. لا يُرسل إشعار بالبلاغ إلى الشخص المبلّغ "
                       "عنه."),
        QStringLiteral("تُراجع البلاغات ويجوز تقييد الحساب المخالف أو إيقافه وإزالة المحتوى المخالف وفق نتيجة "
                       "المراجعة. الحظر لا يخفي محتوى مجموعات العمل والتعاميم المشتركة."),
        QStringLiteral("للخصوصية وطلبات حذف البيانات: ") + email +
            QStringLiteral(". حذف حساب موظف من دليل الشركة لا يمحو سجل المراسلات تلقائيًا؛ راجع سياسة الخصوصية "
                           "لمعرفة البيانات المحتفظ بها وآلية طلب الحذف."),
    };
    // The blank line between paragraphs becomes an empty text block in TermsText, which takes one
    // line height as well.
    return (arabic ? arabicText : english).join(QStringLiteral("\n\n"));
}

// ---------------------------------------------------------------------------------------------

TermsText::TermsText(bool arabic, QWidget *parent) : QWidget(parent), _arabic(arabic) {
    setObjectName(QStringLiteral("terms-text"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the layout ask heightForWidth(), since a narrower column wraps into more lines and
    // needs more height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _document.setDocumentMargin(0);
    layOut();
}

// retranslate() calls this every time, so an unchanged language returns before the costly new
// layout.
void TermsText::setArabic(bool arabic) {
    if (arabic == _arabic) return;
    _arabic = arabic;
    layOut();
}

// Rebuilds the document from the font and the language. The text goes in before the block format,
// because setPlainText() replaces the contents and would drop formatting applied earlier. The
// geometry update follows because another language or font can change the height.
void TermsText::layOut() {
    QFont font = this->font();
    font.setPixelSize(kTermsPixelSize);
    _document.setDefaultFont(font);
    _document.setPlainText(termsOfUse(_arabic));
    // The Arabic paragraphs run right to left even where they start with a Latin name.
    QTextCursor cursor(&_document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // FixedHeight takes the value as an absolute height, not as a factor of the font's line
    // spacing.
    format.setLineHeight(kTermsPixelSize * kLineHeight, QTextBlockFormat::FixedHeight);
    format.setLayoutDirection(_arabic ? Qt::RightToLeft : Qt::LeftToRight);
    cursor.mergeBlockFormat(format);
    updateGeometry();
    update();
}

// Changes the text width of the shared document even though the method is const. Layouts may probe
// several widths, so the width left behind need not be the widget's own. The height is rounded up,
// for example 300.2 to 301, so that the last line is not cut.
int TermsText::heightForWidth(int width) const {
    _document.setTextWidth(width);
    return int(std::ceil(_document.size().height()));
}

// The preferred text width is the column without its padding on both sides: 620 - 2 * 24 = 572.
QSize TermsText::sizeHint() const { return QSize(kColumnWidth - 2 * kPadding, heightForWidth(kColumnWidth - 2 * kPadding)); }

// The small width lets the column shrink on a narrow window instead of holding it at the preferred
// width.
QSize TermsText::minimumSizeHint() const { return QSize(120, 0); }

void TermsText::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Sets the width again, because the last heightForWidth() call may have left the document
    // wrapped for another one.
    _document.setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document draws with the palette's Text role, meant for input fields; this text stands on
    // the window background, so it takes the WindowText colour.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    _document.documentLayout()->draw(&painter, context);
}

void TermsText::changeEvent(QEvent *event) {
    // The document holds its own copy of the font, so a new widget font reaches it through
    // layOut(). Colours are read while painting, so a palette change needs just a repaint.
    if (event->type() == QEvent::FontChange) layOut();
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------------------------

PolicyGate::PolicyGate(Api &api, bool arabic, std::function<void()> exit, QWidget *child, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)), _child(child) {
    setObjectName(QStringLiteral("policy-gate"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    // Needs the stack to exist, because it adds the finished page to it. The child is optional,
    // and adding it to the stack makes it a child widget of the gate.
    buildTermsPage();
    if (_child) _stack->addWidget(_child);
    _stack->setCurrentWidget(_page);
    // Puts the texts on the page and, through refresh(), sets the first state of the controls.
    retranslate();
    // Dropping the task object does not stop the coroutine; it continues when the answer comes and
    // checks for itself whether the gate still exists.
    auto loading = load();
}

PolicyGate::~PolicyGate() = default;

SessionRequest &PolicyGate::request() {
    // Bound on first use to the token of that moment, so a later session never answers here.
    if (!_request) {
        // The requests and the token are stored together and kept for the gate's lifetime, so
        // exitForExpiredSession() can compare the current token with the one these requests belong
        // to.
        _request = _api.sessionRequests();
        _sessionToken = _api.token();
    }
    return *_request;
}

void PolicyGate::exitForExpiredSession() {
    if (!isVisible()) return;
    // The Api drops its token on a 401 for the current one: none means this session expired;
    // another token means a newer session that this answer must not end.
    const std::optional<QString> now = _api.token();
    // If the gate was bound to token A, it exits when there is no token now or when the token is
    // still A, and does nothing when the token is B.
    if (now && now != _sessionToken) return;
    if (_exit) _exit();
}

// Asks the server whether the terms are accepted and which version applies. The guard pointer is
// needed because the gate can be destroyed while the request is pending; after the wait, members
// are touched only once it has been checked.
QCoro::Task<void> PolicyGate::load() {
    QPointer<PolicyGate> self(this);
    if (_accepted) co_return;
    _busy = true;
    _failure.reset();
    refresh();
    try {
        // A copy kept in the coroutine's frame, so the callable outlives the gate if that is
        // destroyed during the wait.
        const SessionRequest send = request();
        const QJsonValue answer = co_await send(QStringLiteral("GET"), QStringLiteral("safety/policy"), std::nullopt);
        if (!self) co_return;
        if (!answer.isObject()) throw FormatError(QStringLiteral("policy"));
        const QJsonObject policy = answer.toObject();
        const bool accepted = json::isTrue(policy, "accepted");
        const QJsonValue version = policy.value(QLatin1StringView("version"));
        // The version matters only while acceptance is missing. A string, null or absent version
        // is taken; a number such as 3 is treated as a malformed answer and ends in the load
        // error.
        if (!accepted && !version.isString() && !version.isNull() && !version.isUndefined())
            throw FormatError(QStringLiteral("policy"));
        _accepted = accepted;
        // Without a version the page offers Retry and hides the accept button, because there is
        // nothing definite to accept.
        _version = version.isString() ? std::optional<QString>(version.toString()) : std::nullopt;
    } catch (const ApiFailure &failure) {
        if (self) {
            // An expired session leads to the exit callback instead of an error text, as loading
            // again with the same session would not help.
            if (failure.status == 401)
                self->exitForExpiredSession();
            else
                self->_failure = Failure::Load;
        }
    } catch (...) {
        if (self) self->_failure = Failure::Load;
    }
    // Checked again because the exit callback called above may have destroyed the gate.
    if (!self) co_return;
    _busy = false;
    refresh();
}

QCoro::Task<void> PolicyGate::accept() {
    QPointer<PolicyGate> self(this);
    // _busy keeps a second acceptance from being sent while a load or another save is running.
    if (_accepted || _busy) co_return;
    _busy = true;
    _failure.reset();
    refresh();
    try {
        const SessionRequest send = request();
        // Sends back the version that load() received, so the server can tell which terms were
        // agreed to. With version "2" the body holds "version": "2" and "accepted": true.
        const JsonBody body{{"version", _version ? JsonValue(*_version) : JsonValue()}, {"accepted", true}};
        co_await send(QStringLiteral("POST"), QStringLiteral("safety/policy"), body);
        if (!self) co_return;
        // Reached only when the request returned without throwing, so a failed save never opens
        // the child.
        _accepted = true;
    } catch (...) {
        // A 401 included: the page says so, and "Sign out" stays there.
        if (self) self->_failure = Failure::Save;
    }
    if (!self) co_return;
    _busy = false;
    refresh();
}

// The text is chosen at the time of the call and only the kind of failure is stored, so a message
// already on the page changes language with the rest.
std::optional<QString> PolicyGate::error() const {
    if (!_failure) return std::nullopt;
    if (*_failure == Failure::Load)
        return t(_arabic, QStringLiteral("Unable to load the terms. Try again."),
                 QStringLiteral("تعذر تحميل الشروط. أعد المحاولة."));
    return t(_arabic, QStringLiteral("Could not save your acceptance. Try again."),
             QStringLiteral("تعذر حفظ موافقتك. حاول مجددًا."));
}

// After acceptance this still stores the language, but retranslate() finds no page and returns.
void PolicyGate::setArabic(bool arabic) {
    _arabic = arabic;
    retranslate();
}

// Creates the page with its controls and connections but leaves most texts empty; retranslate()
// sets them, so that construction and a language change share one path.
void PolicyGate::buildTermsPage() {
    _page = new QWidget(this);
    _page->setObjectName(QStringLiteral("policy-terms"));
    auto *pageLayout = new QVBoxLayout(_page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    auto *bar = new QFrame(_page);
    bar->setObjectName(QStringLiteral("app-bar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 12, 16, 12);
    _title = new QLabel(QStringLiteral("Korvane"), bar);
    _title->setTextFormat(Qt::PlainText);
    _title->setProperty("role", QByteArray("titleLarge"));
    barLayout->addWidget(_title);
    barLayout->addStretch();
    pageLayout->addWidget(bar);

    auto *scroll = new QScrollArea(_page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pageLayout->addWidget(scroll, 1);

    auto *holder = new QWidget(scroll);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(holder);
    // On a wide window the column stops at 620 pixels, which keeps the lines short enough to read.
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    scroll->setWidget(holder);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(12);
    // Together with the stretch at the end, this centres the content vertically when it is shorter
    // than the view.
    layout->addStretch(1);

    _heading = new QLabel(column);
    _heading->setObjectName(QStringLiteral("policy-heading"));
    _heading->setTextFormat(Qt::PlainText);
    _heading->setWordWrap(true);
    _heading->setProperty("role", QByteArray("headlineSmall"));
    layout->addWidget(_heading);
    // The layout already puts 12 pixels between neighbours, so 8 more make a gap of 20 below the
    // heading.
    layout->addSpacing(20 - layout->spacing());

    _terms = new TermsText(_arabic, column);
    layout->addWidget(_terms);

    _privacy = new QPushButton(column);
    _privacy->setObjectName(QStringLiteral("policy-privacy"));
    setVariant(_privacy, "text");
    connect(_privacy, &QPushButton::clicked, this, [this] { auto opening = openSafetyLink(this, privacyPageUrl()); });
    layout->addWidget(_privacy, 0, Qt::AlignLeading);

    _agree = new QCheckBox(column);
    _agree->setObjectName(QStringLiteral("policy-agree"));
    // refresh() sets the box to _agreed again, which is the same value by then, so toggled is not
    // emitted a second time and the two do not loop.
    connect(_agree, &QCheckBox::toggled, this, [this](bool checked) {
        _agreed = checked;
        refresh();
    });
    layout->addWidget(_agree);

    _progress = new QProgressBar(column);
    _progress->setObjectName(QStringLiteral("policy-progress"));
    // An empty range turns the bar into a moving busy indicator, as the requests report no
    // progress.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(4);
    layout->addWidget(_progress);

    _errorLabel = new QLabel(column);
    _errorLabel->setObjectName(QStringLiteral("policy-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    _errorLabel->setProperty("tone", QByteArray("error"));
    layout->addWidget(_errorLabel);

    _retry = new QPushButton(column);
    _retry->setObjectName(QStringLiteral("policy-retry"));
    setVariant(_retry, "text");
    connect(_retry, &QPushButton::clicked, this, [this] { auto loading = load(); });
    layout->addWidget(_retry, 0, Qt::AlignLeading);

    _accept = new QPushButton(column);
    _accept->setObjectName(QStringLiteral("policy-accept"));
    setVariant(_accept, "filled");
    connect(_accept, &QPushButton::clicked, this, [this] { auto saving = accept(); });
    layout->addWidget(_accept);

    _signOut = new QPushButton(column);
    _signOut->setObjectName(QStringLiteral("policy-sign-out"));
    setVariant(_signOut, "text");
    connect(_signOut, &QPushButton::clicked, this, [this] {
        if (_exit) _exit();
    });
    layout->addWidget(_signOut, 0, Qt::AlignLeading);
    layout->addStretch(1);

    _stack->addWidget(_page);
}

void PolicyGate::changeEvent(QEvent *event) {
    // The test of _page must stay: _privacy is destroyed with the page, but refresh() clears only
    // _page, so _privacy alone does not tell whether the button still exists.
    if (event->type() == QEvent::PaletteChange && _page && _privacy)
        _privacy->setIcon(privacyIcon(_privacy->palette().color(QPalette::ButtonText)));
    QWidget::changeEvent(event);
}

void PolicyGate::retranslate() {
    if (!_page) return;
    _privacy->setIcon(privacyIcon(_privacy->palette().color(QPalette::ButtonText)));
    _heading->setText(t(_arabic, QStringLiteral("Welcome to your work space"), QStringLiteral("أهلًا بك في مساحة عملك")));
    // Passes the language on to the terms, which lay themselves out again if it changed.
    _terms->setArabic(_arabic);
    _privacy->setText(t(_arabic, QStringLiteral("Read the privacy policy"), QStringLiteral("قراءة سياسة الخصوصية")));
    _agree->setText(t(_arabic, QStringLiteral("I agree to the terms of use above and have read the privacy policy."),
                      QStringLiteral("أوافق على شروط الاستخدام أعلاه واطّلعت على سياسة الخصوصية.")));
    _retry->setText(t(_arabic, QStringLiteral("Retry"), QStringLiteral("إعادة المحاولة")));
    _accept->setText(t(_arabic, QStringLiteral("Agree and continue"), QStringLiteral("موافقة ومتابعة")));
    _signOut->setText(t(_arabic, QStringLiteral("Sign out"), QStringLiteral("تسجيل الخروج")));
    refresh();
}

// Derives the page from the state fields and can be called at any time, also repeatedly. Each
// change to those fields has to be followed by a call, or the controls keep showing the previous
// state.
void PolicyGate::refresh() {
    if (_accepted) {
        // The child alone from now on; the terms page goes.
        if (_child) _stack->setCurrentWidget(_child);
        if (_page) {
            _stack->removeWidget(_page);
            _page->hide();
            // Deletion waits for the event loop, so a signal handler of one of the page's own
            // widgets can still finish. Clearing _page makes later calls of refresh() and
            // retranslate() leave the page's widgets alone.
            _page->deleteLater();
            _page = nullptr;
        }
        return;
    }
    if (!_page) return;
    _agree->setChecked(_agreed);
    _agree->setEnabled(!_busy);
    _progress->setVisible(_busy);
    const std::optional<QString> text = error();
    _errorLabel->setVisible(text.has_value());
    _errorLabel->setText(text.value_or(QString()));
    // Retry and the accept button are never shown together: without a version there is only Retry,
    // with one only the accept button. After a failed save the version is still known, so the user
    // tries again with the accept button.
    _retry->setVisible(!_version);
    // load() does not check _busy itself; disabling Retry here is what keeps a second load from
    // being started by a click.
    _retry->setEnabled(!_busy);
    _accept->setVisible(_version.has_value());
    // Needs both the ticked box and no running request: ticking the box during the first load is
    // impossible, and unticking it later disables the button again.
    _accept->setEnabled(_agreed && !_busy);
    _signOut->setEnabled(!_busy);
}

} // namespace zentaro
