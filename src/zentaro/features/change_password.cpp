/*
 * A form with three password fields checks its input locally, sends one request and leaves through
 * a callback once the session is over. The echo modes, buttons and error line follow _shown, _busy
 * and _error: code changes these members and then calls refresh(), which brings the widgets in
 * line. submit() is the centre: it runs validate(), which puts the results of the three static
 * checks under the fields, then awaits the server and turns a failure status into an exit or an
 * error line. The page may be destroyed during that await or by the callback, so a QPointer is
 * tested before members are used again.
 */
#include "zentaro/features/change_password.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/page_parts.h"
#include "zentaro/features/secret_fields.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zentaro {

namespace {

constexpr int kFormWidth = 520;

const QString kNoteEnglish = QStringLiteral("After saving, you will sign in again on all your devices.");
const QString kNoteArabic = QStringLiteral("بعد الحفظ، ستحتاج تسجيل الدخول بالكلمة الجديدة على جميع أجهزتك.");

// An eye, crossed out while the text is shown (the button then hides it).
QIcon eyeIcon(const QColor &color, bool crossed) {
    QPixmap pixmap(QSize(40, 40));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath eye;
    eye.moveTo(4, 20);
    // The control points lie at y 4 and 36, but a quadratic curve goes only halfway towards its
    // control point, so the eye spans y 12 to 28 and stays inside the pixmap.
    eye.quadTo(20, 4, 36, 20);
    eye.quadTo(20, 36, 4, 20);
    p.drawPath(eye);
    p.setBrush(color);
    p.drawEllipse(QPointF(20, 20), 5, 5);
    if (crossed) p.drawLine(QPointF(8, 34), QPointF(32, 6));
    return QIcon(pixmap);
}

// A small turning circle for a button that waits.
class BusyCircle : public QWidget {
public:
    // Each 40 ms tick turns the arc by 12 degrees, so a full turn takes 30 ticks, or 1.2 seconds.
    explicit BusyCircle(QWidget *parent) : QWidget(parent) {
        setFixedSize(18, 18);
        _timer.setInterval(40);
        connect(&_timer, &QTimer::timeout, this, [this] {
            _angle = (_angle + 12) % 360;
            update();
        });
    }

protected:
    // The timer is tied to visibility: refresh() only shows or hides the circle, and a hidden one
    // causes no ticks or repaints.
    void showEvent(QShowEvent *) override { _timer.start(); }
    void hideEvent(QHideEvent *) override { _timer.stop(); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::ButtonText), 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree and anticlockwise, so the negative start angle
        // makes the arc turn clockwise. Its span of 270 degrees leaves a quarter open, which makes
        // the turning visible.
        p.drawArc(rect().adjusted(2, 2, -2, -2), -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

// A minimum of 12 gives "Use 12–128 characters." The 128 is written into the text here and in the
// constructor's rule, while checkNew() tests kMaximumLength, so the three must change together.
QString lengthRule(bool arabic, int minimum) {
    const QString n = QString::number(minimum);
    return t(arabic, QStringLiteral("Use ") + n + QStringLiteral("–128 characters."),
             QStringLiteral("استخدم من ") + n + QStringLiteral(" إلى 128 حرفًا أو رقمًا."));
}

} // namespace

// Only an empty field is refused here. Whether the password is the right one is known to the
// server, which answers 403 in submit().
std::optional<QString> ChangePassword::checkCurrent(bool arabic, const QString &current) {
    if (current.isEmpty())
        return t(arabic, QStringLiteral("Enter your current password."), QStringLiteral("أدخل كلمة المرور الحالية."));
    return std::nullopt;
}

std::optional<QString> ChangePassword::checkNew(bool arabic, int minimumLength, const QString &current,
                                                const QString &next) {
    // Counted in code points: a character outside the Basic Multilingual Plane counts once.
    const qsizetype length = next.toUcs4().size();
    // A password of spaces alone is refused even when its length fits: twelve spaces pass the
    // count, but trimming leaves nothing. Spaces around other characters are allowed and counted.
    if (length < minimumLength || length > kMaximumLength || next.trimmed().isEmpty())
        return lengthRule(arabic, minimumLength);
    // This comes after the length rule, so a new password that is both too short and equal to the
    // current one gets the length message.
    if (next == current)
        return t(arabic, QStringLiteral("Choose a different password."), QStringLiteral("اختر كلمة مرور مختلفة عن الحالية."));
    return std::nullopt;
}

// The comparison is exact, without trimming. Two empty fields match, and then checkNew() is the
// one that refuses.
std::optional<QString> ChangePassword::checkConfirmation(bool arabic, const QString &next, const QString &confirmation) {
    if (confirmation != next)
        return t(arabic, QStringLiteral("Passwords do not match."), QStringLiteral("كلمتا المرور غير متطابقتين."));
    return std::nullopt;
}

ChangePassword::ChangePassword(Api &api, bool arabic, bool employee, std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _employee(employee), _exit(std::move(exit)) {
    setObjectName(QStringLiteral("change-password"));
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    const pages::AppBar bar =
        pages::addAppBar(this, pageLayout, QStringLiteral("password-back"), {},
                         t(arabic, QStringLiteral("Change password"), QStringLiteral("تغيير كلمة المرور")), arabic, 16);
    _back = bar.back;
    _title = bar.title;
    connect(_back, &QPushButton::clicked, this, &ChangePassword::leave);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    pageLayout->addWidget(scroll, 1);
    auto *holder = new QWidget(scroll);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *form = new QWidget(holder);
    form->setObjectName(QStringLiteral("password-form"));
    form->setMaximumWidth(kFormWidth);
    outer->addWidget(form, 1);
    scroll->setWidget(holder);

    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    // This stretch and the one after the button keep the form in the vertical middle while there
    // is room; in a low window both shrink to nothing and the area scrolls.
    layout->addStretch(1);

    _rule = pages::plainLabel(form, QStringLiteral("password-rule"));
    const QString n = QString::number(minimumLength());
    _rule->setText(t(arabic, QStringLiteral("Use ") + n + QStringLiteral("–128 characters. Numbers are allowed."),
                     QStringLiteral("استخدم من ") + n + QStringLiteral(" إلى 128 حرفًا أو رقمًا. يمكن استخدام أرقام فقط.")));
    layout->addWidget(_rule);

    _note = pages::plainLabel(form, QStringLiteral("password-note"), t(arabic, kNoteEnglish, kNoteArabic), "muted");
    layout->addWidget(_note);

    // field() fills _fields, _eyes and _messages at its index, so all three calls must come before
    // the connections and the refresh() below, which use those arrays.
    for (int i = 0; i < 3; ++i) layout->addWidget(field(i));

    _errorLabel = pages::plainLabel(form, QStringLiteral("password-error"), {}, "error");
    layout->addWidget(_errorLabel);

    _save = new QPushButton(form);
    _save->setObjectName(QStringLiteral("password-save"));
    _save->setProperty("variant", QByteArray("filled"));
    auto *saveLayout = new QHBoxLayout(_save);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    _spinner = new BusyCircle(_save);
    _spinner->setObjectName(QStringLiteral("password-progress"));
    saveLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    // submit() starts running at once and carries on after the local task is gone, because
    // destroying a QCoro task does not cancel its coroutine. The variable only takes the returned
    // value.
    connect(_save, &QPushButton::clicked, this, [this] { auto saving = submit(); });
    layout->addWidget(_save);
    layout->addStretch(1);

    // Moving on from the keyboard's action: current, new, then the confirmation submits.
    connect(_fields[0], &QLineEdit::returnPressed, this, [this] { _fields[1]->setFocus(); });
    connect(_fields[1], &QLineEdit::returnPressed, this, [this] { _fields[2]->setFocus(); });
    connect(_fields[2], &QLineEdit::returnPressed, this, [this] { auto saving = submit(); });

    // This must stay last, since refresh() uses the fields, the error label, the save button, the
    // spinner and the back button without testing them.
    refresh();
}

// The destructor body runs before QWidget deletes the child widgets, so the field pointers can
// still be used here.
ChangePassword::~ChangePassword() {
    // The typed passwords do not outlive the page in the fields' buffers.
    for (QLineEdit *f : _fields)
        if (f) f->clear();
}

// The index is 0 for the current password, 1 for the new one and 2 for its confirmation.
// validate(), submit() and refresh() rely on that order, and the object names, such as
// "password-1-eye", are built from it.
QWidget *ChangePassword::field(int index) {
    static const char *const english[] = {"Current password", "New password", "Confirm new password"};
    static const char *const arabic[] = {"كلمة المرور الحالية", "كلمة المرور الجديدة", "تأكيد كلمة المرور الجديدة"};
    const QString key = QStringLiteral("password-") + QString::number(index);

    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(t(_arabic, QString::fromUtf8(english[index]), QString::fromUtf8(arabic[index])), box);
    label->setObjectName(key + QStringLiteral("-label"));
    label->setTextFormat(Qt::PlainText);
    auto *edit = new QLineEdit(box);
    edit->setObjectName(key);
    makeSecretField(edit, true);
    // QLineEdit counts UTF-16 units, and a character may take two. The 512 units therefore hold at
    // least 256 characters, so an overlong password reaches checkNew() instead of being cut
    // unnoticed at 128.
    edit->setMaxLength(4 * kMaximumLength);   // room for the check to speak; longer is refused there
    label->setBuddy(edit);
    auto *eye = new QAction(edit);
    eye->setObjectName(key + QStringLiteral("-eye"));
    edit->addAction(eye, QLineEdit::TrailingPosition);
    connect(eye, &QAction::triggered, this, [this, index] {
        if (!_busy) setShown(index, !_shown[index]);
    });
    auto *message = pages::plainLabel(box, key + QStringLiteral("-message"), {}, "error");
    message->hide();
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(message);

    _labels[index] = label;
    _fields[index] = edit;
    _eyes[index] = eye;
    _messages[index] = message;
    return box;
}

void ChangePassword::setShown(int index, bool shown) {
    _shown[index] = shown;
    refresh();
}

// All three checks run and every message is set again, so messages from an earlier attempt
// disappear. With all fields empty, the first two show a message and the confirmation shows none.
bool ChangePassword::validate() {
    const QString current = _fields[0]->text();
    const QString next = _fields[1]->text();
    const std::array<std::optional<QString>, 3> messages{
        checkCurrent(_arabic, current),
        checkNew(_arabic, minimumLength(), current, next),
        checkConfirmation(_arabic, next, _fields[2]->text()),
    };
    bool valid = true;
    for (int i = 0; i < 3; ++i) {
        _messages[i]->setText(messages[i].value_or(QString()));
        _messages[i]->setVisible(messages[i].has_value());
        valid = valid && !messages[i];
    }
    return valid;
}

QCoro::Task<void> ChangePassword::submit() {
    QPointer<ChangePassword> self(this);
    // _busy is tested first, so a second call during a running change does not touch the messages
    // either.
    if (_busy || !validate()) co_return;
    _busy = true;
    _error.reset();
    refresh();
    try {
        // The request function and the token are taken on the first valid attempt and kept for
        // later ones. A retry thus stays with the session in which the page first sent, and
        // exitForSession() compares against that token.
        if (!_request) {
            _request = _api.sessionRequests();
            _sessionToken = _api.token();
        }
        // This copy and the body live in the coroutine's frame, so they stay valid during the
        // await even if the page and its _request are destroyed.
        const SessionRequest send = *_request;
        // Both texts exactly as typed: a password may begin or end with spaces.
        const JsonBody body{{"current_password", _fields[0]->text()}, {"new_password", _fields[1]->text()}};
        co_await send(QStringLiteral("POST"), QStringLiteral("me/password"), body);
        if (!self) co_return;
        for (QLineEdit *f : _fields) clearSecretField(f);
        exitForSession();
    } catch (const ApiFailure &failure) {
        if (self) {
            // On 401 or 409 the page leaves as it does after a success; the other statuses keep it
            // open with the typed texts still in the fields, so the user can correct and retry.
            if (failure.status == 401 || failure.status == 409)
                self->exitForSession();
            else if (failure.status == 403)
                self->_error = t(_arabic, QStringLiteral("The current password is incorrect."),
                                 QStringLiteral("كلمة المرور الحالية غير صحيحة."));
            else if (failure.status == 429)
                self->_error = t(_arabic, QStringLiteral("Too many attempts. Try again in 10 minutes."),
                                 QStringLiteral("محاولات كثيرة. حاول مجددًا بعد 10 دقائق."));
            else
                self->_error = t(_arabic, QStringLiteral("Could not change the password. Please try again."),
                                 QStringLiteral("تعذّر تغيير كلمة المرور. حاول مرة أخرى."));
        }
    } catch (...) {
        if (self)
            self->_error = t(_arabic, QStringLiteral("Could not change the password. Please try again."),
                             QStringLiteral("تعذّر تغيير كلمة المرور. حاول مرة أخرى."));
    }
    // _exit may have destroyed the page, so this test is needed even when nothing was awaited
    // after the last one.
    if (!self) co_return;
    _busy = false;
    refresh();
}

// Without a token, or with the one noted in submit(), the callback runs. A different token means
// that another session has begun meanwhile, and a late answer must not end that one.
void ChangePassword::exitForSession() {
    const std::optional<QString> now = _api.token();
    if (now && now != _sessionToken) return;
    if (_exit) _exit();
}

// It only reads the state and can be called at any time after construction. While busy, the fields
// are read-only and the eyes, the save button and the back button are disabled.
void ChangePassword::refresh() {
    for (int i = 0; i < 3; ++i) {
        _fields[i]->setEchoMode(_shown[i] ? QLineEdit::Normal : QLineEdit::Password);
        _fields[i]->setReadOnly(_busy);
        _eyes[i]->setEnabled(!_busy);
        _eyes[i]->setIcon(eyeIcon(palette().color(QPalette::Text), _shown[i]));
        _eyes[i]->setToolTip(_shown[i] ? t(_arabic, QStringLiteral("Hide password"), QStringLiteral("إخفاء كلمة المرور"))
                                       : t(_arabic, QStringLiteral("Show password"), QStringLiteral("إظهار كلمة المرور")));
        _eyes[i]->setText(_eyes[i]->toolTip());
    }
    pages::showError(_errorLabel, _error);
    _save->setEnabled(!_busy);
    // The text is removed while busy because the spinner lies in the middle of the same button.
    _save->setText(_busy ? QString() : t(_arabic, QStringLiteral("Save password"), QStringLiteral("حفظ كلمة المرور")));
    _spinner->setVisible(_busy);
    _back->setEnabled(!_busy);
}

// The back button and the back key both come through here, so canLeave() holds back either of them
// while a change runs.
void ChangePassword::leave() {
    if (!canLeave()) return;
    Q_EMIT leaveRequested();
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void ChangePassword::changeEvent(QEvent *event) {
    // The eye icons are drawn in the text colour of the moment.
    if (event->type() == QEvent::PaletteChange && _save) refresh();
    QWidget::changeEvent(event);
}

void ChangePassword::keyPressEvent(QKeyEvent *event) {
    // Keys that leaveOnBackKey() does not take go on to QWidget.
    if (!pages::leaveOnBackKey(event, [this] { leave(); })) QWidget::keyPressEvent(event);
}

} // namespace zentaro
