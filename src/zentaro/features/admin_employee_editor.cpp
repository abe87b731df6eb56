/*
 * Runs two administration dialogs: one adds or edits an employee, the other sets a new password
 * for an existing one. The content of each is a form built on AdminSaveForm: it gathers the
 * fields, checks them in save() and passes method, path and JSON body to the inherited send(). The
 * Save button starts save() and keeps the dialog open, so the answer the opener awaits is a saved
 * marker, a signed-out marker or a plain cancel. Forms redraw through refresh(), which reads the
 * shared _saving and _error. After the answer arrives, the opener wipes the password fields before
 * it looks at the result.
 */
#include "zentaro/features/admin_employee_editor.h"

#include "zentaro/core/departments.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/admin_save_form.h"
#include "zentaro/features/contact_policy_editor.h"
#include "zentaro/features/secret_fields.h"

#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zentaro::admin {

namespace {

// The editor's whole dialog width, so its content gets at least 520 - 48 = 472. kResetContentWidth
// is the other way round: the content's width, to which the margins are added.
constexpr int kEditorWidth = 520;
constexpr int kResetContentWidth = 420;
constexpr int kDialogMargins = 48;            // the modal dialog's own margins, left and right
constexpr int kPasswordLimit = 128;           // code points
constexpr int kTitleLimit = 60;
constexpr int kNameLimit = 100;               // UTF-16 units, after trimming
// Both username limits count UTF-16 units after trimming, as the name's limit does, not code
// points as for passwords and titles.
constexpr int kUsernameMin = 3;
constexpr int kUsernameMax = 64;

// These strings are the entries' data in the choice boxes and also go out unchanged in the request
// body, so altering one alters what is sent. kNone also stands for no highlight colour.
const QString kNone = QStringLiteral("none");
const QString kCompany = QStringLiteral("company");
const QString kDepartment = QStringLiteral("department");
// What a dialog closes with when the session ended under it; its opener then calls exit.

qsizetype codePoints(const QString &text) { return text.toUcs4().size(); }

// The first `limit` code points of text.
QString firstCodePoints(const QString &text, qsizetype limit) {
    // Steps over whole characters, so a surrogate pair is not split. For "a😀b" and limit 2, units
    // goes 0, 1, 3 and left(3) keeps "a😀". A lone surrogate counts as one, and the loop ends early
    // when the text is shorter than the limit.
    qsizetype units = 0;
    for (qsizetype points = 0; units < text.size() && points < limit; ++points)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(units);
}

// A password as the service takes it: not blank, at most 128 code points as typed.
bool passwordFits(const QString &password) {
    // Trimming serves the blank test alone: two spaces are refused, while " a " passes and counts
    // as three.
    return !password.trimmed().isEmpty() && codePoints(password) <= kPasswordLimit;
}

// QLineEdit::setMaxLength counts UTF-16 units, so a limit in characters is kept here.
void limitCodePoints(QLineEdit *edit, qsizetype limit) {
    // The setText below emits textChanged again. That nested call finds the text within the limit
    // and returns at once, which ends the recursion. The edit is both sender and context, so the
    // connection goes with it.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString &text) {
        if (codePoints(text) <= limit) return;
        // Read before setText, which moves the cursor to the end. After a character typed at
        // position 10 of a full field, the last character drops off and the cursor stays where the
        // user was; at the end it is clamped to the kept length.
        const int cursor = edit->cursorPosition();
        const QString kept = firstCodePoints(text, limit);
        edit->setText(kept);
        edit->setCursorPosition(std::min<int>(cursor, int(kept.size())));
    });
}

QLabel *plainLabel(const QString &text, QWidget *parent, const char *role = nullptr, const char *tone = nullptr) {
    auto *label = new QLabel(text, parent);
    // Names and service text are shown literally; QLabel's default would render anything that
    // looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A null role or tone leaves that dynamic property unset.
    if (role) label->setProperty("role", QByteArray(role));
    if (tone) label->setProperty("tone", QByteArray(tone));
    return label;
}

QLabel *fieldLabel(const QString &text, QWidget *buddy, QWidget *parent) {
    QLabel *label = plainLabel(text, parent, "labelLarge", "muted");
    // The buddy links the label to its field, so that assistive technology can name the field by
    // it.
    label->setBuddy(buddy);
    return label;
}

QComboBox *choice(const QString &name, QWidget *parent) {
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    // The width hint comes from a minimum of 12 characters instead of the longest entry, so a long
    // department path can't widen the form. The expanding policy below then lets the box fill the
    // row.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// The policy as it goes back: the three known keys first, in their order, then every other key
// as the service sent it.
JsonValue policyBody(const QJsonObject &policy) {
    JsonBody body;
    // QJsonObject iterates its keys sorted, which would put "departments" first, so the known keys
    // are inserted by hand. A key the policy lacks is left out, not sent as null.
    for (const char *key : {"protected", "people", "departments"})
        if (policy.contains(QLatin1StringView(key))) body.insert(key, JsonValue::fromJson(policy.value(QLatin1StringView(key))));
    // Adds what the first loop did not. A policy with departments, note, people and protected goes
    // out as protected, people, departments, note.
    for (auto it = policy.begin(); it != policy.end(); ++it)
        if (!body.contains(it.key())) body.insert(it.key(), JsonValue::fromJson(it.value()));
    return body;
}

// A scroll area as tall as its content needs, up to what the screen leaves for the dialog.
class FittingScroll : public QScrollArea {
public:
    FittingScroll(QWidget *content, QWidget *parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        // With no horizontal bar and a resizable widget, the content follows the viewport's width
        // and its labels wrap; only the height scrolls.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area takes ownership of the content here. This must come before fit(), which
        // measures widget().
        setWidget(content);
        content->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // A LayoutRequest arrives when the content's needs change, for instance when an error line
        // appears. The filter runs before the content has handled it, so measuring waits for the
        // next turn of the event loop; with this as context the call is dropped if the area is
        // gone. The event still goes to the base class, which watches the widget for its own
        // resizing.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) QTimer::singleShot(0, this, [this] { fit(); });
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Sets the minimum height to the content's hint, bounded by the screen. With 1040 available,
    // room is 820, so a content hint of 900 gives 820 and the rest scrolls. With 400 available,
    // room is 180 and the floor of 240 applies instead.
    void fit() {
        QWidget *content = widget();
        if (!content) return;
        const int room = screen() ? screen()->availableGeometry().height() - 220 : 560;
        const int wanted = std::min(content->sizeHint().height() + 4, std::max(room, 240));
        // Stops here when nothing changed, so layout requests that leave the height alone do not
        // resize the dialog again.
        if (minimumHeight() == wanted) return;
        setMinimumHeight(wanted);
        // During construction the area is not yet in a shown dialog, and window() may be the form
        // itself, so only a visible window is resized. Its width is kept, and its height is at
        // most 160 above the scroll area's.
        if (QWidget *dialog = window(); dialog != this && dialog->isVisible())
            dialog->resize(dialog->width(), std::min(dialog->sizeHint().height(), wanted + 160));
    }
};

// The employee editor's content: the fields, the choices, the error line and the contact
// protection. Its dialog's buttons start save().
class EmployeeEditor : public AdminSaveForm {
public:
    EmployeeEditor(SessionRequest request, std::optional<QJsonObject> employee, QList<QJsonObject> employees,
                   QList<QJsonObject> departments, bool arabic)
        : AdminSaveForm(std::move(request), arabic) {
        setObjectName(QStringLiteral("employee-editor"));
        setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // A new employee is read from an empty record, so the same code fills both cases. From
        // here on an unset _employeeId is what marks the form as adding.
        const QJsonObject record = employee.value_or(QJsonObject{});
        if (employee) _employeeId = json::text(record, "id");
        _departmentId = json::optionalText(record, "department_id");
        // An empty id means the same as none. Folding the two together lets the rest of the form
        // test just the optional.
        if (_departmentId && _departmentId->isEmpty()) _departmentId.reset();
        _recordPath = json::text(record, "department_path");
        _color = json::text(record, "color", kNone);
        _broadcast = json::text(record, "broadcast_scope", kNone);
        _group = json::text(record, "group_scope", kNone);
        const QJsonValue policy = record.value(QStringLiteral("contact_policy"));
        // A missing or malformed policy is replaced by the default one, and that default is then
        // sent on the next save even if the user leaves it alone.
        _policy = policy.isObject() ? policy.toObject() : ContactPolicyEditor::newPolicy();
        QJsonArray records;
        for (const QJsonObject &d : std::as_const(departments)) records.append(d);
        _tree = DepartmentTree(records);

        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        // The fields live in a widget of their own, so refresh() can disable them all with one
        // call.
        _body = new QWidget;
        outer->addWidget(new FittingScroll(_body, this));
        auto *layout = new QVBoxLayout(_body);
        layout->setContentsMargins(0, 0, 8, 0);
        layout->setSpacing(6);

        // 1, 2: name and username.
        _name = new QLineEdit(json::text(record, "name"), _body);
        _name->setObjectName(QStringLiteral("employee-name"));
        layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Name"), QStringLiteral("الاسم")), _name, _body));
        layout->addWidget(_name);
        _username = new QLineEdit(json::text(record, "username"), _body);
        _username->setObjectName(QStringLiteral("employee-username"));
        layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Username"), QStringLiteral("اسم المستخدم")), _username, _body));
        layout->addWidget(_username);

        // 3: a new employee's first password, always hidden.
        if (!_employeeId) {
            // Stays null when editing. save(), employeeBody() and wipe() all test this pointer to
            // tell whether there is a password at all.
            _password = new QLineEdit(_body);
            _password->setObjectName(QStringLiteral("employee-password"));
            makeSecretField(_password, true);
            // That is 512 UTF-16 units, while 128 code points take 256 at most. An overlong
            // password therefore stays in the field and is refused by passwordFits instead of
            // being cut without a word.
            _password->setMaxLength(4 * kPasswordLimit);   // room for the check to speak; it counts code points
            layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Password · 1–128 characters"),
                                           QStringLiteral("كلمة المرور · 1–128 حرفًا أو رقمًا")),
                                         _password, _body));
            layout->addWidget(_password);
            QLabel *note = plainLabel(t(arabic,
                                        QStringLiteral("The employee must sign in on their phone for your approval "
                                                       "before using this account."),
                                        QStringLiteral("يسجّل الموظف الدخول من جواله أولًا لاعتماده من قبلك قبل استخدام الحساب.")),
                                      _body, "bodySmall", "muted");
            note->setObjectName(QStringLiteral("employee-password-note"));
            layout->addWidget(note);
        }

        // 4: the department.
        _departmentBox = choice(QStringLiteral("employee-department"), _body);
        layout->addSpacing(4);
        layout->addWidget(_departmentBox);
        // Needs _departmentId, _recordPath and _tree, all set above.
        fillDepartments();
        // activated is emitted for a user's choice and not for setCurrentIndex, so refilling the
        // boxes can't come back into these handlers.
        connect(_departmentBox, &QComboBox::activated, this, [this](int index) {
            // Every choice, the same one again included, takes back a department-wide permission.
            const QString id = _departmentBox->itemData(index).toString();
            // The "No department" entry carries an empty string, which becomes an unset optional
            // to keep the rule that _departmentId is never empty text.
            _departmentId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
            // The permission was given for the department chosen before and must not pass silently
            // to the new one. With announcements at "department" and groups at "company", a new
            // choice leaves "none" and "company".
            if (_broadcast == kDepartment) _broadcast = kNone;
            if (_group == kDepartment) _group = kNone;
            // Runs last, since it rebuilds the lists and object names from the three values just
            // settled.
            fillChoices();
        });

        // 5: the role label.
        _title = new QLineEdit(json::text(record, "title"), _body);
        _title->setObjectName(QStringLiteral("employee-title"));
        _title->setPlaceholderText(t(arabic, QStringLiteral("CEO, secretary…"), QStringLiteral("المدير التنفيذي، السكرتير…")));
        // Connected after the stored title is in place, so a longer title from the service shows
        // whole until the user changes it.
        limitCodePoints(_title, kTitleLimit);
        layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Role label (optional)"), QStringLiteral("المسمّى المميز (اختياري)")),
                                     _title, _body));
        layout->addWidget(_title);

        // 6, 7, 8, 9: highlight, announcement permission, the small print, group permission.
        _colorBox = choice(QStringLiteral("staff-color-none"), _body);
        layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Highlight color"), QStringLiteral("لون التمييز")), _colorBox, _body));
        layout->addWidget(_colorBox);
        connect(_colorBox, &QComboBox::activated, this, [this](int index) {
            _color = _colorBox->itemData(index).toString();
            fillChoices();
        });
        _broadcastBox = choice(QStringLiteral("scope--none"), _body);
        layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Announcement permission"), QStringLiteral("صلاحية التعميم")),
                                     _broadcastBox, _body));
        layout->addWidget(_broadcastBox);
        connect(_broadcastBox, &QComboBox::activated, this, [this](int index) {
            // The stored value must change before fillChoices(), which selects from the members
            // and not from what the box shows. The colour set on the next lines appears in the
            // colour box the same way, and it stays if the permission is later withdrawn.
            _broadcast = _broadcastBox->itemData(index).toString();
            // A department head stands out in teal unless a colour was chosen.
            if (_broadcast == kDepartment && _color == kNone) _color = QStringLiteral("teal");
            fillChoices();
        });
        QLabel *print = plainLabel(t(arabic,
                                     QStringLiteral("Color and role label do not grant permissions. Department heads can "
                                                    "only reach their department and its branches."),
                                     QStringLiteral("اللون والمسمّى لا يمنحان صلاحيات. مشرف القسم يعمّم على قسمه وفروعه فقط.")),
                                   _body, "bodySmall", "muted");
        print->setObjectName(QStringLiteral("employee-permission-note"));
        layout->addWidget(print);
        _groupBox = choice(QStringLiteral("group-scope--none"), _body);
        layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Discussion group permission"),
                                       QStringLiteral("صلاحية إنشاء قروبات النقاش")),
                                     _groupBox, _body));
        layout->addWidget(_groupBox);
        connect(_groupBox, &QComboBox::activated, this, [this](int index) {
            _group = _groupBox->itemData(index).toString();
            fillChoices();
        });
        // The first fill waits until all three boxes exist, because fillChoices() touches each of
        // them.
        fillChoices();

        // 10: divider and error.
        auto *divider = new QFrame(_body);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        layout->addSpacing(6);
        layout->addWidget(divider);
        _errorLabel = plainLabel(QString(), _body, nullptr, "error");
        _errorLabel->setObjectName(QStringLiteral("employee-error"));
        // Hidden until refresh() finds a message in _error.
        _errorLabel->hide();
        layout->addWidget(_errorLabel);

        // 11: contact protection; the policy it hands back is the one shown and saved.
        _policyEditor = new ContactPolicyEditor(
            _policy, employees, departments, _employeeId, arabic,
            [this](QJsonObject next) {
                // The callback uses _policyEditor, which is assigned only when the constructor
                // call has returned, so it may run only after that.
                _policy = std::move(next);
                _policyEditor->setPolicy(_policy);
            },
            _body);
        layout->addWidget(_policyEditor);
        // Takes up spare height, so the fields stay together at the top.
        layout->addStretch(1);

        setMinimumWidth(kEditorWidth - kDialogMargins);
        // Focus is asked for on the next turn of the event loop, since the form is not yet inside
        // its dialog here. The field is the timer's context, so the call is dropped if it has been
        // deleted.
        QTimer::singleShot(0, _name, [name = _name] { name->setFocus(); });
    }

    // Covers a form destroyed without its opener reaching wipe(). The field is a child widget and
    // still exists while this body runs.
    ~EmployeeEditor() override {
        if (_password) clearSecretField(_password);
    }

    static QString title(bool arabic, bool existing) {
        return existing ? t(arabic, QStringLiteral("Edit employee"), QStringLiteral("تعديل الموظف"))
                        : t(arabic, QStringLiteral("Add employee"), QStringLiteral("إضافة موظف"));
    }

    void wipe() {
        if (_password) clearSecretField(_password);
    }

    // Checks the fields and sends them. A failed check sets _error, redraws and sends nothing,
    // leaving the dialog open for correction.
    QCoro::Task<void> save() {
        // A second press while a request is running would otherwise send the employee twice.
        if (_saving) co_return;
        const bool arabic = _arabic;
        // Lengths are checked on the trimmed text, which is also what gets sent: " al " becomes
        // "al", two units, and is refused. The password is checked as typed, and not at all when
        // editing.
        const QString name = _name->text().trimmed();
        const QString username = _username->text().trimmed();
        const bool valid = !name.isEmpty() && name.size() <= kNameLimit && username.size() >= kUsernameMin &&
                           username.size() <= kUsernameMax && (!_password || passwordFits(_password->text()));
        if (!valid) {
            _error = t(arabic,
                       QStringLiteral("Check the name, username (3–64 characters), and password (1–128 characters)."),
                       QStringLiteral("تحقق من الاسم، واسم المستخدم (3–64 حرفًا)، وكلمة المرور (1–128 حرفًا أو رقمًا)."));
            refresh();
            co_return;
        }
        const JsonBody body = employeeBody(name, username);
        // A known id patches that employee; without one the same body is posted to the collection
        // to create it.
        const QString method = _employeeId ? QStringLiteral("PATCH") : QStringLiteral("POST");
        const QString path = _employeeId ? QStringLiteral("employees/") + pathSegment(*_employeeId) : QStringLiteral("employees");
        co_await send(method, path, body);
    }

private:
    // Builds the whole record on each save, not just what changed, so a value the form shows as
    // unlisted has to be kept in its member to go back intact. Without a department the key is
    // still present with an empty JsonValue, which lets an edit clear it.
    JsonBody employeeBody(const QString &name, const QString &username) const {
        JsonBody body{{"name", name},
                      {"username", username},
                      {"department_id", _departmentId ? JsonValue(*_departmentId) : JsonValue()},
                      {"title", _title->text().trimmed()},
                      {"color", _color},
                      {"broadcast_scope", _broadcast},
                      {"contact_policy", policyBody(_policy)},
                      {"group_scope", _group}};
        // As typed: a password may begin or end with spaces.
        if (_password) body.insert("password", _password->text());
        return body;
    }

    // A value that matches no entry stays chosen as an entry of its own, marked, so that saving
    // never changes it unseen.
    QString unlisted(const QString &label) const {
        return label + t(_arabic, QStringLiteral(" (not in the list)"), QStringLiteral(" (غير موجود في القائمة)"));
    }

    void fillDepartments() {
        // Clearing and refilling moves the current index several times; listeners should not hear
        // of these passing states.
        const QSignalBlocker quiet(_departmentBox);
        _departmentBox->clear();
        _departmentBox->addItem(t(_arabic, QStringLiteral("No department"), QStringLiteral("بلا قسم")), QString());
        // A long path is cut with an ellipsis; the whole of it shows as the entry's tooltip.
        const QFontMetrics metrics(_departmentBox->font());
        // 520 - 48 - 56 = 416 pixels for an entry's text.
        const int room = kEditorWidth - kDialogMargins - 56;
        // The entry's data is the id, so the shortened text is for display only and two paths cut
        // to the same text stay distinct choices.
        for (const DepartmentNode *node : _tree.ordered()) {
            _departmentBox->addItem(metrics.elidedText(node->path(), Qt::ElideRight, room), node->id);
            _departmentBox->setItemData(_departmentBox->count() - 1, node->path(), Qt::ToolTipRole);
        }
        // The record may name a department the list lacks. It gets an entry of its own, labelled
        // with the path from the record or, failing that, the bare id, so the box does not fall
        // back to "No department".
        if (_departmentId && _departmentBox->findData(*_departmentId) < 0) {
            _departmentBox->addItem(unlisted(_recordPath.isEmpty() ? *_departmentId : _recordPath), *_departmentId);
            _departmentBox->setItemData(_departmentBox->count() - 1, QStringLiteral("unlisted"), Qt::AccessibleDescriptionRole);
        }
        // With no department the search is for the empty string, which finds the first entry.
        // std::max turns a failed search, -1, into that entry too.
        _departmentBox->setCurrentIndex(std::max(0, _departmentBox->findData(_departmentId.value_or(QString()))));
    }

    // The three choices are filled again from the current values whenever one of them or the
    // department changes; their names carry the values, so a value set by another choice shows.
    void fillChoices() {
        const QString department = _departmentId.value_or(QString());
        {
            const QSignalBlocker quiet(_colorBox);
            _colorBox->clear();
            for (const QString &name : staffColorNames()) {
                _colorBox->addItem(staffColorName(name, _arabic), name);
                // A colour name without a colour of its own keeps the ordinary text colour in the
                // list.
                if (const std::optional<QColor> color = staffColor(name))
                    _colorBox->setItemData(_colorBox->count() - 1, *color, Qt::ForegroundRole);
            }
            // Ensures the search on the next line finds an entry, even for a colour this program
            // does not know.
            if (_colorBox->findData(_color) < 0) _colorBox->addItem(unlisted(_color), _color);
            _colorBox->setCurrentIndex(_colorBox->findData(_color));
            _colorBox->setObjectName(QStringLiteral("staff-color-") + _color);
            QPalette palette = _colorBox->palette();
            const std::optional<QColor> shown = staffColor(_color);
            // Taken from the form's palette, not the box's, which still holds the previous
            // choice's colour. Going from teal back to none would otherwise leave the text teal.
            // The local variable hides the palette() method, hence the explicit this.
            const QColor text = this->palette().color(QPalette::ButtonText);
            palette.setColor(QPalette::ButtonText, shown.value_or(text));
            palette.setColor(QPalette::Text, shown.value_or(this->palette().color(QPalette::Text)));
            _colorBox->setPalette(palette);
        }
        fillScope(_broadcastBox, _broadcast,
                  {{kNone, t(_arabic, QStringLiteral("No announcements"), QStringLiteral("بدون تعميم"))},
                   {kCompany, t(_arabic, QStringLiteral("Entire company"), QStringLiteral("الشركة كاملة"))},
                   {kDepartment, t(_arabic, QStringLiteral("Head: department + branches"), QStringLiteral("مشرف: القسم وأقسامه الفرعية"))}});
        // For example "scope-d7-department" for department d7, or "scope--none" with neither
        // department nor permission, which matches the name given in the constructor.
        _broadcastBox->setObjectName(QStringLiteral("scope-") + department + u'-' + _broadcast);
        fillScope(_groupBox, _group,
                  {{kNone, t(_arabic, QStringLiteral("Not allowed"), QStringLiteral("غير مسموح"))},
                   {kCompany, t(_arabic, QStringLiteral("Entire company"), QStringLiteral("الشركة كاملة"))},
                   {kDepartment, t(_arabic, QStringLiteral("Department and branches"), QStringLiteral("القسم وفروعه"))}});
        _groupBox->setObjectName(QStringLiteral("group-scope-") + department + u'-' + _group);
    }

    // "department" is offered only while a department is chosen.
    void fillScope(QComboBox *box, const QString &value, const QList<QPair<QString, QString>> &entries) {
        const QSignalBlocker quiet(box);
        // The list is built from scratch because the entries on offer depend on whether a
        // department is chosen.
        box->clear();
        for (const auto &[key, label] : entries)
            if (key != kDepartment || _departmentId) box->addItem(label, key);
        // Happens in two cases. A record with scope "department" but no department finds that
        // entry withheld, so it is added back under its usual label, marked. A value unknown to
        // entries has no label and shows as its raw text, marked.
        if (box->findData(value) < 0) {
            QString label = value;
            for (const auto &[key, text] : entries)
                if (key == value) label = text;
            box->addItem(unlisted(label), value);
        }
        box->setCurrentIndex(box->findData(value));
    }

    // Brings the form and its dialog into line with _saving and _error; it must run after either
    // has changed.
    void refresh() override {
        _body->setEnabled(!_saving);   // no input at all while saving
        _errorLabel->setText(_error.value_or(QString()));
        _errorLabel->setVisible(_error.has_value());
        // The dialog is looked up each time and may be absent, in which case just the form's own
        // widgets are updated.
        if (platform::ModalDialog *dialog = platform::ModalDialog::of(this)) {
            dialog->setBusy(_saving);
            // Index 1 is Save by its place in the button list of editEmployee(); reordering that
            // list would put this text on another button.
            if (QPushButton *save = dialog->button(1))
                save->setText(_saving ? t(_arabic, QStringLiteral("Saving…"), QStringLiteral("جارٍ الحفظ…"))
                                      : t(_arabic, QStringLiteral("Save"), QStringLiteral("حفظ")));
        }
    }

    // Unset for a new employee; decides the request's method and path and whether a password field
    // exists.
    std::optional<QString> _employeeId;
    std::optional<QString> _departmentId;
    // The path as the record gave it, used just to label a department missing from the list.
    QString _recordPath;
    // This and the two scopes hold the keys that are sent, not the translated labels. They are the
    // authority: the boxes are redrawn from them.
    QString _color;
    QString _broadcast;
    QString _group;
    // The full policy object, including keys this form does not know, so that policyBody() can
    // return them.
    QJsonObject _policy;
    DepartmentTree _tree;

    QWidget *_body = nullptr;
    QLineEdit *_name = nullptr;
    QLineEdit *_username = nullptr;
    QLineEdit *_password = nullptr;
    QLineEdit *_title = nullptr;
    QComboBox *_departmentBox = nullptr;
    QComboBox *_colorBox = nullptr;
    QComboBox *_broadcastBox = nullptr;
    QComboBox *_groupBox = nullptr;
    QLabel *_errorLabel = nullptr;
    ContactPolicyEditor *_policyEditor = nullptr;
};

// The password reset's content: who, the note, the two fields with their messages, the
// show-password box and the error line.
class PasswordReset : public AdminSaveForm {
public:
    // Needs an existing employee, whose id goes into the request path; name and username are only
    // shown.
    PasswordReset(SessionRequest request, const QJsonObject &employee, bool arabic)
        : AdminSaveForm(std::move(request), arabic), _employeeId(json::text(employee, "id")) {
        setObjectName(QStringLiteral("password-reset"));
        setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        _body = new QWidget;
        outer->addWidget(new FittingScroll(_body, this));
        auto *layout = new QVBoxLayout(_body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);

        QLabel *who = plainLabel(json::text(employee, "name") + QStringLiteral(" · ") + json::text(employee, "username"),
                                 _body, "titleSmall");
        who->setObjectName(QStringLiteral("reset-employee"));
        // Latin names would otherwise stand at the left of an Arabic dialog.
        who->setAlignment(Qt::AlignAbsolute | (arabic ? Qt::AlignRight : Qt::AlignLeft));
        layout->addWidget(who);
        QLabel *note = plainLabel(t(arabic,
                                    QStringLiteral("The account and messages stay intact. Existing sessions will be "
                                                   "signed out; approved phones stay approved."),
                                    QStringLiteral("يبقى الحساب والمحادثات محفوظة. تسجّل الجلسات السابقة الخروج، ويظل اعتماد الجوال كما هو.")),
                                  _body, "bodySmall", "muted");
        note->setObjectName(QStringLiteral("reset-note"));
        layout->addWidget(note);
        layout->addSpacing(6);

        // secret() returns the field and writes its message label through the pointer. It adds to
        // the layout as it goes, so the order of these calls is the order on screen.
        _next = secret(QStringLiteral("reset-new-password"), t(arabic, QStringLiteral("New password"), QStringLiteral("كلمة المرور الجديدة")),
                       &_nextMessage, layout);
        _confirm = secret(QStringLiteral("reset-confirm-password"),
                          t(arabic, QStringLiteral("Confirm password"), QStringLiteral("تأكيد كلمة المرور")), &_confirmMessage, layout);
        _show = new QCheckBox(t(arabic, QStringLiteral("Show password"), QStringLiteral("إظهار كلمة المرور")), _body);
        _show->setObjectName(QStringLiteral("reset-show-password"));
        // One box switches both fields. Just the echo mode changes, so the text and the checks in
        // save() are unaffected.
        connect(_show, &QCheckBox::toggled, this, [this](bool shown) {
            for (QLineEdit *edit : {_next, _confirm}) edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        });
        layout->addWidget(_show);
        _errorLabel = plainLabel(QString(), _body, nullptr, "error");
        _errorLabel->setObjectName(QStringLiteral("reset-error"));
        _errorLabel->hide();
        layout->addWidget(_errorLabel);
        layout->addStretch(1);
        setFixedWidth(kResetContentWidth);
        QTimer::singleShot(0, _next, [next = _next] { next->setFocus(); });
    }

    // The fields are children and are deleted later, by the base class destructor, so they can
    // still be wiped here.
    ~PasswordReset() override { wipe(); }

    void wipe() {
        for (QLineEdit *edit : {_next, _confirm})
            if (edit) clearSecretField(edit);
    }

    // Works like the editor's save(), but each problem is shown under its own field and both are
    // checked before returning, so the user sees them together.
    QCoro::Task<void> save() {
        if (_saving) co_return;
        const bool arabic = _arabic;
        const std::optional<QString> nextProblem =
            passwordFits(_next->text())
                ? std::nullopt
                : std::optional(t(arabic, QStringLiteral("Use 1–128 characters"), QStringLiteral("استخدم من 1 إلى 128 حرفًا أو رقمًا")));
        // An exact comparison, with case and spaces. "abc" against "abd" shows only this message;
        // two empty fields match and show only the length message.
        const std::optional<QString> confirmProblem =
            _confirm->text() == _next->text()
                ? std::nullopt
                : std::optional(t(arabic, QStringLiteral("Passwords do not match"), QStringLiteral("كلمتا المرور غير متطابقتين")));
        // Called even without a problem, because an empty optional hides the message left by an
        // earlier attempt.
        show(_nextMessage, nextProblem);
        show(_confirmMessage, confirmProblem);
        if (nextProblem || confirmProblem) co_return;
        // As typed, not trimmed.
        const JsonBody body{{"new_password", _next->text()}};
        const QString path = QStringLiteral("employees/") + pathSegment(_employeeId) + QStringLiteral("/reset-password");
        co_await send(QStringLiteral("POST"), path, body);
    }

private:
    // Adds a label, a hidden-text field and an initially hidden message to the layout. _body must
    // already exist, as it becomes the parent of all three.
    QLineEdit *secret(const QString &name, const QString &label, QLabel **message, QVBoxLayout *layout) {
        auto *edit = new QLineEdit(_body);
        edit->setObjectName(name);
        makeSecretField(edit, true);
        edit->setMaxLength(4 * kPasswordLimit);   // no cut inside the 128 characters below
        // Unlike the first password in the editor, a long paste is cut to 128 code points at once,
        // so the length check in save() is left to catch blank text.
        limitCodePoints(edit, kPasswordLimit);
        layout->addWidget(fieldLabel(label, edit, _body));
        layout->addWidget(edit);
        *message = plainLabel(QString(), _body, "bodySmall", "error");
        (*message)->setObjectName(name + QStringLiteral("-message"));
        (*message)->hide();
        layout->addWidget(*message);
        return edit;
    }

    // Text and visibility change together, so an empty message takes no room. Inside this class
    // the name hides QWidget::show().
    static void show(QLabel *message, const std::optional<QString> &text) {
        message->setText(text.value_or(QString()));
        message->setVisible(text.has_value());
    }

    void refresh() override {
        // The list's type is spelled out because the pointers differ in type: two line edits and a
        // check box.
        for (QWidget *w : std::initializer_list<QWidget *>{_next, _confirm, _show}) w->setEnabled(!_saving);
        _errorLabel->setText(_error.value_or(QString()));
        _errorLabel->setVisible(_error.has_value());
        if (platform::ModalDialog *dialog = platform::ModalDialog::of(this)) {
            dialog->setBusy(_saving);
            // Again the second entry of the button list, this time the one in resetPassword().
            if (QPushButton *save = dialog->button(1))
                save->setText(_saving ? t(_arabic, QStringLiteral("Saving…"), QStringLiteral("جارٍ الحفظ…"))
                                      : t(_arabic, QStringLiteral("Save password"), QStringLiteral("حفظ كلمة المرور")));
        }
    }

    QString _employeeId;
    QWidget *_body = nullptr;
    QLineEdit *_next = nullptr;
    QLineEdit *_confirm = nullptr;
    // The two message labels report the checks made here; _errorLabel shows _error from the base
    // class.
    QLabel *_nextMessage = nullptr;
    QLabel *_confirmMessage = nullptr;
    QCheckBox *_show = nullptr;
    QLabel *_errorLabel = nullptr;
};

// The type is tested before the value because QVariant converts freely. Cancel closes with an
// empty QVariant, which is neither a string nor a bool, so both tests are false for it.
bool isSignedOut(const platform::PageResult &result) {
    return result && result->typeId() == QMetaType::QString && result->toString() == AdminSaveForm::signedOut();
}

// Without the type test, an ordinary non-empty string would convert to true and a signed-out
// result could pass for a saved one.
bool isSaved(const platform::PageResult &result) {
    return result && result->typeId() == QMetaType::Bool && result->toBool();
}

} // namespace

// Gives true only when the dialog closed with a saved result; cancelling, a signed-out session or
// a missing context gives false. All parameters but context are taken by value, so the coroutine
// owns them while it is suspended, and context is not touched after the wait.
QCoro::Task<bool> editEmployee(QWidget *context, SessionRequest request, std::optional<QJsonObject> employee,
                               QList<QJsonObject> employees, QList<QJsonObject> departments, bool arabic,
                               std::function<void()> exit) {
    if (!context || !context->window()) co_return false;
    // Read before employee is moved into the editor.
    const bool existing = employee.has_value();
    auto *editor = new EmployeeEditor(std::move(request), std::move(employee), std::move(employees),
                                      std::move(departments), arabic);
    // The editor becomes the dialog's content and may be deleted while this coroutine waits. The
    // guarded pointer then reads null, for the button's callback as well as for the wipe below.
    QPointer<EmployeeEditor> content(editor);
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("employee-dialog");
    options.title = EmployeeEditor::title(arabic, existing);
    options.content = editor;
    options.width = kEditorWidth;
    // The order counts: refresh() finds Save as button 1.
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(), false, QStringLiteral("employee-cancel")},
        {t(arabic, QStringLiteral("Save"), QStringLiteral("حفظ")), QVariant(), true, QStringLiteral("employee-save"),
         [content] {
             // The task object is dropped at once, yet the work goes on: a QCoro task starts when
             // called and is not cancelled when its handle is destroyed.
             if (content) auto saving = content->save();
             return false;   // a successful save closes the dialog
         }},
    };
    const platform::PageResult result = co_await platform::ModalDialog::ask(context, std::move(options));
    // The password goes with the dialog; nothing of it waits for the deferred delete.
    if (content) content->wipe();
    // The signed-out case is settled first, so that exit runs once the dialog has closed and the
    // caller still hears that nothing was saved. An empty exit is skipped, since calling an empty
    // std::function throws.
    if (isSignedOut(result)) {
        if (exit) exit();
        co_return false;
    }
    co_return isSaved(result);
}

// Same course as editEmployee(), but the outcome is told to the user in a snack bar instead of
// being returned.
QCoro::Task<void> resetPassword(QWidget *context, SessionRequest request, QJsonObject employee, bool arabic,
                                std::function<void()> exit) {
    if (!context || !context->window()) co_return;
    // Unlike in editEmployee(), context is needed again after the wait, and by then the widget may
    // have been deleted.
    QPointer<QWidget> screen(context);
    auto *reset = new PasswordReset(std::move(request), employee, arabic);
    QPointer<PasswordReset> content(reset);
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("reset-dialog");
    options.title = t(arabic, QStringLiteral("Reset employee password"), QStringLiteral("إعادة تعيين كلمة مرور الموظف"));
    options.content = reset;
    // 420 + 48 = 468, so the content's fixed width fits exactly between the margins.
    options.width = kResetContentWidth + kDialogMargins;
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(), false, QStringLiteral("reset-cancel")},
        {t(arabic, QStringLiteral("Save password"), QStringLiteral("حفظ كلمة المرور")), QVariant(), true,
         QStringLiteral("reset-save"),
         [content] {
             if (content) auto saving = content->save();
             return false;
         }},
    };
    const platform::PageResult result = co_await platform::ModalDialog::ask(context, std::move(options));
    // Done before any of the returns below, so that each outcome, cancelling included, clears both
    // fields.
    if (content) content->wipe();
    if (isSignedOut(result)) {
        if (exit) exit();
        co_return;
    }
    // A cancelled dialog or a vanished opener ends quietly. If the opener is gone, the password
    // has still been reset; only the notice is lost.
    if (!isSaved(result) || !screen) co_return;
    platform::SnackBarHost *host = platform::SnackBarHost::of(screen);
    if (!host) co_return;
    platform::SnackBarRequest snack;
    snack.text = t(arabic, QStringLiteral("Password reset. Share it privately with the employee."),
                   QStringLiteral("تم تعيين كلمة المرور. سلّمها للموظف بشكل خاص."));
    snack.objectName = QStringLiteral("reset-snack");
    host->show(std::move(snack));
}

} // namespace zentaro::admin
