/*
 * Shows the form with which a company's administrator turns an invitation into an account, and
 * sends it to the service. submit() checks all the fields, marks the page busy and starts send(),
 * a coroutine that outlives the call and may outlive the page. Success clears the secrets and
 * emits finished() with the company code and username; a failure shows a text and makes the form
 * usable again. Leaving emits finished() without a value. The busy and closed flags guard both
 * ways out, so neither starts during a request or after the page has finished.
 */
#include "zentaro/features/company_enrollment.h"

#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

constexpr int kMaxWidth = 480;
constexpr int kPadding = 24;
constexpr int kGap = 16;

// No autocorrection, no suggestions, nothing kept by an input method.
constexpr Qt::InputMethodHints kPlainHints =
    Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData;

// Runs a task that nobody waits for; whatever it throws ends here, never in the event loop.
QCoro::Task<void> detached(QCoro::Task<void> task) {
    try {
        // The task is a parameter held by value, so this coroutine keeps it alive while waiting,
        // even though submit() drops the returned task at once.
        co_await std::move(task);
    } catch (...) {
    }
}

// The text for a failure that is not the service's own answer: the connection, or an answer
// that could not be read.
QString platformFailureText(bool arabic, bool unreadable) {
    if (unreadable)
        return t(arabic, QStringLiteral("The service sent an answer that could not be read. Try again."),
                 QStringLiteral("وصل من الخدمة رد تعذرت قراءته. أعد المحاولة."));
    return t(arabic, QStringLiteral("Unable to reach the service. Check your connection and try again."),
             QStringLiteral("تعذر الوصول إلى الخدمة. تأكد من الاتصال ثم أعد المحاولة."));
}

void paintAsError(QLabel *label) { label->setProperty("tone", QStringLiteral("error")); }

} // namespace

// Builds the whole page in one go, with its texts fixed in the given language. The Api is kept by
// reference, so it has to outlive the page and its requests.
CompanyEnrollment::CompanyEnrollment(Api &api, bool arabic, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic) {
    setObjectName(QStringLiteral("company-enrollment"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const bool a = arabic;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // App bar.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("enroll-app-bar"));
    auto *barRow = new QHBoxLayout(bar);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("enroll-back"));
    _back->setAutoRaise(true);
    // Back points to where the reading starts: left, or right on the Arabic screen.
    _back->setText(arabic ? QStringLiteral("→") : QStringLiteral("←"));
    _back->setFont(AppTheme::font(this, TextRole::TitleLarge));
    _back->setToolTip(t(a, QStringLiteral("Back"), QStringLiteral("رجوع")));
    connect(_back, &QToolButton::clicked, this, &CompanyEnrollment::leave);
    auto *title = new QLabel(t(a, QStringLiteral("Set up company administrator"), QStringLiteral("تأسيس حساب مسؤول الشركة")), bar);
    title->setObjectName(QStringLiteral("enroll-title"));
    title->setProperty("role", QStringLiteral("titleLarge"));
    barRow->addWidget(_back);
    barRow->addWidget(title, 1);
    outer->addWidget(bar);

    // The form, centred and at most 480 wide.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *canvas = new QWidget(scroll);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *form = new QWidget(canvas);
    form->setObjectName(QStringLiteral("enroll-form"));
    form->setMaximumWidth(kMaxWidth);
    centre->addStretch(1);
    // The weight of 100 against 1 on each side gives the form nearly all the width until it
    // reaches its maximum. From there the side stretches share the rest: a canvas 1000 wide leaves
    // 260 on the left and on the right.
    centre->addWidget(form, 100);
    centre->addStretch(1);
    scroll->setWidget(canvas);
    outer->addWidget(scroll, 1);

    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(8);

    auto *intro = new QLabel(
        t(a,
          QStringLiteral("Use the invitation delivered to your company’s authorized administrator. Choose your own "
                         "password; it is not shown in the owner console."),
          QStringLiteral("استخدم الدعوة التي استلمها المسؤول المخوّل للشركة. اختر كلمة مرورك بنفسك؛ لا تظهر في لوحة "
                         "المالك.")),
        form);
    intro->setObjectName(QStringLiteral("enroll-intro"));
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(kGap);

    // The numbers are the shortest and longest length that checkField() accepts. The last argument
    // marks a field whose input is masked and measured as typed. With 64 for both limits, the
    // invitation must have exactly that length.
    _companyCode = makeField(form, QStringLiteral("company-code"), t(a, QStringLiteral("Company code"), QStringLiteral("رمز الشركة")), 1, 128, false);
    _invitation = makeField(form, QStringLiteral("invitation"), t(a, QStringLiteral("Setup invitation"), QStringLiteral("دعوة التأسيس")), 64, 64, true);
    _name = makeField(form, QStringLiteral("name"), t(a, QStringLiteral("Your name"), QStringLiteral("اسمك")), 1, 100, false);
    _username = makeField(form, QStringLiteral("username"), t(a, QStringLiteral("Username"), QStringLiteral("اسم المستخدم")), 3, 64, false);
    _password = makeField(form, QStringLiteral("password"), t(a, QStringLiteral("Password"), QStringLiteral("كلمة المرور")), 12, 128, true);
    _confirmation = makeField(form, QStringLiteral("confirmation"), t(a, QStringLiteral("Confirm password"), QStringLiteral("تأكيد كلمة المرور")), 12, 128, true);
    // The loop sets the order on screen, and Enter in any of the fields submits the form.
    for (Field *f : {&_companyCode, &_invitation, &_name, &_username, &_password, &_confirmation}) {
        column->addWidget(f->caption);
        column->addWidget(f->edit);
        column->addWidget(f->error);
        connect(f->edit, &QLineEdit::returnPressed, this, &CompanyEnrollment::submit);
    }
    column->addSpacing(kGap);

    _error = new QLabel(form);
    _error->setObjectName(QStringLiteral("enroll-error"));
    // The label can show a message from the service, which must appear as written and not be read
    // as markup.
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    paintAsError(_error);
    _error->hide();
    column->addWidget(_error);

    _create = new QPushButton(form);
    _create->setObjectName(QStringLiteral("enroll-submit"));
    _create->setDefault(true);
    AppTheme::setButtonKind(_create, ButtonKind::Filled);
    connect(_create, &QPushButton::clicked, this, &CompanyEnrollment::submit);
    column->addWidget(_create);

    auto *note = new QLabel(
        t(a,
          QStringLiteral("The invitation expires after 48 hours and works once. If connection is lost after "
                         "submitting, try signing in before requesting a new invitation."),
          QStringLiteral("الدعوة صالحة 48 ساعة ولمرة واحدة. إذا انقطع الاتصال بعد الإرسال، جرّب تسجيل الدخول قبل طلب دعوة "
                         "أخرى.")),
        form);
    note->setObjectName(QStringLiteral("enroll-note"));
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);

    // Texts start on the screen's side even when they are in the other script (the service's
    // own error text).
    const Qt::Alignment side = Qt::AlignAbsolute | (arabic ? Qt::AlignRight : Qt::AlignLeft);
    // Runs after all the labels exist, because findChildren() sees only those already created. The
    // wordWrap() test picks the running texts and error lines and leaves the captions and the
    // title alone.
    for (QLabel *label : findChildren<QLabel *>())
        if (label->wordWrap()) label->setAlignment(side | Qt::AlignVCenter);
    // Gives the submit button its first text, and needs the fields and both buttons to exist.
    setBusy(false);
}

// This body runs before QWidget deletes its children, so the edits can still be reached here.
CompanyEnrollment::~CompanyEnrollment() {
    // The secrets go with the page.
    for (Field *f : {&_invitation, &_password, &_confirmation})
        if (f->edit) f->edit->setText(QString());
}

// Makes the caption, the edit and the hidden error line of one field, but leaves placing them to
// the constructor. The key names all three: "name" gives "enroll-name", "enroll-name-label" and
// "enroll-name-error".
CompanyEnrollment::Field CompanyEnrollment::makeField(QWidget *parent, const QString &key, const QString &label,
                                                      int minimum, int maximum, bool hidden) {
    Field f;
    f.minimum = minimum;
    f.maximum = maximum;
    f.hidden = hidden;
    f.edit = new QLineEdit(parent);
    f.edit->setObjectName(QStringLiteral("enroll-") + key);
    f.edit->setAccessibleName(label);
    f.caption = new QLabel(label, parent);
    f.caption->setObjectName(QStringLiteral("enroll-") + key + QStringLiteral("-label"));
    f.caption->setTextFormat(Qt::PlainText);
    f.caption->setProperty("role", QStringLiteral("labelLarge"));
    f.caption->setProperty("tone", QStringLiteral("muted"));
    f.caption->setBuddy(f.edit);
    // Has to come before the echo mode: this call replaces all the hints, while the password mode
    // adds its own to those already set.
    f.edit->setInputMethodHints(kPlainHints);
    if (hidden) f.edit->setEchoMode(QLineEdit::Password);
    f.error = new QLabel(parent);
    f.error->setObjectName(QStringLiteral("enroll-") + key + QStringLiteral("-error"));
    f.error->setTextFormat(Qt::PlainText);
    f.error->setWordWrap(true);
    paintAsError(f.error);
    f.error->hide();
    return f;
}

// Returns the text of the field's problem, or an empty string when it is fine.
QString CompanyEnrollment::checkField(const Field &field) const {
    const QString typed = field.edit->text();
    // Open fields are measured without outer spaces, as they are sent: the username " ab " counts
    // as 2 and falls short of 3. A password may hold spaces on purpose and is sent as typed, so
    // hidden fields are measured that way.
    const QString value = field.hidden ? typed : typed.trimmed();
    // The last test catches a hidden field of nothing but spaces: twelve of them would pass the
    // length limits.
    if (value.size() < field.minimum || value.size() > field.maximum || value.trimmed().isEmpty()) {
        return t(_arabic,
                 QStringLiteral("Use %1–%2 characters.").arg(field.minimum).arg(field.maximum),
                 QStringLiteral("استخدم من %1 إلى %2 حرفًا.").arg(field.minimum).arg(field.maximum));
    }
    // The field is recognised by its address, so callers must pass the member itself and not a
    // copy. The comparison is reached only once the length is right, so one problem shows at a
    // time.
    if (&field == &_confirmation && value != _password.edit->text())
        return t(_arabic, QStringLiteral("Passwords do not match."), QStringLiteral("كلمتا المرور غير متطابقتين."));
    return {};
}

bool CompanyEnrollment::check() {
    bool valid = true;
    for (Field *f : {&_companyCode, &_invitation, &_name, &_username, &_password, &_confirmation}) {
        // Each field is checked even after one has failed, so that every problem shows at once and
        // old messages disappear from fields since corrected.
        const QString problem = checkField(*f);
        f->error->setText(problem);
        f->error->setVisible(!problem.isEmpty());
        valid = valid && problem.isEmpty();
    }
    return valid;
}

void CompanyEnrollment::submit() {
    // Enter and the button both arrive here, and a second request must not start while one is
    // running or after the page has finished.
    if (_busy || _closed) return;
    if (!check()) return;
    // Comes before send(), because the coroutine starts running at once and sets the page free
    // again itself when it fails.
    setBusy(true);
    showError(std::nullopt);
    // The username and the code are kept apart from the body, since send() needs them for the
    // result after the body has been given away.
    const QString username = _username.edit->text().trimmed();
    const QString code = _companyCode.edit->text().trimmed().toLower();
    std::optional<JsonBody> body = JsonBody{
        {"company_code", code},
        {"invitation", _invitation.edit->text().trimmed()},
        {"name", _name.edit->text().trimmed()},
        {"username", username},
        {"password", _password.edit->text()},
    };
    detached(send(std::move(body), code, username));
}

QCoro::Task<void> CompanyEnrollment::send(std::optional<JsonBody> body, QString sentCode, QString username) {
    // The page can be destroyed while the request is under way; this pointer then turns null,
    // whereas a plain one would dangle.
    QPointer<CompanyEnrollment> self(this);
    Api &api = _api;
    // The account exists once the service said yes; an answer without its code falls back to
    // the code as sent rather than leaving the sign-in screen without a company.
    std::optional<QJsonObject> result;
    // Three states: no value means no failure, a text is the service's own message, and an empty
    // string stands for a failure whose text is chosen further down.
    std::optional<QString> error;
    bool unreadable = false;
    try {
        // Nobody is signed in on the sign-in screen, so the request carries no token.
        const QJsonValue answer = co_await api.request(QStringLiteral("POST"), QStringLiteral("company-enrollment"),
                                                       std::move(body));
        result = enrolled(answer, sentCode, username);
    } catch (const ApiFailure &failure) {
        error = failure.message;
    } catch (const NetworkError &) {
        error = QString();
    } catch (const TimeoutError &) {
        error = QString();
    } catch (...) {
        error = QString();
        unreadable = true;
    }
    // An optional that was moved from still holds a value. Resetting it destroys what is left of
    // the body, which carried the password, now and not at the end of the coroutine.
    body.reset();
    // From here on the page is reached through self alone, and if it is gone nobody is left to
    // tell.
    if (!self) co_return;
    if (result) {
        // setText, not clear: clear keeps the old text in the field's undo history.
        self->_password.edit->setText(QString());
        self->_confirmation.edit->setText(QString());
        self->_invitation.edit->setText(QString());
        self->setBusy(false);
        // The page is marked closed before the signal, so that a receiver cannot cause a second
        // finish. The emit is the last use of the page, because a receiver may delete it.
        self->_closed = true;
        Q_EMIT self->finished(std::move(result));
        co_return;
    }
    // Chosen only after the check that the page still exists, because the language is read from
    // it. A service message that is empty gets this text as well.
    if (error && error->isEmpty()) error = platformFailureText(self->_arabic, unreadable);
    self->showError(error);
    // What was typed stays in the fields after a failure, so the form can be sent again without
    // filling it in anew.
    self->setBusy(false);
}

QJsonObject CompanyEnrollment::enrolled(const QJsonValue &answer, const QString &sentCode, const QString &username) {
    // An answer that is no JSON object becomes an empty one here and so leads to the fallback as
    // well.
    QString code = json::text(answer.toObject(), "company_code").trimmed();
    if (code.isEmpty()) code = sentCode;
    return QJsonObject{{QStringLiteral("company_code"), code}, {QStringLiteral("username"), username}};
}

// The flag and the widgets change together: the disabled widgets show the state, while the flag
// also stops the keys that reach leave() without a button.
void CompanyEnrollment::setBusy(bool busy) {
    _busy = busy;
    for (Field *f : {&_companyCode, &_invitation, &_name, &_username, &_password, &_confirmation})
        f->edit->setEnabled(!busy);
    _back->setEnabled(!busy);
    _create->setEnabled(!busy);
    _create->setText(busy ? t(_arabic, QStringLiteral("Creating…"), QStringLiteral("جارٍ الإنشاء…"))
                          : t(_arabic, QStringLiteral("Create administrator account"), QStringLiteral("إنشاء حساب المسؤول")));
}

// No value hides the line and empties it, so an old message does not linger during the next
// attempt.
void CompanyEnrollment::showError(const std::optional<QString> &error) {
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
}

void CompanyEnrollment::leave() {
    // While a request runs, the page stays until the answer is known, since the account may
    // already have been created. Setting the closed flag first lets finished() go out once at
    // most.
    if (_busy || _closed) return;
    _closed = true;
    Q_EMIT finished(std::nullopt);
}

void CompanyEnrollment::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The keyboard starts in the first field.
    if (!_shownOnce && !event->spontaneous()) {
        _shownOnce = true;
        _companyCode.edit->setFocus();
    }
}

void CompanyEnrollment::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back || event->matches(QKeySequence::Back)) {
        leave();
        // Accepted even when leave() refuses during a request, so that the key does not travel on
        // to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zentaro
