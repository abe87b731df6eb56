/*
 * Opens a modal dialog for adding or editing one department and tells the caller whether it ended
 * with a true result. The form turns the department records into a tree, offers the permitted
 * parents from it and keeps the chosen parent, which goes out with the name in one request.
 * Pressing Save leaves the dialog open while the form sends, and the form writes its progress and
 * errors back to the dialog's buttons and its own fields. The dialog's result is then sorted by
 * type: a boolean for the outcome, or a marker string that runs the caller's exit.
 */
#include "zentaro/features/admin_department_dialog.h"

#include "zentaro/core/errors.h"
#include "zentaro/core/json_body.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/admin_save_form.h"

#include "platform/widgets/modal_dialog.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace zentaro::admin {

namespace {

// The dialog is 48 wider than this (448), and parent paths are cut at 60 less (340).
constexpr int kWidth = 400;
constexpr int kNameLimit = 100;

// Plain text format keeps Qt from reading markup in a text as rich text.
QLabel *plainLabel(const QString &name, const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Records that make the tree's constructor throw give an empty tree instead, so the form can still
// open.
DepartmentTree treeOf(const QList<QJsonObject> &departments) {
    QJsonArray records;
    for (const QJsonObject &d : departments) records.append(d);
    try {
        return DepartmentTree(records);
    } catch (...) {
        return DepartmentTree();
    }
}

// Whether there is a node id decides the mode for the form's whole life: with one it edits,
// without one it adds.
class DepartmentForm : public AdminSaveForm {
public:
    DepartmentForm(SessionRequest request, std::optional<QString> nodeId, std::optional<QString> parent,
                   const QList<QJsonObject> &departments, bool arabic)
        : AdminSaveForm(std::move(request), arabic), _nodeId(std::move(nodeId)), _tree(treeOf(departments)) {
        setObjectName(QStringLiteral("department-form"));
        // Null when adding, and also when the id is not in the tree; the name field then starts
        // empty.
        const DepartmentNode *node = _nodeId ? _tree.node(*_nodeId) : nullptr;
        // A node starts with its own parent (a missing parent is the main level); a new one
        // with the parent it was asked under.
        if (_nodeId) _parent = node && node->parent ? std::optional<QString>(node->parent->id) : std::nullopt;
        else _parent = std::move(parent);

        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll);
        _body = new QWidget(scroll);
        scroll->setWidget(_body);
        auto *column = new QVBoxLayout(_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);

        column->addWidget(plainLabel(QStringLiteral("department-name-label"),
                                     t(arabic, QStringLiteral("Department name"), QStringLiteral("اسم القسم")), _body));
        _name = new QLineEdit(_body);
        _name->setObjectName(QStringLiteral("department-name"));
        _name->setAccessibleName(t(arabic, QStringLiteral("Department name"), QStringLiteral("اسم القسم")));
        _name->setMaxLength(kNameLimit);
        if (node) _name->setText(node->name);
        column->addWidget(_name);

        column->addWidget(plainLabel(QStringLiteral("department-parent-label"),
                                     t(arabic, QStringLiteral("Parent department"), QStringLiteral("القسم الرئيسي")), _body));
        _parents = new QComboBox(_body);
        _parents->setObjectName(QStringLiteral("department-parent"));
        _parents->setAccessibleName(t(arabic, QStringLiteral("Parent department"), QStringLiteral("القسم الرئيسي")));
        // The main level must stay the first entry and carry an empty id: index 0 is the fallback
        // selection below, and the selection handler turns an empty id into no parent.
        _parents->addItem(t(arabic, QStringLiteral("Main department"), QStringLiteral("قسم رئيسي")), QString());
        const QFontMetrics metrics(_parents->font());
        for (const DepartmentNode *candidate : _tree.ordered()) {
            // Leaves out the edited department and everything beneath it, so a move cannot make
            // the tree circular.
            if (!allowedParent(_tree, candidate->id, _nodeId)) continue;
            _parents->addItem(metrics.elidedText(candidate->path(), Qt::ElideRight, kWidth - 60), candidate->id);
            // The visible text may be shortened, so the tooltip carries the full path.
            _parents->setItemData(_parents->count() - 1, candidate->path(), Qt::ToolTipRole);
        }
        // findData gives -1 when the wanted parent is not among the entries. The box then shows
        // the main level, and the parent is cleared too, so that what is saved matches what is
        // shown.
        const int current = _parent ? _parents->findData(*_parent) : 0;
        _parents->setCurrentIndex(current < 0 ? 0 : current);
        if (current < 0) _parent.reset();
        // activated fires only on a user's choice, so the setCurrentIndex call above does not pass
        // through here.
        QObject::connect(_parents, &QComboBox::activated, this, [this](int i) {
            const QString id = _parents->itemData(i).toString();
            _parent = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        });
        column->addWidget(_parents);

        if (_nodeId) {
            auto *note = plainLabel(
                QStringLiteral("department-note"),
                t(arabic,
                  QStringLiteral("Employees and subdepartments stay in this department. Moving it changes which department heads can reach them."),
                  QStringLiteral("يبقى موظفو القسم وأقسامه الفرعية مرتبطين به. نقله يغيّر نطاق وصول مشرفي الأقسام إليهم.")),
                _body);
            note->setProperty("tone", QByteArray("muted"));
            column->addWidget(note);
        }
        _errorLabel = plainLabel(QStringLiteral("department-error"), QString(), _body);
        _errorLabel->setProperty("tone", QByteArray("error"));
        _errorLabel->hide();
        column->addWidget(_errorLabel);
        column->addStretch();
        // The form is not in its dialog yet, so focus waits for the next turn of the event loop;
        // the field may be gone by then.
        QTimer::singleShot(0, _name, [name = QPointer<QLineEdit>(_name)] {
            if (name) name->setFocus();
        });
    }

    bool editing() const { return _nodeId.has_value(); }
    QString saveText() const {
        return editing() ? t(_arabic, QStringLiteral("Save"), QStringLiteral("حفظ")) : t(_arabic, QStringLiteral("Add"), QStringLiteral("إضافة"));
    }

    // A second press while a request is running does nothing. An empty name is reported in the
    // form and no request is sent.
    QCoro::Task<void> save() {
        if (_saving) co_return;
        const bool arabic = _arabic;
        // Surrounding spaces are dropped: "  Sales " is sent as "Sales", and a name of spaces
        // alone counts as empty.
        const QString name = _name->text().trimmed();
        if (name.isEmpty()) {
            _error = t(arabic, QStringLiteral("Enter a department name"), QStringLiteral("اكتب اسم القسم"));
            refresh();
            co_return;
        }
        // parent_id is in the body even when no parent is chosen, with a default JsonValue in
        // place of an id.
        const JsonBody body{{"name", name}, {"parent_id", _parent ? JsonValue(*_parent) : JsonValue()}};
        const QString method = _nodeId ? QStringLiteral("PATCH") : QStringLiteral("POST");
        const QString path = _nodeId ? QStringLiteral("departments/") + pathSegment(*_nodeId) : QStringLiteral("departments");
        co_await send(method, path, body);
    }

    // Brings the fields, the error text and the dialog's button in line with the saving flag and
    // the error; save() calls it after setting an error.
    void refresh() override {
        _name->setEnabled(!_saving);
        _parents->setEnabled(!_saving);
        _errorLabel->setText(_error.value_or(QString()));
        _errorLabel->setVisible(_error.has_value());
        if (platform::ModalDialog *dialog = platform::ModalDialog::of(this)) {
            dialog->setBusy(_saving);
            // Button 1 is Save, by the order of the button list in editDepartment; reordering that
            // list would relabel the wrong button.
            if (QPushButton *button = dialog->button(1))
                button->setText(_saving ? t(_arabic, QStringLiteral("Saving…"), QStringLiteral("جارٍ الحفظ…")) : saveText());
        }
    }

private:
    std::optional<QString> _nodeId;
    std::optional<QString> _parent;
    DepartmentTree _tree;
    QWidget *_body = nullptr;
    QLineEdit *_name = nullptr;
    QComboBox *_parents = nullptr;
    QLabel *_errorLabel = nullptr;
};

} // namespace

// Walks from the candidate up to its root and refuses it if the edited department is met on the
// way. With A over B over C and B being edited, C and B are refused and A is allowed. A new
// department may go anywhere, and a candidate not in the tree is allowed. The set of passed ids
// ends the walk if the parent links form a loop.
bool allowedParent(const DepartmentTree &tree, const QString &candidate, const std::optional<QString> &edited) {
    if (!edited) return true;
    QSet<QString> passed;
    for (const DepartmentNode *node = tree.node(candidate); node && !passed.contains(node->id); node = node->parent) {
        if (node->id == *edited) return false;
        passed.insert(node->id);
    }
    return true;
}

// Gives true only for a boolean true result; a missing window, a dismissed dialog or a sign-out
// gives false. exit may be empty, and runs only after the dialog has ended.
QCoro::Task<bool> editDepartment(QWidget *context, SessionRequest request, std::optional<QString> nodeId,
                                 std::optional<QString> parent, QList<QJsonObject> departments, bool arabic,
                                 std::function<void()> exit) {
    if (!context || !context->window()) co_return false;
    // Both flags are read before the ids are moved into the form, so the title does not depend on
    // moved-from values.
    const bool editing = nodeId.has_value();
    const bool under = parent.has_value();
    auto *form = new DepartmentForm(std::move(request), std::move(nodeId), std::move(parent), departments, arabic);
    QPointer<DepartmentForm> content(form);
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("department-dialog");
    options.title = editing ? t(arabic, QStringLiteral("Edit department"), QStringLiteral("تعديل القسم"))
                    : under ? t(arabic, QStringLiteral("Add subdepartment"), QStringLiteral("إضافة قسم فرعي"))
                            : t(arabic, QStringLiteral("Add department"), QStringLiteral("إضافة قسم"));
    options.content = form;
    options.width = kWidth + 48;
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(), false, QStringLiteral("department-cancel")},
        {form->saveText(), QVariant(), true, QStringLiteral("department-save"),
         [content] {
             // The task is not awaited: a QCoro task starts at once and carries on after its Task
             // object is dropped, so the handler returns while the request is still running.
             if (content) auto saving = content->save();
             return false;   // a successful save closes the dialog
         }},
    };
    const platform::PageResult result = co_await platform::ModalDialog::ask(context, std::move(options));
    // The type is checked before the value because QVariant would also convert most non-empty
    // strings to true, and the sign-out marker could then pass for a successful save.
    if (result && result->typeId() == QMetaType::QString && result->toString() == AdminSaveForm::signedOut()) {
        if (exit) exit();
        co_return false;
    }
    co_return result && result->typeId() == QMetaType::Bool && result->toBool();
}

} // namespace zentaro::admin
