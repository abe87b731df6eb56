/*
 * Shows the devices an account is signed in on and sends sign-out, approval and rejection requests
 * for them. Requests pass through run, which holds the busy flag and turns a failure into a text;
 * after a successful change a fetch replaces _data. refresh rebuilds the rows from _data, the busy
 * flag and the error, and notes in _rowKeys which record belongs to which row. A button press
 * arrives with a row key, is looked up there and starts remove or approve, which ask the user
 * where needed before they call run.
 */
#include "zentaro/features/devices.h"

#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/page_rows.h"

#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// Given to both the page head and the list, so that the two keep the same maximum width.
constexpr int kColumnWidth = 600;

// Row keys handed to the list and returned by its signals. The fixed ones begin with "devices-",
// which does not match the prefix "device-", so the prefix tests in actionPressed cannot take a
// fixed row for a record.
const QString kEmployeeName = QStringLiteral("devices-employee-name");
const QString kIntro = QStringLiteral("devices-intro");
const QString kPrimaryHeading = QStringLiteral("devices-primary-heading");
const QString kNoPhone = QStringLiteral("devices-no-phone");
const QString kManageNote = QStringLiteral("devices-manage-note");
const QString kComputersHeading = QStringLiteral("devices-computers-heading");
const QString kNoComputers = QStringLiteral("devices-no-computers");
const QString kSignOutAll = QStringLiteral("devices-sign-out-all");
const QString kExistingAccount = QStringLiteral("devices-existing-account");
const QString kNoDevices = QStringLiteral("devices-none");
// The prefix tells actionPressed what kind of record a row holds. A new kind of row with buttons
// needs its own branch there.
const QString kPhonePrefix = QStringLiteral("phone-");
const QString kSessionPrefix = QStringLiteral("session-");
const QString kDevicePrefix = QStringLiteral("device-");

// Any state other than exactly "approved" counts as an open request, so such a record gets the
// approve and reject buttons.
bool approved(const QJsonObject &device) { return json::text(device, "state") == u"approved"; }

} // namespace

QString deviceTime(const QJsonValue &value, bool arabic) {
    // isDouble holds for whole JSON numbers too. A null, a missing field or a numeric string gives
    // the dash, while 0 is a number and is shown as the date of the epoch.
    if (!value.isDouble()) return QStringLiteral("—");
    const QDateTime time = fromEpochSeconds(value.toDouble());
    return mediumDate(time.date(), arabic) + QStringLiteral(" · ") + timeOfDay(time, arabic);
}

QCoro::Task<bool> confirmPhoneReplacement(QWidget *context, bool arabic, std::optional<QString> replaces) {
    if (!replaces) co_return true;
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("replace-phone-dialog");
    options.title = t(arabic, QStringLiteral("Replace the approved phone?"), QStringLiteral("استبدال الجوال المعتمد؟"));
    options.text = t(arabic,
                  QStringLiteral("This phone will replace the approved phone and sign out the previous phone and all "
                                 "computers."),
                  QStringLiteral("سيصبح هذا الجوال هو المعتمد، وسيتم تسجيل خروج الجوال السابق وجميع أجهزة الكمبيوتر."));
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(false), false, QStringLiteral("replace-cancel")},
        {t(arabic, QStringLiteral("Replace"), QStringLiteral("استبدال")), QVariant(true), true, QStringLiteral("replace-confirm")},
    };
    // context is a plain pointer and is not used again after this await; the caller has to check
    // that its own page still lives.
    const platform::PageResult result = co_await platform::ModalDialog::ask(context, std::move(options));
    // A dialog closed without a button gives no boolean, so the type is tested before the value is
    // read and anything else counts as a refusal.
    co_return result && result->typeId() == QMetaType::Bool && result->toBool();
}

DevicesPage::DevicesPage(Api &api, bool arabic, std::function<void()> exit, std::optional<QString> employeeId,
                         std::optional<QString> employeeName, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)), _employeeId(std::move(employeeId)),
      _employeeName(std::move(employeeName)) {
    setObjectName(QStringLiteral("devices-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The control is created before the page head because the head takes it as an argument. Its
    // action goes through run, so a refresh during another request does nothing.
    _refresh = new platform::RefreshControl(
        this, [this]() -> QCoro::Task<void> { return run([this] { return fetch(); }); }, this);
    _refresh->setText(t(arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    const PageRowsHead head =
        addPageRowsHead(this, layout, QStringLiteral("devices"),
                        admin() ? t(arabic, QStringLiteral("Employee phone"), QStringLiteral("جوال الموظف"))
                                : t(arabic, QStringLiteral("My devices"), QStringLiteral("أجهزتي")),
                        _refresh, kColumnWidth, arabic);
    _back = head.back;
    _refreshButton = head.refresh;
    _progress = head.progress;
    _errorLabel = head.error;

    _list = new PageRowList(this);
    _list->setObjectName(QStringLiteral("devices-list"));
    _list->setMaxColumnWidth(kColumnWidth);
    connect(_list, &PageRowList::actionPressed, this, &DevicesPage::actionPressed);
    connect(_list, &PageRowList::rowPressed, this, &DevicesPage::rowPressed);
    layout->addWidget(_list, 1);

    // refresh dereferences the head widgets, the refresh control and the list, so it cannot be
    // called before all of them are set.
    refresh();
    std::function<QCoro::Task<void>()> first = [this] { return fetch(); };
    // QCoro tasks start eagerly: run sets the busy flag and redraws within the constructor, up to
    // the first real suspension. The local variable merely receives the task; nothing waits for
    // it.
    auto fetching = run(std::move(first));
}

DevicesPage::~DevicesPage() = default;

// Base path for reading and for changes: "me/devices" in the own view, "employees/12/devices" for
// the employee id "12". A single device is addressed by appending its id.
QString DevicesPage::route() const {
    if (!_employeeId) return QStringLiteral("me/devices");
    return QStringLiteral("employees/") + pathSegment(*_employeeId) + QStringLiteral("/devices");
}

// The request function is obtained on first use and then kept for the page's life. The coroutines
// copy it into a local before awaiting, because this member goes with the page.
SessionRequest &DevicesPage::request() {
    if (!_request) _request = _api.sessionRequests();
    return *_request;
}

// The action is taken by value so that it lives in this coroutine's frame. A lambda coroutine
// reads its captures from the lambda object, which therefore has to outlast the await below.
QCoro::Task<void> DevicesPage::run(std::function<QCoro::Task<void>()> action) {
    QPointer<DevicesPage> self(this);
    // A call during another action returns normally, so the caller cannot tell it from an action
    // that ran.
    if (_busy) co_return;
    _busy = true;
    _error.reset();
    refresh();
    // Stays empty for failures without an HTTP status; an empty optional equals none of the codes
    // below, so those end in the general text.
    std::optional<int> status;
    bool failed = false;
    try {
        co_await action();
    } catch (const ApiFailure &failure) {
        failed = true;
        status = failure.status;
    } catch (...) {
        failed = true;
    }
    // The page may have been destroyed during the await, so no member may be touched before this
    // test. Failure details are held in locals for the same reason.
    if (!self) co_return;
    if (failed) {
        // 401 sets no text, since the exit callback takes over. That callback may destroy the
        // page, hence the second test of self; if the page survives, the busy flag is still
        // cleared below.
        if (status == 401) {
            if (_exit) _exit();
            if (!self) co_return;
        } else if (status == 409) {
            // 409 is the conflict answer, which fits approve sending the id of the phone it
            // believes it is replacing.
            _error = t(_arabic, QStringLiteral("The approved phone changed. Refresh before approving this request."),
                       QStringLiteral("تغيّر الجوال المعتمد. حدّث الصفحة قبل اعتماد هذا الطلب."));
        } else if (status == 403) {
            _error = t(_arabic, QStringLiteral("Use your approved phone to manage computer sessions."),
                       QStringLiteral("استخدم جوالك المعتمد لإدارة جلسات الكمبيوتر."));
        } else {
            _error = t(_arabic, QStringLiteral("Could not complete the request. Refresh and try again."),
                       QStringLiteral("تعذّر إكمال الطلب. حدّث الصفحة وحاول مرة أخرى."));
        }
    }
    // Cleared before refresh, because the rows and the refresh button take their enabled state
    // from this flag.
    _busy = false;
    refresh();
}

QCoro::Task<void> DevicesPage::fetch() {
    QPointer<DevicesPage> self(this);
    // A local copy keeps the callable alive while the request is pending, even if the page is
    // destroyed meanwhile.
    const SessionRequest get = request();
    const QJsonValue answer = co_await get(QStringLiteral("GET"), route(), std::nullopt);
    if (!self) co_return;
    // Thrown before _data is assigned, so a malformed answer leaves the previous rows in place and
    // run shows an error text above them.
    if (!answer.isObject()) throw FormatError(QStringLiteral("devices"));
    _data = answer.toObject();
}

// The question depends on the view and the record: all computers, one computer, an approved phone
// to revoke, or a request to reject. The record is taken by value because refresh clears _rowKeys,
// from which it came, while this coroutine may still be running.
QCoro::Task<void> DevicesPage::remove(std::optional<QJsonObject> device) {
    QPointer<DevicesPage> self(this);
    // Tested before the dialog opens, so the user is not asked about something run would then
    // drop.
    if (_busy) co_return;
    QString question;
    if (!admin() && !device) {
        question = t(_arabic,
                     QStringLiteral("Sign out all computers? Your approved phone stays signed in. Disconnected computers "
                                    "return to sign-in when they reconnect."),
                     QStringLiteral("تسجيل خروج جميع أجهزة الكمبيوتر؟ سيبقى جوالك المعتمد متصلًا. الأجهزة المفصولة تعود "
                                    "لشاشة الدخول عند اتصالها."));
    } else if (!admin()) {
        // device holds a value here, because the branch above has taken the own view without one.
        const QString name = json::text(*device, "name");
        question = t(_arabic,
                     QStringLiteral("Sign out ") + name + QStringLiteral("? If disconnected, it returns to sign-in when it reconnects."),
                     QStringLiteral("تسجيل خروج ") + name + QStringLiteral("؟ إذا كان مفصولًا، يعود لشاشة الدخول عند اتصاله."));
    } else if (device && approved(*device)) {
        question = t(_arabic,
                     QStringLiteral("All employee sessions will be signed out. A phone must be approved again before "
                                    "computer access."),
                     QStringLiteral("سيتم تسجيل خروج كل جلسات الموظف. يلزم اعتماد جوال من جديد قبل دخول الكمبيوتر."));
    } else {
        question = t(_arabic, QStringLiteral("Reject this request? The employee can submit a new request by signing in again."),
                     QStringLiteral("رفض الطلب؟ يمكن للموظف تقديم طلب جديد بإعادة تسجيل الدخول."));
    }
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("devices-dialog");
    options.title = admin() ? t(_arabic, QStringLiteral("Confirm"), QStringLiteral("تأكيد"))
                         : t(_arabic, QStringLiteral("Sign out remotely?"), QStringLiteral("تسجيل خروج عن بُعد؟"));
    options.text = question;
    options.buttons = {
        {t(_arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(false), false, QStringLiteral("devices-cancel")},
        {t(_arabic, QStringLiteral("Confirm"), QStringLiteral("تأكيد")), QVariant(true), true, QStringLiteral("devices-confirm")},
    };
    const platform::PageResult result = co_await platform::ModalDialog::ask(this, std::move(options));
    // self comes first: the page can disappear while the dialog is open, and the lines below read
    // its members.
    if (!self || !result || result->typeId() != QMetaType::Bool || !result->toBool()) co_return;
    // Without a device the DELETE goes to the list itself, "me/devices", which covers all
    // computers. With the id "7" it goes to "me/devices/7".
    const QString path = device ? route() + u'/' + pathSegment(json::text(*device, "id")) : route();
    // Named first: a lambda made inside a co_await expression is destroyed twice by GCC 12.
    std::function<QCoro::Task<void>()> change = [this, path] { return send(QStringLiteral("DELETE"), path, std::nullopt); };
    // The busy flag was not held while the dialog was open. If another action has started since,
    // run returns without sending this change.
    co_await run(std::move(change));
}

QCoro::Task<void> DevicesPage::approve(QJsonObject device) {
    QPointer<DevicesPage> self(this);
    if (_busy) co_return;
    std::optional<QString> replaces;
    // The first approved phone in the last answer is remembered before the dialog opens, so the id
    // sent is that of the phone the user was shown, even if _data changes meanwhile.
    for (const QJsonObject &d : devices())
        if (approved(d)) {
            replaces = json::text(d, "id");
            break;
        }
    const bool confirmed = co_await confirmPhoneReplacement(this, _arabic, replaces);
    if (!self || !confirmed) co_return;
    const QString path = route() + u'/' + pathSegment(json::text(device, "id"));
    JsonBody body;
    // The key is left out entirely when no phone was approved. Replacing the phone "a1" sends
    // "replaces": "a1" and so names the state on which the approval is based.
    if (replaces) body.insert("replaces", *replaces);
    std::function<QCoro::Task<void>()> change = [this, path, body] { return send(QStringLiteral("POST"), path, body); };
    co_await run(std::move(change));
}

// Runs inside run, so it calls fetch directly; going through run again would find the busy flag
// set and skip the reload. If the change throws, the fetch is skipped and run reports the failure.
QCoro::Task<void> DevicesPage::send(QString method, QString path, std::optional<JsonBody> body) {
    QPointer<DevicesPage> self(this);
    const SessionRequest call = request();
    co_await call(method, path, std::move(body));
    if (!self) co_return;
    co_await fetch();
}

// Empty until the first answer has arrived. A record stays in the list unless its "primary" passes
// isTrue.
QList<QJsonObject> DevicesPage::sessions() const {
    QList<QJsonObject> out;
    if (!_data) return out;
    for (const QJsonObject &s : json::objects(*_data, "sessions"))
        if (!json::isTrue(s, "primary")) out.append(s);
    return out;
}

QList<QJsonObject> DevicesPage::devices() const { return _data ? json::objects(*_data, "devices") : QList<QJsonObject>{}; }

void DevicesPage::actionPressed(const QString &key, int action) {
    if (_busy) return;
    // Rows without a record, such as headings and notes, are not in _rowKeys and end here. The
    // record is copied into the coroutine's parameter at the call, before a refresh can clear the
    // table.
    const auto record = _rowKeys.constFind(key);
    if (record == _rowKeys.cend()) return;
    if (key.startsWith(kSessionPrefix)) {
        auto removing = remove(*record);
        return;
    }
    if (key.startsWith(kDevicePrefix)) {
        // A request offers "Approve" then "Reject"; the approved phone only "Revoke approval".
        if (!approved(*record) && action == 0) {
            auto approving = approve(*record);
            return;
        }
        auto removing = remove(*record);
    }
}

void DevicesPage::rowPressed(const QString &key) {
    // The button for all computers is a row of its own without a record, so it arrives here rather
    // than in actionPressed; nullopt stands for all of them.
    if (key == kSignOutAll && !_busy) auto removing = remove(std::nullopt);
}

void DevicesPage::keyPressEvent(QKeyEvent *event) {
    // Escape is consumed even when the page is not inside a navigator, so it does not travel on to
    // the parent.
    if (event->key() == Qt::Key_Escape) {
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Must run after each change to _data, _busy or _error, as the widgets do not watch them. It
// rebuilds the whole list, including the table that actionPressed relies on.
void DevicesPage::refresh() {
    _progress->setVisible(_busy);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _refresh->action()->setEnabled(!_busy);
    _refreshButton->setEnabled(!_busy);
    // Asked again at each refresh, because the answer depends on where the page sits in the widget
    // tree at that moment.
    _back->setVisible(platform::Navigator::of(this) != nullptr);

    using Line = PageRow::Line;
    using Tone = PageRow::Tone;
    auto plain = [](const QString &key, const QString &text, Tone tone = Tone::Muted) {
        PageRow row{key};
        row.lines = {Line{text, TextRole::BodyMedium, tone}};
        return row;
    };
    auto heading = [](const QString &key, const QString &text, int gap) {
        PageRow row{key, PageRow::Look::Heading};
        row.lines = {Line{text, TextRole::TitleSmall}};
        row.gapBefore = gap;
        return row;
    };
    // Each record's row key; a repeated id still gets a row of its own.
    _rowKeys.clear();
    // Two sessions that both have the id "7" become "session-7" and "session-7+". The suffix stays
    // within the list: requests take the id from the stored record, not from the key.
    auto keyFor = [this](const QString &prefix, const QJsonObject &record) {
        QString key = prefix + json::text(record, "id");
        while (_rowKeys.contains(key)) key += u'+';
        _rowKeys.insert(key, record);
        return key;
    };

    QList<PageRow> rows;
    if (admin()) {
        PageRow name{kEmployeeName};
        name.lines = {Line{_employeeName.value_or(QString()), TextRole::HeadlineSmall}};
        rows.append(name);
        rows.append(plain(kIntro, t(_arabic,
                                    QStringLiteral("Review the employee’s phone request, then approve or reject it. "
                                                   "Approval signs out earlier sessions."),
                                    QStringLiteral("راجع طلب جوال الموظف، ثم اعتمده أو ارفضه. الاعتماد يسجّل خروج الجلسات السابقة."))));
    }
    // Until the first answer arrives the administrator sees just the name and the introduction;
    // "no requests" appears once an empty list has really been received.
    if (_data && admin()) {
        if (json::isFalse(*_data, "required"))
            rows.append(plain(kExistingAccount,
                              t(_arabic,
                                QStringLiteral("Existing account: phone approval activates the new device policy and signs "
                                               "out earlier sessions."),
                                QStringLiteral("حساب سابق: اعتماد الجوال يفعّل نظام الأجهزة الجديد ويسجّل خروج الجلسات السابقة.")),
                              Tone::Normal));
        const QList<QJsonObject> list = devices();
        if (list.isEmpty())
            rows.append(plain(kNoDevices, t(_arabic, QStringLiteral("No phone requests yet. Refresh after the employee signs in."),
                                            QStringLiteral("لا توجد طلبات جوال بعد. حدّث الصفحة بعد دخول الموظف."))));
        for (const QJsonObject &d : list) {
            PageRow row{keyFor(kDevicePrefix, d), PageRow::Look::Card, Glyph::Phone};
            const QString state = approved(d) ? t(_arabic, QStringLiteral("Approved"), QStringLiteral("معتمد"))
                                              : t(_arabic, QStringLiteral("Awaiting approval"), QStringLiteral("بانتظار الاعتماد"));
            row.lines = {Line{json::text(d, "name"), TextRole::TitleMedium},
                         Line{json::text(d, "platform") + QStringLiteral(" · ") + state, TextRole::BodyMedium, Tone::Muted},
                         Line{deviceTime(d.value(QLatin1StringView("created")), _arabic), TextRole::BodySmall, Tone::Muted}};
            // The order of these appends fixes the action numbers: "Approve" must stay first,
            // because actionPressed reads 0 on an unapproved record as approval.
            if (!approved(d)) row.actions.append(t(_arabic, QStringLiteral("Approve"), QStringLiteral("اعتماد")));
            row.actions.append(approved(d) ? t(_arabic, QStringLiteral("Revoke approval"), QStringLiteral("إلغاء الاعتماد"))
                                           : t(_arabic, QStringLiteral("Reject"), QStringLiteral("رفض")));
            row.enabled = !_busy;
            rows.append(row);
        }
    }
    if (_data && !admin()) {
        // Decides whether the sign-out buttons are offered. The service can still refuse a change,
        // and run has a text for its 403.
        const bool canManage = json::isTrue(*_data, "can_manage");
        rows.append(heading(kPrimaryHeading, t(_arabic, QStringLiteral("Primary phone"), QStringLiteral("الجوال المعتمد")), 0));
        const QJsonValue phone = _data->value(QLatin1StringView("primary_phone"));
        // A missing field gives an undefined value, which is no object either, so absent and null
        // both lead to the hint.
        if (!phone.isObject()) {
            rows.append(plain(kNoPhone, t(_arabic, QStringLiteral("Sign in on your phone and ask your administrator to approve it."),
                                          QStringLiteral("سجّل الدخول من جوالك واطلب من مسؤول الشركة اعتماده."))));
        } else {
            const QJsonObject p = phone.toObject();
            // The phone gets a key but no buttons, and actionPressed has no branch for its prefix,
            // so it cannot be signed out from this view.
            PageRow row{keyFor(kPhonePrefix, p), PageRow::Look::Plain, Glyph::Phone, Glyph::Verified};
            row.lines = {Line{json::text(p, "name"), TextRole::BodyLarge},
                         Line{t(_arabic, QStringLiteral("Approved"), QStringLiteral("معتمد")) + QStringLiteral(" · ") +
                                  deviceTime(p.value(QLatin1StringView("approved_at")), _arabic),
                              TextRole::BodySmall, Tone::Muted}};
            rows.append(row);
        }
        if (!canManage)
            rows.append(plain(kManageNote, t(_arabic, QStringLiteral("Open this page on your approved phone to sign out computers."),
                                             QStringLiteral("افتح هذه الصفحة من جوالك المعتمد لتسجيل خروج أجهزة الكمبيوتر."))));
        rows.append(heading(kComputersHeading, t(_arabic, QStringLiteral("Computer sessions"), QStringLiteral("جلسات الكمبيوتر")), 20));
        const QList<QJsonObject> list = sessions();
        if (list.isEmpty())
            rows.append(plain(kNoComputers, t(_arabic, QStringLiteral("No computers are signed in."),
                                              QStringLiteral("لا توجد أجهزة كمبيوتر مسجّلة الدخول."))));
        for (const QJsonObject &s : list) {
            PageRow row{keyFor(kSessionPrefix, s), PageRow::Look::Plain, Glyph::Computer};
            QString title = json::text(s, "name");
            // "current" is compared with the number 1, whereas "primary" and "can_manage" are read
            // with isTrue.
            if (json::isNumber(s, "current", 1)) title += t(_arabic, QStringLiteral(" · This device"), QStringLiteral(" · هذا الجهاز"));
            row.lines = {Line{title, TextRole::BodyLarge},
                         Line{json::text(s, "platform"), TextRole::BodySmall, Tone::Muted},
                         Line{t(_arabic, QStringLiteral("Last activity"), QStringLiteral("آخر نشاط")) + QStringLiteral(": ") +
                                  deviceTime(s.value(QLatin1StringView("last_seen")), _arabic),
                              TextRole::BodySmall, Tone::Muted}};
            if (canManage) {
                row.actions = {t(_arabic, QStringLiteral("Sign out"), QStringLiteral("تسجيل الخروج"))};
                row.actionInline = true;
            }
            row.enabled = !_busy;
            rows.append(row);
        }
        // Offered with at least one computer in the list. Its key is not entered in _rowKeys;
        // rowPressed recognises it by the constant.
        if (canManage && !list.isEmpty()) {
            PageRow all{kSignOutAll, PageRow::Look::FilledButton};
            all.lines = {Line{t(_arabic, QStringLiteral("Sign out all computers"), QStringLiteral("خروج من جميع أجهزة الكمبيوتر"))}};
            all.enabled = !_busy;
            all.gapBefore = 8;
            rows.append(all);
        }
    }
    _list->rowModel()->setRows(std::move(rows));
}

} // namespace zentaro
