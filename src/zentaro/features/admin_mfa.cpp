/*
 * Runs the two-step verification page as a small state machine: view() derives the current view
 * from the loaded flag, the recovery codes, the enabled flag and the setup key, and refresh() sets
 * the widgets to match. Requests to the service run as coroutines through act(), which allows one
 * at a time and turns exceptions into the error line or a sign-out. A normal run goes from load to
 * Off, askForKey to Setup, sendCode to Codes, done to On, and switchOff ends the session. The page
 * may be destroyed during any wait, so each coroutine checks a QPointer before it touches a member
 * again.
 */
#include "zentaro/features/admin_mfa.h"

#include "platform/widgets/navigator.h"
#include "platform/widgets/page_result.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/page_parts.h"
#include "zentaro/features/secret_fields.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace zentaro {

namespace {

// The widest the content column grows, in pixels; a narrower window shrinks it.
constexpr int kColumnWidth = 560;

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kDelete = QStringLiteral("DELETE");
// The path serves four requests: GET reads the state, DELETE switches off, and POST goes to it
// with "/setup" or "/confirm" appended.
const QString kPath = QStringLiteral("me/mfa");

// The request bodies, keys in the order the service lists them.
JsonBody setupBody(const QString &password) { return JsonBody{{"password", password}}; }
JsonBody confirmBody(const QString &code) { return JsonBody{{"code", code}}; }
JsonBody disableBody(const QString &password, const QString &code) {
    return JsonBody{{"password", password}, {"code", code}};
}

// Shown for status 429, in place of the message that came with the failure.
QString tooManyAttempts(bool arabic) {
    return t(arabic, QStringLiteral("Too many attempts. Try again in 10 minutes."),
             QStringLiteral("محاولات كثيرة. حاول مجددًا بعد 10 دقائق."));
}

QString unreadableAnswer(bool arabic) {
    return t(arabic, QStringLiteral("The service's answer could not be read. Try again."),
             QStringLiteral("تعذّرت قراءة رد الخادم. حاول مرة أخرى."));
}

QString somethingFailed(bool arabic) {
    return t(arabic, QStringLiteral("Something went wrong. Try again."), QStringLiteral("حدث خطأ. حاول مرة أخرى."));
}

// Overwrites the text where this string is its only holder, then empties it.
void wipe(QString &text) {
    // Calling begin() on a shared string would first make a private copy and fill that, leaving
    // the original text as it was, so a shared string is just let go.
    if (text.isDetached()) std::fill(text.begin(), text.end(), QChar(u'\0'));
    text.clear();
}

// The strings of a list, as the service sent them; none when the value is not a list of strings.
std::optional<QStringList> textList(const QJsonValue &value) {
    // All or nothing: ["a", 5] gives nullopt, while an empty array gives an empty list, which
    // callers must tell apart from a failure.
    if (!value.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString()) return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

// A card around a secret; the card sits at the leading edge and takes the text's width.
QFrame *secretCard(SecretText *text, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setProperty("card", true);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    // refresh() shows and hides the whole card through the text's parentWidget(), so the card must
    // stay the text's direct parent.
    text->setParent(card);
    layout->addWidget(text);
    return card;
}

} // namespace

AdminMfa::AdminMfa(Api &api, bool arabic, std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)) {
    setObjectName(QStringLiteral("admin-mfa"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Every request of the page goes with the session it was opened in.
    _request = _api.sessionRequests();
    // Kept for exitForSession(), which compares it with the token in use at that later time.
    _sessionToken = _api.token();

    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    _back = pages::addAppBar(this, pageLayout, QStringLiteral("mfa-back"), QStringLiteral("mfa-title"),
                             t(arabic, QStringLiteral("Admin security"), QStringLiteral("أمان الأدمن")), arabic, 16)
                .back;
    connect(_back, &QPushButton::clicked, this, &AdminMfa::leave);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    pageLayout->addWidget(scroll, 1);
    auto *holder = new QWidget(scroll);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(holder);
    column->setObjectName(QStringLiteral("mfa-column"));
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch(0);
    // The column takes all the width up to its maximum, then the two stretches share the rest and
    // centre it: a holder 1000 wide gives 560 for the column and 220 on each side.
    outer->addWidget(column, 1);
    outer->addStretch(0);
    scroll->setWidget(holder);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 24, 20, 24);
    layout->setSpacing(14);

    auto *heading = pages::plainLabel(column, QStringLiteral("mfa-heading"),
                                      t(arabic, QStringLiteral("Two-step verification"), QStringLiteral("التحقق بخطوتين")));
    heading->setProperty("role", QByteArray("headlineSmall"));
    layout->addWidget(heading);

    // The codes view.
    _codesText = pages::plainLabel(
        column, QStringLiteral("mfa-codes-text"),
        t(arabic,
          QStringLiteral("Save these recovery codes in your password manager. Each code works "
                         "once; they will not be shown again."),
          QStringLiteral("احفظ رموز الاسترداد في مدير كلمات المرور. كل رمز يعمل مرة واحدة، ولن "
                         "تظهر مجددًا.")));
    layout->addWidget(_codesText);
    _codes = new SecretText(column);
    _codes->setObjectName(QStringLiteral("mfa-codes"));
    QFrame *codesCard = secretCard(_codes, column);
    codesCard->setObjectName(QStringLiteral("mfa-codes-card"));
    layout->addWidget(codesCard, 0, Qt::AlignLeading);
    _savedBox = new QCheckBox(t(arabic, QStringLiteral("I saved the recovery codes"),
                                QStringLiteral("حفظت رموز الاسترداد")),
                              column);
    _savedBox->setObjectName(QStringLiteral("mfa-saved"));
    // The tick lives in _saved, which both refresh() and done() read; the box itself is just a
    // view of it.
    connect(_savedBox, &QCheckBox::toggled, this, [this](bool ticked) {
        _saved = ticked;
        refresh();
    });
    layout->addWidget(_savedBox);

    // The off and setup views.
    _setupText = pages::plainLabel(
        column, QStringLiteral("mfa-setup-text"),
        t(arabic,
          QStringLiteral("Update Korvane on your other devices before enabling. Add the setup key "
                         "to your authenticator using time-based codes."),
          QStringLiteral("حدّث Korvane على أجهزتك الأخرى قبل التفعيل. أضف مفتاح الإعداد في تطبيق "
                         "المصادقة باستخدام رموز تستند إلى الوقت.")));
    _setupText->setProperty("tone", QByteArray("muted"));
    layout->addWidget(_setupText);
    _key = new SecretText(column);
    _key->setObjectName(QStringLiteral("mfa-key"));
    QFrame *keyCard = secretCard(_key, column);
    keyCard->setObjectName(QStringLiteral("mfa-key-card"));
    layout->addWidget(keyCard, 0, Qt::AlignLeading);
    _expires = pages::plainLabel(column, QStringLiteral("mfa-expires"),
                                 t(arabic, QStringLiteral("Setup expires after 10 minutes."),
                                   QStringLiteral("تنتهي صلاحية الإعداد بعد 10 دقائق.")));
    _expires->setProperty("tone", QByteArray("muted"));
    _expires->setProperty("role", QByteArray("bodySmall"));
    layout->addWidget(_expires);

    // The on view.
    _enabledText = pages::plainLabel(column, QStringLiteral("mfa-enabled-text"),
                                     t(arabic, QStringLiteral("Enabled. Other old sessions have been signed out."),
                                       QStringLiteral("مفعّل. تم تسجيل خروج الجلسات القديمة الأخرى.")));
    layout->addWidget(_enabledText);

    // The two fields, shared by the views that ask for them.
    auto field = [&](const QString &name, const QString &label, bool hidden, QWidget **box) {
        *box = new QWidget(column);
        // Caption and field sit in one box, handed back through the pointer, so that refresh() can
        // show or hide them together.
        auto *boxLayout = new QVBoxLayout(*box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(4);
        auto *caption = pages::plainLabel(*box, name + QStringLiteral("-label"), label);
        auto *edit = new QLineEdit(*box);
        edit->setObjectName(name);
        makeSecretField(edit, hidden);
        caption->setBuddy(edit);
        boxLayout->addWidget(caption);
        boxLayout->addWidget(edit);
        layout->addWidget(*box);
        return edit;
    };
    _password = field(QStringLiteral("mfa-password"),
                      t(arabic, QStringLiteral("Current password"), QStringLiteral("كلمة المرور الحالية")), true,
                      &_passwordBox);
    _code = field(QStringLiteral("mfa-code"),
                  t(arabic, QStringLiteral("Authenticator or recovery code"), QStringLiteral("رمز المصادقة أو الاسترداد")),
                  false, &_codeBox);

    auto button = [&](const QString &name, const QString &text, ButtonKind kind) {
        auto *b = new QPushButton(text, column);
        b->setObjectName(name);
        AppTheme::setButtonKind(b, kind);
        layout->addWidget(b);
        return b;
    };
    _beginButton = button(QStringLiteral("mfa-begin"),
                          t(arabic, QStringLiteral("Set up authenticator"), QStringLiteral("إعداد تطبيق المصادقة")),
                          ButtonKind::Filled);
    _confirmButton = button(QStringLiteral("mfa-confirm"),
                            t(arabic, QStringLiteral("Verify and enable"), QStringLiteral("تحقق وفعّل")),
                            ButtonKind::Filled);
    _disableButton = button(QStringLiteral("mfa-disable"),
                            t(arabic, QStringLiteral("Disable two-step verification"),
                              QStringLiteral("إيقاف التحقق بخطوتين")),
                            ButtonKind::Outlined);
    _doneButton = button(QStringLiteral("mfa-done"), t(arabic, QStringLiteral("Done"), QStringLiteral("تم")),
                         ButtonKind::Filled);
    // The coroutine starts at the call and runs to its first wait. Letting the returned task go
    // out of scope does not cancel it; the rest continues from the event loop.
    connect(_beginButton, &QPushButton::clicked, this, [this] { auto running = begin(); });
    connect(_confirmButton, &QPushButton::clicked, this, [this] { auto running = confirm(); });
    connect(_disableButton, &QPushButton::clicked, this, [this] { auto running = disable(); });
    connect(_doneButton, &QPushButton::clicked, this, &AdminMfa::done);

    // The keyboard's action: the last field of a view runs its button, the password of the on
    // view moves on to the code.
    connect(_password, &QLineEdit::returnPressed, this, [this] {
        if (view() == View::Off) {
            auto running = begin();
        } else if (view() == View::On) {
            _code->setFocus();
        }
    });
    // In the on view Enter leads to disable(), which still asks for confirmation before anything
    // is sent.
    connect(_code, &QLineEdit::returnPressed, this, [this] {
        if (view() == View::Setup) {
            auto running = confirm();
        } else if (view() == View::On) {
            auto running = disable();
        }
    });

    _progress = pages::progressLine(column, QStringLiteral("mfa-progress"));
    layout->addWidget(_progress);

    _errorLabel = pages::plainLabel(column, QStringLiteral("mfa-error"), {}, "error");
    layout->addWidget(_errorLabel);
    layout->addStretch(1);

    // Needed before loading starts: nothing is loaded yet, so the view is Waiting and this hides
    // the controls of the other views.
    refresh();
    // The first load goes through act() like the later operations, so a failure shows on the error
    // line. _loaded then stays false, the view stays Waiting, and the user can still go back.
    auto loading = act(&AdminMfa::load);
}

// This body runs before QWidget's destructor deletes the children, so the labels and fields are
// still there to be cleared.
AdminMfa::~AdminMfa() {
    // The secrets do not outlive the page in its labels, its fields or its state.
    dropKey();
    dropCodes();
    clearSecretField(_password);
    clearSecretField(_code);
}

// The order of the tests matters. After a confirmed setup both the codes and _enabled are set, and
// the codes must win until done() drops them; then the same state reads as On. A setup key counts
// only while verification is off.
AdminMfa::View AdminMfa::view() const {
    if (!_loaded) return View::Waiting;
    if (!_recoveryCodes.isEmpty()) return View::Codes;
    if (_enabled) return View::On;
    return _setupKey ? View::Setup : View::Off;
}

// Wraps one operation: sets the busy flag, awaits the member function, sorts whatever it throws,
// then clears the flag. A call made while another operation runs returns at once without an error.
QCoro::Task<void> AdminMfa::act(Operation operation) {
    if (_busy) co_return;
    QPointer<AdminMfa> self(this);
    // The failure's text is made before the page is known to be there: no member is read then.
    const bool arabic = _arabic;
    // Set before the first wait, so a second click handled during the request finds the page busy.
    // The refresh below disables the controls and shows the progress line.
    _busy = true;
    _error.reset();
    refresh();
    std::optional<QString> failure;
    bool signedOut = false;
    try {
        co_await (this->*operation)();
    } catch (const ApiFailure &f) {
        // A 401 is not shown as an error; it becomes a sign-out, handled after the try block once
        // the page is known to exist.
        if (f.status == 401)
            signedOut = true;
        else if (f.status == 429)
            failure = tooManyAttempts(arabic);
        else
            failure = f.message;
    } catch (const PlatformError &e) {
        failure = e.text;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = somethingFailed(arabic);
    }
    // The operation also returns normally when the page has gone, so reaching this point does not
    // prove that the page is still there.
    if (!self) co_return;
    if (signedOut) {
        exitForSession();
        // The exit callback may have destroyed the page, so the pointer is checked a second time.
        if (!self) co_return;
    }
    // A failure with a blank message, such as "  ", would leave the user with no explanation, so
    // the general text replaces it. With no failure the error stays empty.
    if (failure && failure->trimmed().isEmpty()) failure = somethingFailed(arabic);
    _error = failure;
    _busy = false;
    refresh();
}

QCoro::Task<void> AdminMfa::load() {
    QPointer<AdminMfa> self(this);
    // A local copy keeps the request function alive in the coroutine even if the page, and
    // _request with it, is destroyed during the wait.
    const SessionRequest send = _request;
    const QJsonValue answer = co_await send(kGet, kPath, std::nullopt);
    if (!self) co_return;
    // Only the value true means on.
    _enabled = answer.isObject() && json::isTrue(answer.toObject(), "enabled");
    // Reached for any answer that did not throw; one that is not an object counts as off and leads
    // to the Off view.
    _loaded = true;
    refresh();
}

QCoro::Task<void> AdminMfa::begin() { co_await act(&AdminMfa::askForKey); }

QCoro::Task<void> AdminMfa::askForKey() {
    QPointer<AdminMfa> self(this);
    const SessionRequest send = _request;
    // The password exactly as typed, blanks included; the service judges it, even when empty.
    const JsonBody body = setupBody(_password->text());
    const QJsonValue answer = co_await send(kPost, kPath + QStringLiteral("/setup"), body);
    if (!self) co_return;
    std::optional<QString> secret = answer.isObject() ? json::optionalText(answer.toObject(), "secret") : std::nullopt;
    // Thrown before any state changes, so the typed password stays in its field for another try;
    // act() catches it and shows the text.
    if (!secret) throw FormatError(unreadableAnswer(_arabic));
    // Wipes an earlier key, which a plain assignment would merely release.
    dropKey();
    _setupKey = std::move(secret);
    // Set once: every copy of the key is one more to clear.
    _key->setText(*_setupKey);
    // The setup view has no password field and confirming sends the code alone, so the password
    // has done its work here.
    clearSecretField(_password);
    refresh();
    // Comes after refresh(), which has switched to the setup view and made the code field visible.
    _code->setFocus();
}

QCoro::Task<void> AdminMfa::confirm() { co_await act(&AdminMfa::sendCode); }

QCoro::Task<void> AdminMfa::sendCode() {
    QPointer<AdminMfa> self(this);
    const SessionRequest send = _request;
    // Blanks around the code are dropped, so " 123456 " is sent as "123456"; the password is sent
    // untrimmed.
    const JsonBody body = confirmBody(_code->text().trimmed());
    const QJsonValue answer = co_await send(kPost, kPath + QStringLiteral("/confirm"), body);
    if (!self) co_return;
    // Codes lost to an answer that cannot be read would be a silent failure: it is said instead.
    std::optional<QStringList> codes =
        answer.isObject() ? textList(answer.toObject().value(QStringLiteral("recovery_codes"))) : std::nullopt;
    if (!codes) throw FormatError(unreadableAnswer(_arabic));
    // An empty list is accepted: view() then skips Codes and goes straight to On, because _enabled
    // is set below.
    _recoveryCodes = std::move(*codes);
    _codes->setText(_recoveryCodes.join(u'\n'));
    _enabled = true;
    dropKey();
    clearSecretField(_password);
    clearSecretField(_code);
    refresh();
}

QCoro::Task<void> AdminMfa::disable() {
    // _busy is not set while the question is open, so the search for the dialog by name is what
    // stops a second one from opening.
    if (_busy || findChild<QMessageBox *>(QStringLiteral("mfa-disable-dialog"))) co_return;
    QPointer<AdminMfa> self(this);
    auto *dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("mfa-disable-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLayoutDirection(layoutDirection());
    dialog->setTextFormat(Qt::PlainText);
    dialog->setIcon(QMessageBox::Warning);
    const QString title = t(_arabic, QStringLiteral("Disable two-step verification?"),
                            QStringLiteral("إيقاف التحقق بخطوتين؟"));
    dialog->setWindowTitle(title);
    dialog->setText(title);
    dialog->setInformativeText(t(_arabic, QStringLiteral("You will be signed out on all devices."),
                                 QStringLiteral("سيتم تسجيل خروجك من جميع الأجهزة.")));
    QPushButton *cancel = dialog->addButton(t(_arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")),
                                            QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("mfa-disable-cancel"));
    QPushButton *go = dialog->addButton(t(_arabic, QStringLiteral("Disable"), QStringLiteral("إيقاف")),
                                        QMessageBox::DestructiveRole);
    go->setObjectName(QStringLiteral("mfa-disable-go"));
    // Enter and Escape both land on Cancel, so disabling takes a deliberate choice of the other
    // button.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    // Wide enough for the text to sit on one line, the question as a title.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addItem(new QSpacerItem(380, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    // This is the name Qt gives the message box's text label; if it is not found, the question
    // just keeps its normal style.
    if (auto *question = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        question->setProperty("role", QByteArray("titleMedium"));

    // Completed by the answer, or with nothing when the dialog goes with the page.
    auto chosen = std::make_shared<platform::ResultSlot>();
    // The clicked button is compared directly, since the result code of a message box with custom
    // buttons does not say which one was chosen.
    connect(dialog, &QDialog::finished, dialog, [chosen, dialog, go] {
        chosen->complete(dialog->clickedButton() == go ? platform::PageResult(true) : std::nullopt);
    });
    // On a normal close this fires after finished, so the code relies on the first result
    // standing. The lambda captures the slot alone and touches neither the page nor the dialog.
    connect(dialog, &QObject::destroyed, [chosen] { chosen->complete(std::nullopt); });
    dialog->open();
    const platform::PageResult answer = co_await platform::waitFor(chosen);
    if (!self || !answer) co_return;
    // act() tests _busy again, and the fields are read inside switchOff(), so what is sent is
    // their content after the answer.
    co_await act(&AdminMfa::switchOff);
}

QCoro::Task<void> AdminMfa::switchOff() {
    QPointer<AdminMfa> self(this);
    const SessionRequest send = _request;
    const JsonBody body = disableBody(_password->text(), _code->text().trimmed());
    co_await send(kDelete, kPath, body);
    if (!self) co_return;
    // Cleared before exitForSession(), whose callback may destroy the page; no member is touched
    // after that call.
    clearSecretField(_password);
    clearSecretField(_code);
    // Switched off, the service has ended every session of the administrator.
    exitForSession();
}

void AdminMfa::done() {
    // Repeats the conditions that enable the Done button, because this method is public and can be
    // called without it.
    if (_recoveryCodes.isEmpty() || !_saved || _busy) return;
    dropCodes();
    refresh();
}

void AdminMfa::exitForSession() {
    const std::optional<QString> now = _api.token();
    // If the page opened with token A and the token is now B, someone else has signed in and
    // nothing happens. If it is still A, or there is none, exit is called.
    if (now && now != _sessionToken) return;
    if (_exit) _exit();
}

void AdminMfa::dropKey() {
    // The label is emptied first: if it shared the string's data, wipe() would not be the sole
    // holder and would skip the overwriting.
    if (_key) _key->setText(QString());
    if (_setupKey) wipe(*_setupKey);
    _setupKey.reset();
}

void AdminMfa::dropCodes() {
    // The label holds the joined text, a string apart from the list, so it must be emptied as well
    // as the codes themselves.
    if (_codes) _codes->setText(QString());
    for (QString &code : _recoveryCodes) wipe(code);
    _recoveryCodes.clear();
}

void AdminMfa::refresh() {
    // Everything below follows from the view and the flags, so refresh() may be called at any time
    // and as often as needed. In the idle on view, for example, both fields and the disable button
    // show, and the rest of the controls stay hidden.
    const View v = view();
    const bool codes = v == View::Codes, off = v == View::Off, setup = v == View::Setup, on = v == View::On;

    _codesText->setVisible(codes);
    _codes->parentWidget()->setVisible(codes);
    _savedBox->setVisible(codes);
    {
        // Without the blocker a change made here would fire toggled, whose handler calls refresh()
        // again from inside itself.
        const QSignalBlocker quiet(_savedBox);
        _savedBox->setChecked(_saved);
    }
    _doneButton->setVisible(codes);
    _doneButton->setEnabled(codes && _saved && !_busy);

    _setupText->setVisible(off || setup);
    _key->parentWidget()->setVisible(setup);
    _expires->setVisible(setup);
    _enabledText->setVisible(on);

    _passwordBox->setVisible(off || on);
    _codeBox->setVisible(setup || on);
    // While busy neither field takes input; the password cannot even be selected.
    _password->setEnabled(!_busy);
    // A read-only field can still hold the focus, which askForKey() gives it while the page is
    // busy; a disabled one could not.
    _code->setReadOnly(_busy);

    _beginButton->setVisible(off);
    _confirmButton->setVisible(setup);
    _disableButton->setVisible(on);
    for (QPushButton *b : {_beginButton, _confirmButton, _disableButton}) b->setEnabled(!_busy);

    _progress->setVisible(_busy);
    pages::showError(_errorLabel, _error);
    // Back follows the same rule that leave() tests, so the button is off during a request and
    // while the codes show.
    _back->setEnabled(canLeave());
}

void AdminMfa::leave() {
    // Needed besides the disabled button, since the keyboard also leads here.
    if (!canLeave()) return;
    // Listeners hear of it before the navigator closes the page; without a navigator, the signal
    // is all that happens and the owner must act on it.
    Q_EMIT leaveRequested();
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void AdminMfa::keyPressEvent(QKeyEvent *event) {
    // The back key goes through leave() and so cannot skip unsaved recovery codes; keys not taken
    // go on to QWidget.
    if (!pages::leaveOnBackKey(event, [this] { leave(); })) QWidget::keyPressEvent(event);
}

} // namespace zentaro
