/*
 * Edits a contact policy, a JSON object with a "protected" flag and two lists of ids. Data runs in
 * a loop: a click on the switch or on a row builds a changed copy of the policy and passes it to
 * the owner's callback, and the widgets keep showing the old policy until setPolicy() brings a new
 * one. Each list is a view on a PolicyChoices model, drawn and clicked through a TickDelegate.
 * refresh() is the one place that copies the policy into the widgets, so the switch, the details
 * area and both models must exist before its first call.
 */
#include "zentaro/features/contact_policy_editor.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/departments.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zentaro {

namespace {

constexpr int kShownRows = 6;   // a longer list scrolls inside its section

// These are the key names inside the policy object as well, so texts() reads the same arrays that
// toggled() writes.
const QString kPeople = QStringLiteral("people");
const QString kDepartments = QStringLiteral("departments");

// The texts of a list; other entries are skipped.
QStringList texts(const QJsonObject &policy, const QString &key) {
    // A missing key or a value that is not an array gives an empty list. An array of "a", 3, "b"
    // gives "a" and "b".
    QStringList out;
    for (const QJsonValue &v : policy.value(key).toArray())
        if (v.isString()) out.append(v.toString());
    return out;
}

// A compact check-box row: the box at the reading start, the title cut with an ellipsis. Any
// press on a row ticks or unticks it, not only on its box.
class TickDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kBox = 18;
    static constexpr int kInset = 8;

    // The width, 18 + 3 * 8 = 42, leaves the title out because paint() shortens it to whatever
    // room there is. The height is at least 32: a font 15 high gives 27 and is raised to 32, one
    // 24 high gives 36.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {kBox + 3 * kInset, std::max(option.fontMetrics.height() + 12, 32)};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const ColorScheme &colors = AppTheme::colors(option.widget);
        const bool rtl = option.direction == Qt::RightToLeft;
        const QRect row = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The base class does not paint here, so this fill is what shows which row the keyboard is
        // on.
        if (option.state & QStyle::State_HasFocus) painter->fillRect(row, colors.surfaceContainerHigh);
        QRectF box(0, 0, kBox, kBox);
        // The box is mirrored by hand. Reading left to right, a row starting at 0 puts the centre
        // at 8 + 9 = 17, so the box covers 8 to 26.
        box.moveCenter(QPointF(rtl ? row.right() - kInset - kBox / 2.0 : row.left() + kInset + kBox / 2.0, row.center().y() + 0.5));
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        if (ticked) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.primary);
            painter->drawRoundedRect(box, 4, 4);
            QPen mark(colors.onPrimary, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            painter->setBrush(Qt::NoBrush);
            // The three points of the tick are measured from the box's corner for a box of 18, so
            // they must be changed together with kBox. The tick is not mirrored for right-to-left
            // text.
            const QPointF o = box.topLeft();
            painter->drawPolyline(QList<QPointF>{o + QPointF(4.5, 9.5), o + QPointF(7.8, 12.8), o + QPointF(13.8, 5.8)});
        } else {
            painter->setPen(QPen(colors.onSurfaceVariant, 2));
            painter->setBrush(Qt::NoBrush);
            // A pen 2 wide reaches 1 to each side of its path, so the inset of 1 keeps the outline
            // within the same square as the filled box.
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        }
        // In a row 300 wide the title loses 34 on the box's side and 8 on the other, which leaves
        // 258. The right-to-left case swaps the two margins.
        QRect text = row.adjusted(kBox + 2 * kInset, 0, -kInset, 0);
        if (rtl) text = row.adjusted(kInset, 0, -(kBox + 2 * kInset), 0);
        painter->setPen(colors.onSurface);
        painter->setFont(option.font);
        const QString title = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width());
        // The side has already been chosen from rtl. Without AlignAbsolute, Qt would swap left and
        // right again in a right-to-left layout.
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), title);
        painter->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override {
        // The row reacts to the release, so moving off the row before letting go cancels the
        // click. The new state is the opposite of what the model reports now.
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
            const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        if (event->type() == QEvent::MouseButtonDblClick) return true;
        // The space key is handled by the base class, which also ends in the model's setData(), so
        // mouse and keyboard take the same path.
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
};

} // namespace

// The rows of one section: an id and its title each, ticked while the policy's list holds the id.
// A tick goes to the owner, and shows once the owner hands the new policy back.
class PolicyChoices : public QAbstractListModel {
public:
    // The id is what the policy stores and what ticks are matched on; the title is for display, so
    // two rows may share one.
    struct Entry {
        QString id;
        QString title;
    };

    PolicyChoices(QList<Entry> entries, std::function<void(const QString &, bool)> onTick, QObject *parent)
        : QAbstractListModel(parent), _entries(std::move(entries)), _onTick(std::move(onTick)) {}

    // An id without a row is kept but shows nowhere. The whole range is announced without
    // comparing old and new ticks, and an empty model is skipped because it has no first or last
    // index.
    void setTicked(QStringList ids) {
        _ticked = std::move(ids);
        if (!_entries.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    }

    // The list is flat: a valid parent is itself a row and has no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_entries.size()); }

    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= _entries.size()) return {};
        const Entry &e = _entries.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return e.title;
        case Qt::CheckStateRole: return _ticked.contains(e.id) ? Qt::Checked : Qt::Unchecked;
        case Qt::UserRole: return e.id;
        default: return {};
        }
    }

    // The base delegate ignores the space key on a row that lacks the user-checkable flag.
    Qt::ItemFlags flags(const QModelIndex &index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }

    // Returning true means the request was passed on, not that the tick changed: _ticked is
    // untouched here and no change is announced. The id is copied out first because the callback
    // may run setPolicy() before it returns.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override {
        if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= _entries.size()) return false;
        const QString id = _entries.at(index.row()).id;
        if (_onTick) _onTick(id, value.toInt() == Qt::Checked);
        return true;
    }

private:
    QList<Entry> _entries;
    QStringList _ticked;
    std::function<void(const QString &, bool)> _onTick;
};

// An on-off switch: a rounded track with a knob at its end while on.
class ToggleSwitch : public QAbstractButton {
public:
    // A QAbstractButton is not checkable by default. Strong focus lets both Tab and a click reach
    // the switch, and the base class then handles the space key.
    explicit ToggleSwitch(QWidget *parent) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return {44, 26}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &colors = AppTheme::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At the hinted size of 44 by 26 the track is 40 by 20, from x = 2 to 42. Left to right,
        // the knob is centred at 12 while off, 10 across, and at 32 while on, 14 across.
        const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
        const bool on = isChecked();
        p.setPen(on ? Qt::NoPen : QPen(colors.outline, 2));
        p.setBrush(on ? colors.primary : colors.surfaceContainerHighest);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const double knob = on ? track.height() - 6 : track.height() - 10;
        // The knob's end follows the reading direction.
        const bool atRight = on != (layoutDirection() == Qt::RightToLeft);
        // atRight is true when exactly one of "on" and "right to left" holds, so a switch that is
        // on in a right-to-left layout has its knob at the left.
        const double cx = atRight ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(on ? colors.onPrimary : colors.outline);
        p.drawEllipse(QPointF(cx, track.center().y()), knob / 2, knob / 2);
        if (hasFocus()) {
            p.setPen(QPen(colors.primary, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            // The half-pixel inset centres the one-pixel dotted line on whole pixels and keeps it
            // inside the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        }
    }
};

// With this policy refresh() hides the details and no row is ticked.
QJsonObject ContactPolicyEditor::newPolicy() {
    return QJsonObject{{QStringLiteral("protected"), false},
                       {QStringLiteral("people"), QJsonArray()},
                       {QStringLiteral("departments"), QJsonArray()}};
}

// Works on copies, so the policy passed in stays as it was. Turning "a" off in "a", 3, "b" leaves
// 3, "b".
QJsonObject ContactPolicyEditor::toggled(const QJsonObject &policy, const QString &key, const QString &id, bool on) {
    // The list is copied as it came: entries that are not texts stay where they are.
    QJsonArray list = policy.value(key).toArray();
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).isString() && list.at(i).toString() == id) {
            at = i;
            break;
        }
    // Adding an id that is already listed, or removing one that is not, changes nothing, so a
    // repeated tick makes no duplicate.
    if (on && at < 0) list.append(id);
    if (!on && at >= 0) list.removeAt(at);
    // Starting from the whole policy carries over the flag, the other list and keys this editor
    // does not know.
    QJsonObject next = policy;
    next.insert(key, list);
    return next;
}

ContactPolicyEditor::ContactPolicyEditor(QJsonObject policy, QList<QJsonObject> employees,
                                         QList<QJsonObject> departments, std::optional<QString> employeeId,
                                         bool arabic, Changed onChanged, QWidget *parent)
    : QWidget(parent), _policy(std::move(policy)), _arabic(arabic), _onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("contact-policy"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 4, 0, 4);
    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    auto *title = new QLabel(t(arabic, QStringLiteral("Protect this account"), QStringLiteral("حماية التواصل مع هذا المسؤول")), row);
    title->setTextFormat(Qt::PlainText);
    title->setProperty("role", QByteArray("titleSmall"));
    auto *subtitle = new QLabel(t(arabic, QStringLiteral("Restrict who can start a conversation"),
                                  QStringLiteral("تحديد من يستطيع بدء محادثة معه")),
                                row);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    subtitle->setProperty("tone", QByteArray("muted"));
    words->addWidget(title);
    words->addWidget(subtitle);
    rowLayout->addLayout(words, 1);
    _switch = new ToggleSwitch(row);
    _switch->setObjectName(QStringLiteral("policy-protected"));
    _switch->setAccessibleName(title->text());
    // Qt has already flipped the switch when clicked arrives, so refresh() turns it back before
    // the owner is told. It runs before the callback because the owner may call setPolicy() from
    // there. setChecked() does not emit clicked, so refreshing cannot start this handler again.
    connect(_switch, &QAbstractButton::clicked, this, [this](bool on) {
        // Both lists stay: switching back on shows them ticked as before.
        QJsonObject next = _policy;
        next.insert(QStringLiteral("protected"), on);
        refresh();   // the switch shows the policy until the owner hands the new one back
        if (_onChanged) _onChanged(next);
    });
    rowLayout->addWidget(_switch, 0, Qt::AlignVCenter);
    layout->addWidget(row);

    _details = new QWidget(this);
    auto *details = new QVBoxLayout(_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(4);
    auto *note = new QLabel(
        t(arabic,
          QStringLiteral("Only selected people and departments can contact this account freely. Others need a "
                         "temporary reply window opened by the account owner. Policy changes revoke existing windows."),
          QStringLiteral("الأشخاص والأقسام المحددون يتواصلون بشكل دائم. الآخرون يحتاجون جلسة رد مؤقتة يفتحها المسؤول. "
                         "تعديل الحماية يلغي الجلسات المؤقتة السابقة.")),
        _details);
    note->setObjectName(QStringLiteral("policy-note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setProperty("role", QByteArray("bodySmall"));
    details->addWidget(note);

    QList<PolicyChoices::Entry> people;
    for (const QJsonObject &e : std::as_const(employees)) {
        const std::optional<QString> id = json::optionalText(e, "id");
        // Leaves the account being edited out of its own list, along with records that have no id.
        // When employeeId is empty nobody matches it, and everyone with an id is listed.
        if (!id || id == employeeId) continue;
        people.append({*id, json::text(e, "name")});
    }
    QList<PolicyChoices::Entry> branches;
    QJsonArray records;
    for (const QJsonObject &d : std::as_const(departments)) records.append(d);
    const DepartmentTree tree(records);
    // The tree is local to this constructor. The entries keep the id and path as their own
    // strings, so no node pointer is held afterwards.
    for (const DepartmentNode *node : tree.ordered()) branches.append({node->id, node->path()});

    // The callbacks capture this, which holds because the models are children of the editor and
    // are destroyed with it.
    _people = new PolicyChoices(std::move(people), [this](const QString &id, bool on) { toggle(kPeople, id, on); }, this);
    _departments = new PolicyChoices(std::move(branches),
                                     [this](const QString &id, bool on) { toggle(kDepartments, id, on); }, this);
    auto *peopleList = new QListView(_details);
    peopleList->setObjectName(QStringLiteral("policy-people"));
    // The model has to be set before section() is called, since that counts its rows to fix the
    // list's height.
    peopleList->setModel(_people);
    auto *departmentList = new QListView(_details);
    departmentList->setObjectName(QStringLiteral("policy-departments"));
    departmentList->setModel(_departments);
    QToolButton *peopleHeader = section(QStringLiteral("policy-people-section"),
                                        t(arabic, QStringLiteral("Allowed people"), QStringLiteral("الأشخاص المسموح لهم")),
                                        peopleList);
    details->addWidget(peopleHeader);
    details->addWidget(peopleList);
    QToolButton *departmentsHeader = section(QStringLiteral("policy-departments-section"),
                                             t(arabic, QStringLiteral("Allowed departments and branches"),
                                               QStringLiteral("الأقسام المسموحة وفروعها")),
                                             departmentList);
    details->addWidget(departmentsHeader);
    details->addWidget(departmentList);
    // Tab runs down the page: each open list right after its header.
    setTabOrder(_switch, peopleHeader);
    // Each call places its second widget after its first, so the calls must run from top to
    // bottom. A closed list is hidden, and Tab passes over it.
    setTabOrder(peopleHeader, peopleList);
    setTabOrder(peopleList, departmentsHeader);
    setTabOrder(departmentsHeader, departmentList);
    layout->addWidget(_details);
    refresh();
}

ContactPolicyEditor::~ContactPolicyEditor() = default;

// The header becomes a child of _details, so that widget must exist first. The caller adds both
// header and list to the layout.
QToolButton *ContactPolicyEditor::section(const QString &name, const QString &title, QListView *list) {
    auto *header = new QToolButton(_details);
    header->setObjectName(name);
    header->setText(title);
    header->setCheckable(true);
    header->setChecked(false);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setAutoRaise(true);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The closed arrow points in the reading direction, towards the title: left for Arabic, right
    // otherwise.
    const Qt::ArrowType closed = _arabic ? Qt::LeftArrow : Qt::RightArrow;
    header->setArrowType(closed);
    // A view does not take ownership of its delegate, so the list is given as the parent to have
    // it deleted too.
    list->setItemDelegate(new TickDelegate(list));
    list->setUniformItemSizes(true);
    list->setTextElideMode(Qt::ElideRight);
    // Ticks come from the model, not from selection. The keyboard can still move the current row.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Hidden explicitly, so that showing _details does not open the list with it.
    list->setVisible(false);
    // Room for 1 to 6 rows: an empty list gets 1, a list of 4 gets 4 and a list of 20 gets 6.
    const int rows = std::clamp(list->model()->rowCount(), 1, kShownRows);
    // An empty list reports -1 as its row height, and the font's height plus 8 is used then. Six
    // rows of 32 with a frame 1 wide come to 192 + 2 + 2 = 196.
    const int rowHeight = std::max(list->sizeHintForRow(0), list->fontMetrics().height() + 8);
    list->setFixedHeight(rows * rowHeight + 2 * list->frameWidth() + 2);
    // Listening to toggled rather than clicked means that a header checked from code opens its
    // list too.
    connect(header, &QToolButton::toggled, list, [header, list, closed](bool open) {
        header->setArrowType(open ? Qt::DownArrow : closed);
        list->setVisible(open);
    });
    return header;
}

// The callback is not run from here, so the owner can call this from inside it without starting a
// loop.
void ContactPolicyEditor::setPolicy(QJsonObject policy) {
    _policy = std::move(policy);
    refresh();
}

// The change is worked out from the policy last set, and _policy itself stays as it is. The owner
// has to hand the result back before another tick can build on it.
void ContactPolicyEditor::toggle(const QString &key, const QString &id, bool on) {
    const QJsonObject next = toggled(_policy, key, id, on);
    if (_onChanged) _onChanged(next);
}

// The ticks are updated even while the details are hidden, so the lists are already right when
// protection is switched on.
void ContactPolicyEditor::refresh() {
    const bool on = json::isTrue(_policy, "protected");
    _switch->setChecked(on);
    _details->setVisible(on);
    _people->setTicked(texts(_policy, kPeople));
    _departments->setTicked(texts(_policy, kDepartments));
}

} // namespace zentaro
