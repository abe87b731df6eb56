/*
 * Builds and runs the page that writes an announcement, from loading the possible recipients to
 * posting the result. load fills the audience fields; user actions then change the mode, the
 * selection, the query, the attachments and the reply minutes, and refresh copies that state into
 * the widgets. The choice list runs through a model, a filter and a delegate, and its ticks come
 * back by id through toggle. announcementRecipients expands the selection into people for the
 * count, while payload posts the selected ids themselves. _sending locks the form during the post,
 * and QPointer checks after an await detect a destroyed page.
 */
#include "zentaro/features/announcement_compose.h"

#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/departments.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/request_ids.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/page_parts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zentaro {

namespace {

// These texts are more than internal tags: payload posts the current one as "mode", the recipients
// box keeps them as item data, and setMode accepts no others. Changing one changes the request.
const QString kAll = QStringLiteral("all");
const QString kDepartments = QStringLiteral("departments");
const QString kPeople = QStringLiteral("people");

// The cap fitList puts on the height of the choice list, in pixels.
constexpr int kChoiceListHeight = 360;
constexpr int kBoxSide = 18;

} // namespace

// ---- records ----

QString BroadcastAudienceRecord::scope() const { return json::text(map, "scope", QStringLiteral("none")); }

bool BroadcastAudienceRecord::contactProtected() const { return json::isTrue(map, "contact_protected"); }

// A missing limit counts as 0, which makes refresh hide the whole attachment section. A larger
// number from the service is cut to kMostAttachments, so the service can lower the limit but not
// raise it.
int BroadcastAudienceRecord::attachmentLimit() const {
    return std::min(json::whole<int>(map, "attachment_limit", 0), kMostAttachments);
}

// Unlike the attachment count, a missing byte limit means the full kAttachmentMaxBytes. A value
// from the service takes effect when it is smaller than that.
qint64 BroadcastAudienceRecord::bytesLimit() const {
    return std::min(json::whole<qint64>(map, "attachment_bytes_limit", kAttachmentMaxBytes), kAttachmentMaxBytes);
}

QList<QJsonObject> BroadcastAudienceRecord::people() const { return json::objects(map, "people"); }

QSet<QString> BroadcastAudienceRecord::departmentIds() const {
    QSet<QString> ids;
    // Entries that are not strings are passed over: ["a", 7, "b"] gives the set of "a" and "b".
    // Duplicates fall together in the set.
    for (const QJsonValue &id : json::array(map, "department_ids"))
        if (id.isString()) ids.insert(id.toString());
    return ids;
}

QString AudiencePersonRecord::id() const { return json::text(map, "id"); }
QString AudiencePersonRecord::name() const { return json::text(map, "name"); }
QString AudiencePersonRecord::departmentId() const { return json::text(map, "department_id"); }
QString AudiencePersonRecord::departmentPath() const { return json::text(map, "department_path"); }

// Turns the departments into rows for the choice list, in the order of the tree. The tree is built
// from the whole list and the allowed ids are applied afterwards, so a parent_id may name a
// department that is not itself a choice. A department without a parent gets a null parent_id.
QList<QJsonObject> departmentChoices(const QJsonArray &departments, const QSet<QString> &allowed) {
    const DepartmentTree tree(departments);
    QList<QJsonObject> out;
    for (const DepartmentNode *node : tree.ordered()) {
        if (!allowed.contains(node->id)) continue;
        out.append(QJsonObject{{QStringLiteral("id"), node->id},
                               {QStringLiteral("name"), node->path()},
                               {QStringLiteral("parent_id"), node->parent ? QJsonValue(node->parent->id) : QJsonValue()}});
    }
    return out;
}

// Works out who receives the announcement for a mode and a selection. The result keeps the order
// of people and holds an entry once even when several selected departments cover it, because
// people are filtered rather than collected by department. An unknown mode gives an empty list.
QList<QJsonObject> announcementRecipients(const QString &mode, const QSet<QString> &selected,
                                          const QList<QJsonObject> &people, const QList<QJsonObject> &departments) {
    if (mode == kAll) return people;
    QList<QJsonObject> out;
    if (mode == kPeople) {
        for (const QJsonObject &person : people)
            if (selected.contains(AudiencePersonRecord(person).id())) out.append(person);
        return out;
    }
    if (mode != kDepartments) return out;
    // The choices under each reached one, walked from the selection down: the same set as
    // passing over the choice list until nothing is added, in one pass over each choice.
    QHash<QString, QStringList> children;
    // Maps a parent id to the ids directly under it. A choice with a null parent_id adds no entry,
    // so it is reached just by being selected.
    for (const QJsonObject &choice : departments)
        if (const std::optional<QString> parent = json::optionalText(choice, "parent_id"))
            children[*parent].append(json::text(choice, "id"));
    // Example: B lies under A and C under B, and A is selected. The walk takes A and adds B, then
    // takes B and adds C, so people in all three departments receive a copy.
    QSet<QString> reached = selected;
    QStringList pending(selected.cbegin(), selected.cend());
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        // An id enters pending once at most, since it goes into reached at the same moment. That
        // also ends the walk if the parent links form a circle.
        for (const QString &child : children.value(id))
            if (!reached.contains(child)) {
                reached.insert(child);
                pending.append(child);
            }
    }
    for (const QJsonObject &person : people)
        if (reached.contains(AudiencePersonRecord(person).departmentId())) out.append(person);
    return out;
}

// ---- the choice list ----

void AudienceChoicesModel::setRows(const QList<QJsonObject> &rows, bool departments) {
    // The whole list is replaced inside a model reset, so the filter and the view drop their old
    // indexes. _departments changes within the same reset, because the delegate picks the row
    // layout by it.
    beginResetModel();
    _departments = departments;
    _rows.clear();
    _rows.reserve(rows.size());
    for (const QJsonObject &map : rows) {
        // The same reader serves both kinds of row: departmentChoices uses the keys "id" and
        // "name" too. Its rows carry no "department_path", and the delegate draws no second line
        // for them.
        const AudiencePersonRecord r(map);
        Row row{r.id(), r.name(), r.departmentPath(), {}, map};
        // Lower-cased once, so a keystroke only compares.
        row.haystack = (row.name + u' ' + row.detail).toLower();
        _rows.append(std::move(row));
    }
    endResetModel();
}

// Takes over the page's selection and reports just the rows whose tick changed. From {a, b} to {b,
// c}, the rows a and c are announced and b is not. An equal set returns at once, which keeps the
// call from refresh cheap on a keystroke. Ids without a row are kept in the set and announce
// nothing.
void AudienceChoicesModel::setSelected(const QSet<QString> &ids) {
    if (ids == _selected) return;
    const QSet<QString> before = std::exchange(_selected, ids);
    for (int i = 0; i < _rows.size(); ++i) {
        const QString &id = _rows.at(i).id;
        if (before.contains(id) != _selected.contains(id)) Q_EMIT dataChanged(index(i), index(i), {Qt::CheckStateRole});
    }
}

// Locking changes the flags of the rows, which have no role of their own, so dataChanged goes out
// for the full range without a role list. An empty model has no first or last index to report.
void AudienceChoicesModel::setLocked(bool locked) {
    if (locked == _locked) return;
    _locked = locked;
    if (!_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1));
}

// Expects the query already lowered, as setQuery of the filter leaves it. Name and detail form one
// text, so a match may span both: "Sara" in "Sales" is stored as "sara sales" and "ra sa" finds
// it. A row out of range does not match.
bool AudienceChoicesModel::matches(int row, const QString &loweredQuery) const {
    return row >= 0 && row < _rows.size() && _rows.at(row).haystack.contains(loweredQuery);
}

// A valid parent has no rows, which keeps this a flat list.
int AudienceChoicesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

// Serves both the view and the delegate. The tick is looked up in _selected instead of being
// stored in the row, so replacing the rows does not lose it. PersonRole hands out the source
// object, from which the delegate gets an avatar.
QVariant AudienceChoicesModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    const Row &row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::AccessibleTextRole:
        return row.detail.isEmpty() ? row.name : row.name + QStringLiteral(", ") + row.detail;
    case Qt::CheckStateRole:
        return _selected.contains(row.id) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        return row.id;
    case DetailRole:
        return row.detail;
    case PersonRole:
        return row.map;
    case DepartmentRole:
        return _departments;
    default:
        return {};
    }
}

Qt::ItemFlags AudienceChoicesModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= _rows.size()) return Qt::NoItemFlags;
    // Without ItemIsEnabled the delegate paints the row dimmed and without the hover state. The
    // page's toggle also refuses changes while sending.
    if (_locked) return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

// Compares after trimming and lowering, so adding a space behind "ali" or typing "Ali" does not
// filter again. invalidateFilter makes the proxy announce inserted and removed rows, and the page
// fits the list height to those signals.
void AudienceChoicesFilter::setQuery(const QString &query) {
    const QString lowered = query.trimmed().toLower();
    if (lowered == _lowered) return;
    _lowered = lowered;
    invalidateFilter();
}

bool AudienceChoicesFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    // Ahead of the cast, so an empty query shows the rows without asking the model.
    if (_lowered.isEmpty()) return true;
    const auto *choices = qobject_cast<const AudienceChoicesModel *>(sourceModel());
    return choices && choices->matches(sourceRow, _lowered);
}

AudienceChoiceDelegate::AudienceChoiceDelegate(Toggle toggle, QWidget *list)
    : QStyledItemDelegate(list), _toggle(std::move(toggle)), _avatars(std::make_unique<StaffAvatarStamps>(list)) {}

// Defined here, where StaffAvatarStamps is a complete type, as the unique_ptr needs for deleting
// it.
AudienceChoiceDelegate::~AudienceChoiceDelegate() = default;

// The height is the constant that fitList multiplies by the row count, and the view is told that
// its rows are uniform. A row height that depended on the content would break both. The 320 stands
// in for the width while the option has none.
QSize AudienceChoiceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return {option.rect.width() > 0 ? option.rect.width() : 320, kRowHeight};
}

// Draws a row by hand: the style's background first, then the tick box, the avatar or building
// mark, and the texts. Positions are computed left to right and mirrored at the end by place.
// Nothing here changes state; the tick and the enabled flag are read from the index.
void AudienceChoiceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    const ColorScheme &colors = AppTheme::colors(widget);
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const bool department = index.data(AudienceChoicesModel::DepartmentRole).toBool();
    // Multiplies the colour's own opacity, so a colour at 1.0 falls to 0.38 and one at 0.5 to
    // 0.19.
    const auto dim = [enabled](QColor c) {
        if (!enabled) c.setAlphaF(c.alphaF() * 0.38);
        return c;
    };

    // initStyleOption has filled in the text and the check mark. They are removed so that the
    // style draws the panel alone, otherwise both would appear again beneath the ones painted
    // below.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    opt.state &= ~QStyle::State_Selected;
    if (!enabled) opt.state &= ~QStyle::State_MouseOver;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    // Mirrors within the row for right-to-left layouts. In a row from 0 with width 320, the box at
    // x 16 with width 18 moves to x 286, which leaves the same 16 pixels at the other edge.
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(direction, row, logical); };
    const int middle = row.top() + row.height() / 2;

    const QRect box = place(QRect(row.left() + 16, middle - kBoxSide / 2, kBoxSide, kBoxSide));
    painter->setPen(QPen(dim(checked ? colors.primary : colors.onSurfaceVariant), 2));
    painter->setBrush(checked ? dim(colors.primary) : QColor(Qt::transparent));
    painter->drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 3, 3);
    if (checked) paintGlyph(*painter, Glyph::Check, QRectF(box).adjusted(1, 1, -1, -1), dim(colors.onPrimary));

    // From a row at 0, the box covers 16 to 34, the lead starts at 48 and is 44 wide, and the text
    // starts at 104.
    const int leadLeft = row.left() + 16 + kBoxSide + 14;
    constexpr int kLead = 44;
    const QRect lead = place(QRect(leadLeft, middle - kLead / 2, kLead, kLead));
    if (department) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(dim(colors.primaryContainer));
        painter->drawEllipse(QRectF(lead).adjusted(4, 4, -4, -4));
        paintGlyph(*painter, Glyph::Building, QRectF(lead.center().x() - 11, lead.center().y() - 11, 22, 22),
                   dim(colors.onPrimaryContainer));
    } else {
        const QPixmap stamp = _avatars->stamp(index.data(AudienceChoicesModel::PersonRole).toJsonObject());
        // The size in layout units, not in pixels: on a display with a scale of 2, a stamp 88
        // pixels wide counts as 44. Centring with the raw pixel size would shift it.
        const QSize side = stamp.deviceIndependentSize().toSize();
        // A pixmap has no pen colour to pass through dim, so the painter's opacity does the
        // dimming. It goes back to 1 before the texts, whose colours are already dimmed.
        if (!enabled) painter->setOpacity(0.38);
        painter->drawPixmap(lead.center() - QPoint(side.width() / 2, side.height() / 2), stamp);
        painter->setOpacity(1);
    }

    // Name and path as plain text, each on one line.
    const int textLeft = leadLeft + kLead + 12;
    // Leaves 16 pixels at the far edge. A very narrow row would give a negative width, which is
    // raised to 0.
    const int textWidth = std::max(0, row.right() - 16 - textLeft);
    const Qt::Alignment align = QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter);
    const QFont nameFont = AppTheme::font(widget, TextRole::BodyLarge);
    const QFont detailFont = AppTheme::font(widget, TextRole::BodySmall);
    const QFontMetrics nm(nameFont), dm(detailFont);
    const QString detail = index.data(AudienceChoicesModel::DetailRole).toString();
    const bool twoLines = !department;
    // Centres the text block as a whole. With line heights of 20 and 16 the total is 36, so the
    // name starts 18 above the middle and the detail 2 below it. A department has one line and is
    // centred by that alone.
    const int total = nm.height() + (twoLines ? dm.height() : 0);
    int y = middle - total / 2;
    painter->setFont(nameFont);
    painter->setPen(dim(colors.onSurface));
    painter->drawText(place(QRect(textLeft, y, textWidth, nm.height())), int(align) | Qt::TextSingleLine,
                      nm.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
    if (twoLines) {
        y += nm.height();
        painter->setFont(detailFont);
        painter->setPen(dim(colors.onSurfaceVariant));
        painter->drawText(place(QRect(textLeft, y, textWidth, dm.height())), int(align) | Qt::TextSingleLine,
                          dm.elidedText(detail, Qt::ElideRight, textWidth));
    }
    painter->restore();
}

// Leaves it to _ticks to decide whether the event ticks the row. A tick passes the id on, not the
// row number, so the place in the filtered list does not matter. The model is not written here:
// the new state returns through toggle, refresh and setSelected. Every outcome except Passed
// counts as handled, which keeps the view from processing the event further.
bool AudienceChoiceDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) {
    const RowTicks::Outcome outcome = _ticks.take(event, option, index);
    if (outcome == RowTicks::Outcome::Ticked && _toggle) _toggle(index.data(AudienceChoicesModel::IdRole).toString());
    return outcome != RowTicks::Outcome::Passed;
}

// ---- the page ----

QString AnnouncementCompose::tr2(const char *english, const char *arabic) const {
    return t(_arabic, QString::fromUtf8(english), QString::fromUtf8(arabic));
}

// Creates the widgets from top to bottom, then fills them and starts loading. Several of the
// connected handlers call refresh, which uses widgets created further down, so the title and the
// message must not be given text before the last widget exists.
AnnouncementCompose::AnnouncementCompose(Api &api, bool arabic, std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)) {
    setObjectName(QStringLiteral("announcement-compose"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &c = AppTheme::colors(this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _back = pages::addAppBar(this, page, QStringLiteral("compose-back"), QStringLiteral("compose-page-title"),
                             tr2("New announcement", "تعميم جديد"), arabic, 8)
                .back;
    connect(_back, &QPushButton::clicked, this, &AnnouncementCompose::leave);

    auto *area = new QWidget(this);
    _stack = new QStackedLayout(area);
    page->addWidget(area, 1);

    _progress = new QWidget(area);
    auto *progressLayout = new QVBoxLayout(_progress);
    auto *ring = new platform::ProgressRing(36, _progress);
    ring->setObjectName(QStringLiteral("compose-progress"));
    progressLayout->addWidget(ring, 0, Qt::AlignCenter);
    // Must be added before the scroll area: refresh finds the form as widget 1 of the stack.
    _stack->addWidget(_progress);

    auto *scroll = new QScrollArea(area);
    scroll->setObjectName(QStringLiteral("compose-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget(scroll);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    _form = new QWidget(holder);
    _form->setObjectName(QStringLiteral("compose-form"));
    _form->setMaximumWidth(kFormWidth);
    // The form takes the width up to its maximum; past that, the empty stretches on both sides
    // share the rest and keep it centred.
    centre->addStretch(0);
    centre->addWidget(_form, 1);
    centre->addStretch(0);
    scroll->setWidget(holder);
    _stack->addWidget(scroll);

    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(20, 16, 20, 24);
    form->setSpacing(12);

    // 1. The heading by scope.
    _heading = pages::plainLabel(_form, QStringLiteral("compose-heading"));
    _heading->setProperty("role", QByteArray("titleMedium"));
    form->addWidget(_heading);

    // 2. Recipients.
    auto *modeLabel = pages::plainLabel(_form, QStringLiteral("compose-mode-label"));
    modeLabel->setText(tr2("Recipients", "المستلمون"));
    _modeBox = new QComboBox(_form);
    _modeBox->setObjectName(QStringLiteral("compose-mode"));
    _modeBox->setAccessibleName(modeLabel->text());
    modeLabel->setBuddy(_modeBox);
    // Added without text; refresh writes the labels by index, since the first depends on the
    // scope. The order here must match the indexes 0, 1 and 2 used there.
    for (const QString &mode : {kAll, kDepartments, kPeople}) _modeBox->addItem(QString(), mode);
    // activated reports choices by the user, not setCurrentIndex. refresh can therefore set the
    // index without calling setMode, which would clear the selection.
    connect(_modeBox, &QComboBox::activated, this, [this](int index) { setMode(_modeBox->itemData(index).toString()); });
    form->addWidget(modeLabel);
    form->addWidget(_modeBox);

    // 3. Search, the departments note and the choices.
    _choices = new QWidget(_form);
    auto *choices = new QVBoxLayout(_choices);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(8);
    _search = new QLineEdit(_choices);
    _search->setPlaceholderText(tr2("Search", "بحث"));
    _search->setClearButtonEnabled(true);
    _search->addAction(glyphIcon(Glyph::Search, c.onSurfaceVariant), QLineEdit::LeadingPosition);
    // textEdited stays silent on setText, so the setText calls in setQuery and rebuildChoices do
    // not come back here.
    connect(_search, &QLineEdit::textEdited, this, &AnnouncementCompose::setQuery);
    _departmentsNote = pages::plainLabel(_choices, QStringLiteral("compose-departments-note"));
    _departmentsNote->setText(
        tr2("Each selected department includes its subdepartments.", "كل قسم تختاره يشمل أقسامه الفرعية."));
    _departmentsNote->setProperty("tone", QByteArray("muted"));
    _model = new AudienceChoicesModel(this);
    _filter = new AudienceChoicesFilter(this);
    _filter->setSourceModel(_model);
    _list = new QListView(_choices);
    _list->setObjectName(QStringLiteral("compose-choices"));
    _list->setModel(_filter);
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setMouseTracking(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // As tall as the shown rows, up to a limit; past it the list scrolls.
    const auto fitList = [this] {
        // With no match the list keeps the height of one row instead of collapsing. The frame is
        // added on both sides, so a short list fits without a scroll bar.
        const int rows = std::max(1, _filter->rowCount());
        _list->setFixedHeight(std::min(rows * AudienceChoiceDelegate::kRowHeight + 2 * _list->frameWidth(), kChoiceListHeight));
    };
    // Typing in the search inserts and removes rows of the filter, while a change of mode resets
    // it. Both paths need the height fitted again.
    connect(_filter, &QAbstractItemModel::rowsInserted, this, fitList);
    connect(_filter, &QAbstractItemModel::rowsRemoved, this, fitList);
    connect(_filter, &QAbstractItemModel::modelReset, this, fitList);
    connect(_filter, &QAbstractItemModel::layoutChanged, this, fitList);
    _list->setItemDelegate(new AudienceChoiceDelegate([this](const QString &id) { toggle(id); }, _list));
    choices->addWidget(_search);
    choices->addWidget(_departmentsNote);
    choices->addWidget(_list);
    form->addWidget(_choices);

    // 4. The count.
    _count = pages::plainLabel(_form, QStringLiteral("compose-count"));
    _count->setProperty("role", QByteArray("titleSmall"));
    form->addWidget(_count);

    // 5. The title, with its counter.
    auto *titleLabel = pages::plainLabel(_form, QStringLiteral("compose-title-label"));
    titleLabel->setText(tr2("Announcement title", "عنوان التعميم"));
    _title = new QLineEdit(_form);
    _title->setObjectName(QStringLiteral("compose-title"));
    _title->setMaxLength(kTitleLimit);
    _title->setAccessibleName(titleLabel->text());
    titleLabel->setBuddy(_title);
    _titleCounter = pages::plainLabel(_form, QStringLiteral("compose-title-counter"));
    _titleCounter->setWordWrap(false);
    _titleCounter->setProperty("tone", QByteArray("muted"));
    _titleCounter->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    connect(_title, &QLineEdit::textChanged, this, [this] { refresh(); });
    form->addWidget(titleLabel);
    form->addWidget(_title);
    form->addWidget(_titleCounter);

    // 6. The message: 4 to 8 lines.
    auto *messageLabel = pages::plainLabel(_form, QStringLiteral("compose-message-label"));
    messageLabel->setText(tr2("Message", "نص التعميم"));
    _message = new platform::LimitedTextEdit(kMessageLimit, _form);
    _message->setObjectName(QStringLiteral("compose-message"));
    _message->setAccessibleName(messageLabel->text());
    _message->setTabChangesFocus(true);
    messageLabel->setBuddy(_message);
    // The height follows the text first; refresh then brings the rest of the page up to date.
    connect(_message, &QPlainTextEdit::textChanged, this, [this] {
        fitMessage();
        refresh();
    });
    form->addWidget(messageLabel);
    form->addWidget(_message);

    // 7. Attachments.
    _attachSection = new QWidget(_form);
    _attachSection->setObjectName(QStringLiteral("compose-attachments"));
    auto *attach = new QVBoxLayout(_attachSection);
    attach->setContentsMargins(0, 0, 0, 0);
    attach->setSpacing(8);
    _attach = new QPushButton(tr2("Attach file", "إرفاق ملف"), _attachSection);
    _attach->setObjectName(QStringLiteral("compose-attach"));
    AppTheme::setButtonKind(_attach, ButtonKind::Outlined);
    // The task starts at once and goes on after this local handle is destroyed. For that reason
    // the coroutine checks by QPointer whether the page still exists.
    connect(_attach, &QPushButton::clicked, this, [this] { auto picking = pickAttachment(); });
    auto *attachLine = pages::plainLabel(_attachSection, QStringLiteral("compose-attach-line"));
    attachLine->setText(tr2("Up to 5 attachments · 25 MB total", "حتى 5 مرفقات · مجموعها 25 ميغابايت"));
    attachLine->setProperty("tone", QByteArray("muted"));
    _pickProgress = new QProgressBar(_attachSection);
    _pickProgress->setObjectName(QStringLiteral("compose-pick-progress"));
    // A range from 0 to 0 makes the bar show activity without a percentage, as the picking has no
    // measured progress.
    _pickProgress->setRange(0, 0);
    _pickProgress->setTextVisible(false);
    _pickProgress->setFixedHeight(4);
    _attachmentRows = new QVBoxLayout;
    _attachmentRows->setSpacing(8);
    attach->addWidget(_attach, 0, Qt::AlignLeading);
    attach->addWidget(attachLine);
    attach->addWidget(_pickProgress);
    attach->addLayout(_attachmentRows);
    form->addWidget(_attachSection);

    // 8. The note.
    auto *note = pages::plainLabel(_form, QStringLiteral("compose-note"));
    note->setText(tr2("Everyone selected receives a copy, including unavailable colleagues. Busy and break modes stay silent.",
                      "تصل نسخة لكل مستلم، حتى غير المتصل. وضع مشغول والبريك يبقيان بدون تنبيه."));
    note->setProperty("tone", QByteArray("muted"));
    form->addWidget(note);

    // 9. The error line.
    _errorLine = pages::plainLabel(_form, QStringLiteral("compose-error"));
    QPalette errorPalette = _errorLine->palette();
    errorPalette.setColor(QPalette::WindowText, c.error);
    _errorLine->setPalette(errorPalette);
    _errorLine->setProperty("tone", QByteArray("error"));
    form->addWidget(_errorLine);

    // 10. Temporary replies.
    _replies = new QWidget(_form);
    auto *replies = new QVBoxLayout(_replies);
    replies->setContentsMargins(0, 0, 0, 0);
    replies->setSpacing(4);
    auto *repliesLabel = pages::plainLabel(_replies, QStringLiteral("compose-replies-label"));
    repliesLabel->setText(tr2("Temporary replies for unapproved contacts", "الرد المؤقت لغير المسموح لهم دائمًا"));
    _replyBox = new QComboBox(_replies);
    _replyBox->setObjectName(QStringLiteral("compose-replies"));
    _replyBox->setAccessibleName(repliesLabel->text());
    repliesLabel->setBuddy(_replyBox);
    // The item data are minutes. setReplyMinutes accepts just these three values, so a new choice
    // has to be added there as well.
    _replyBox->addItem(tr2("Closed", "مغلق"), 0);
    _replyBox->addItem(tr2("One hour", "ساعة"), 60);
    _replyBox->addItem(tr2("One day", "يوم"), 1440);
    connect(_replyBox, &QComboBox::activated, this, [this](int index) { setReplyMinutes(_replyBox->itemData(index).toInt()); });
    replies->addWidget(repliesLabel);
    replies->addWidget(_replyBox);
    form->addWidget(_replies);

    // 11. Send.
    _send = new QPushButton(_form);
    _send->setObjectName(QStringLiteral("compose-send"));
    AppTheme::setButtonKind(_send, ButtonKind::Filled);
    connect(_send, &QPushButton::clicked, this, [this] { auto sending = send(); });
    form->addWidget(_send);
    form->addStretch(1);

    // The reset of the model in here also gives the list its first height. load comes last because
    // it runs at once up to its first suspension and needs the finished page.
    rebuildChoices();
    fitMessage();
    refresh();
    auto first = load();
}

AnnouncementCompose::~AnnouncementCompose() = default;

// Made on first use and then kept for the life of the page. The reference points into the page, so
// the coroutines copy it before they await.
SessionRequest &AnnouncementCompose::request() {
    if (!_request) _request = _api.sessionRequests();
    return *_request;
}

// Fetches the audience and the departments, and opens the form when both have ended. Both are
// called before the first is awaited. Each has its own try, so a failure of the first still waits
// for the second, and the first failure is the one reported.
QCoro::Task<void> AnnouncementCompose::load() {
    QPointer<AnnouncementCompose> self(this);
    // A copy: the page may go while the requests run.
    const SessionRequest send = request();
    auto audienceAsked = send(QStringLiteral("GET"), QStringLiteral("broadcast-audience"), std::nullopt);
    auto departmentsAsked = send(QStringLiteral("GET"), QStringLiteral("departments"), std::nullopt);
    QJsonValue audience, departments;
    std::exception_ptr failure;
    try {
        audience = co_await std::move(audienceAsked);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        departments = co_await std::move(departmentsAsked);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (!self) co_return;
    // Rethrowing here sends request failures and answers of the wrong shape through the same
    // handler. The checks and departmentChoices come ahead of the assignments, so a malformed
    // answer leaves the audience fields as they were.
    try {
        if (failure) std::rethrow_exception(failure);
        if (!audience.isObject()) throw TypeError(QStringLiteral("The audience is not an object"));
        if (!departments.isArray()) throw TypeError(QStringLiteral("The departments are not a list"));
        const BroadcastAudienceRecord record(audience.toObject());
        QList<QJsonObject> choices = departmentChoices(departments.toArray(), record.departmentIds());
        _scope = record.scope();
        _contactProtected = record.contactProtected();
        _attachmentLimit = record.attachmentLimit();
        _bytesLimit = record.bytesLimit();
        _people = record.people();
        _departments = std::move(choices);
        _loading = false;
        _error.reset();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A 401 signs out and nothing else.
        if (!endsSession(error)) _loading = false;
        // May run _exit and destroy the page, hence the check before going on. After a failure
        // other than a 401 the form still opens, with the error line showing the text.
        fail(error);
        if (!self) co_return;
    }
    rebuildChoices();
    refresh();
}

// Sorts a failure by rethrowing it, since an exception_ptr does not reveal its type otherwise. A
// 401 calls _exit and sets no text; a 500 leaves its handler and gets an error text like the
// remaining exceptions. After a 401 the page may be gone, so callers must check that before using
// a member.
void AnnouncementCompose::fail(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiFailure &failure) {
        if (failure.status == 401) {
            // A copy: signing out may take this page, and the function with it.
            if (const std::function<void()> exit = _exit) exit();
            return;
        }
    } catch (...) {
    }
    _error = ownFailureText(error, QStringLiteral("Request failed"));
    refresh();
}

// Computed afresh from the mode, the selection and the loaded lists, so it cannot go stale.
// refresh calls it on title and message keystrokes too, which is where extra cost would be felt.
QList<QJsonObject> AnnouncementCompose::recipients() const {
    return announcementRecipients(_mode, _selected, _people, _departments);
}

// _selected holds department ids in one mode and person ids in another, so a selection must not
// survive the change. The query is cleared with it, and rebuildChoices then swaps the rows.
void AnnouncementCompose::setMode(const QString &mode) {
    if (_sending || (mode != kAll && mode != kDepartments && mode != kPeople)) return;
    _mode = mode;
    _selected.clear();
    _query.clear();
    rebuildChoices();
    refresh();
}

// Works on the id set alone, so a selected row that the search hides stays selected and counted.
// refresh carries the change to the model and the count.
void AnnouncementCompose::toggle(const QString &id) {
    if (_sending) return;
    if (_selected.contains(id))
        _selected.remove(id);
    else
        _selected.insert(id);
    refresh();
}

void AnnouncementCompose::setQuery(const QString &query) {
    _query = query;
    _filter->setQuery(query);
    // While the user types, the texts are already equal and setText is skipped; it would move the
    // cursor to the end. The field is written just when the query comes from elsewhere.
    if (_search->text() != query) _search->setText(query);
}

void AnnouncementCompose::setReplyMinutes(int minutes) {
    if (_sending || (minutes != 0 && minutes != 60 && minutes != 1440)) return;
    _replyMinutes = minutes;
    refresh();
}

// Lets the user pick one file and adds it if the total size allows. _picking stays set during the
// await, which keeps a second pick and a send from starting. Where the page is gone afterwards, it
// returns without touching a member.
QCoro::Task<void> AnnouncementCompose::pickAttachment() {
    if (_sending || _picking || _attachments.size() >= _attachmentLimit) co_return;
    QPointer<AnnouncementCompose> self(this);
    const bool arabic = _arabic;
    // A copy, so the picker does not depend on the page while it is open.
    AttachmentFiles files = _files;
    _picking = true;
    refresh();
    try {
        std::optional<PickedAttachment> picked = co_await files.pick();
        if (!self) co_return;
        // An empty result adds nothing and leaves an earlier error in place.
        if (picked) {
            qint64 held = 0;
            for (const PickedAttachment &a : std::as_const(_attachments)) held += a.data.size();
            const qint64 size = picked->data.size();
            // The limit applies to the sum, not to the single file. With a limit of 25 MB and 20
            // MB held, a file of 5 MB is accepted and one of 6 MB is not. An empty file is refused
            // as well.
            if (size >= 1 && held + size <= _bytesLimit) {
                _attachments.append(std::move(*picked));
                // Tells send that the files differ from the last attempt. Removing a file and
                // adding the same one again moves it from 4 to 6, so that counts as a change too.
                ++_fileRevision;
                _error.reset();
                rebuildAttachments();
            } else {
                _error = t(arabic, QStringLiteral("Attachments must total at most 25 MB."),
                           QStringLiteral("مجموع أحجام المرفقات يجب ألا يتجاوز 25 ميغابايت."));
            }
        }
    } catch (...) {
        if (!self) co_return;
        _error = t(arabic, QStringLiteral("Could not attach the file. Choose a file up to 25 MB."),
                   QStringLiteral("تعذّر إرفاق الملف. اختر ملفًا لا يتجاوز 25 ميغابايت."));
    }
    _picking = false;
    refresh();
}

// The index is both the place in _attachments and the place of the row in the layout.
// rebuildAttachments keeps the two in step, so it has to follow the removal.
void AnnouncementCompose::removeAttachment(int index) {
    if (_sending || index < 0 || index >= _attachments.size()) return;
    _attachments.removeAt(index);
    ++_fileRevision;
    rebuildAttachments();
    refresh();
}

// Builds the part of the request that the fingerprint in send compares; the request id and the
// attachments are added there. In department mode the targets are the selected departments
// themselves, not their subdepartments. For everyone the targets stay empty.
JsonBody AnnouncementCompose::payload() const {
    QStringList targets;
    if (_mode != kAll) {
        // A QSet has no fixed order. Sorting makes the same selection give the same text, which
        // the comparison in send relies on.
        targets = QStringList(_selected.cbegin(), _selected.cend());
        // QString's order is that of UTF-16 code units, which the service expects; no collation.
        std::sort(targets.begin(), targets.end());
    }
    JsonBody body{{"mode", _mode},
                  {"targets", targets},
                  {"title", _title->text().trimmed()},
                  {"body", _message->toPlainText().trimmed()}};
    // Sent just when the audience is contact protected, the same condition under which refresh
    // shows the reply choices.
    if (_contactProtected) body.insert("reply_minutes", _replyMinutes);
    return body;
}

// Works from its arguments alone. In English, 12 recipients with protected contacts and 60 minutes
// give "This announcement will be sent to 12 people. Replies remain private. Temporary replies: 60
// minutes." One day appears as 1440 minutes.
QString AnnouncementCompose::confirmationText(bool arabic, qsizetype count, bool contactProtected, int replyMinutes) {
    const QString n = QString::number(count);
    if (arabic) {
        QString text = QStringLiteral("سيُرسل التعميم إلى ") + n + QStringLiteral(" موظف. الردود خاصة. ");
        if (contactProtected)
            text += replyMinutes > 0 ? QStringLiteral("الرد المؤقت: ") + QString::number(replyMinutes) + QStringLiteral(" دقيقة.")
                                     : QStringLiteral("الرد المؤقت: مغلق.");
        return text;
    }
    QString text = QStringLiteral("This announcement will be sent to ") + n + QStringLiteral(" people. Replies remain private. ");
    if (contactProtected)
        text += replyMinutes > 0 ? QStringLiteral("Temporary replies: ") + QString::number(replyMinutes) + QStringLiteral(" minutes.")
                                 : QStringLiteral("Temporary replies: closed.");
    return text;
}

// Checks the form, asks for confirmation, posts, and closes the page with the recipient count. The
// page can disappear at both awaits, so self is checked after each before a member is used. A
// failed post keeps the form as filled in for another try.
QCoro::Task<void> AnnouncementCompose::send() {
    if (_sending || _picking) co_return;
    QPointer<AnnouncementCompose> self(this);
    const bool arabic = _arabic;
    const qsizetype count = recipients().size();
    // Tests the trimmed texts, since payload sends them trimmed and blanks alone would arrive
    // empty. The count is of people: a selected department with nobody in it or below it is
    // refused here.
    if (_title->text().trimmed().isEmpty() || _message->toPlainText().trimmed().isEmpty() || count == 0) {
        _error = t(arabic, QStringLiteral("Enter a title, message and recipients."),
                   QStringLiteral("اكتب العنوان والرسالة وحدّد المستلمين."));
        refresh();
        co_return;
    }

    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("compose-confirm");
    options.title = t(arabic, QStringLiteral("Send announcement?"), QStringLiteral("إرسال التعميم؟"));
    options.text = confirmationText(arabic, count, _contactProtected, _replyMinutes);
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QStringLiteral("cancel"), false,
         QStringLiteral("compose-confirm-cancel")},
        {t(arabic, QStringLiteral("Confirm send"), QStringLiteral("تأكيد الإرسال")), QStringLiteral("confirm"), true,
         QStringLiteral("compose-confirm-send")},
    };
    const platform::PageResult answer = co_await platform::ModalDialog::ask(this, std::move(options));
    if (!self) co_return;
    // Closing the dialog without an answer counts as a cancel, and nothing has been changed up to
    // here. _sending is tested again because it may have been set while the dialog was open.
    if (!answer || answer->toString() != u"confirm" || _sending) co_return;

    _sending = true;
    _error.reset();
    refresh();

    JsonBody body = payload();
    JsonBody fingerprint = body;
    // Stands for the attached files, so their bytes need not be compared. It goes into the
    // fingerprint alone, not into the posted body.
    fingerprint.insert("file_revision", _fileRevision);
    const QString print = QString::fromUtf8(fingerprint.toJson());
    // A retry with nothing changed keeps its request_id: after a failed post, sending again
    // repeats the id. Altering the title, the targets or the files gives another fingerprint and a
    // fresh id.
    if (print != _lastPayload) {
        _lastPayload = print;
        _requestId = groupRequestId();
    }
    body.insert("request_id", _requestId);
    // Added after the comparison, which keeps the base64 text out of _lastPayload.
    if (!_attachments.isEmpty()) {
        JsonList files;
        for (const PickedAttachment &a : std::as_const(_attachments))
            files.append(JsonBody{{"name", a.name}, {"data", JsonValue::base64(a.data)}});
        body.insert("attachments", files);
    }
    const SessionRequest post = request();
    std::optional<QVariant> recipientCount;
    try {
        const QJsonValue result = co_await post(QStringLiteral("POST"), QStringLiteral("announcements"), std::move(body));
        if (!self) co_return;
        // The optional records that the post succeeded. An answer without recipient_count still
        // fills it, with an invalid QVariant, and the page closes as usual.
        recipientCount = result.toObject().value(QLatin1StringView("recipient_count")).toVariant();
    } catch (...) {
        if (!self) co_return;
        // A 401 can destroy the page in here, so self is checked once more before the form is
        // unlocked.
        fail(std::current_exception());
        if (!self) co_return;
    }
    _sending = false;
    refresh();
    if (!recipientCount) co_return;
    Q_EMIT sent(*recipientCount);
    // A receiver of sent may have removed the page, so it is looked up in the navigator just if it
    // still exists.
    if (self)
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this, *recipientCount);
}

// Fills the choice list for the current mode. The query and the selection are set before the rows,
// so the new rows are filtered and ticked correctly from their first display. For everyone the
// list is empty and refresh hides it.
void AnnouncementCompose::rebuildChoices() {
    const bool departments = _mode == kDepartments;
    _search->setObjectName(QStringLiteral("search-") + _mode);
    if (_search->text() != _query) _search->setText(_query);
    _filter->setQuery(_query);
    _model->setSelected(_selected);
    _model->setRows(departments ? _departments : _mode == kPeople ? _people : QList<QJsonObject>{}, departments);
    _list->setAccessibleName(departments ? t(_arabic, QStringLiteral("Selected departments"), QStringLiteral("أقسام محددة"))
                                         : t(_arabic, QStringLiteral("Selected people"), QStringLiteral("أشخاص محددون")));
}

// Throws away the rows and makes them again from _attachments, so row i in the layout shows
// attachment i. The remove buttons depend on that match.
void AnnouncementCompose::rebuildAttachments() {
    while (QLayoutItem *item = _attachmentRows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The row remains a child of the section until its deferred deletion, so it is hidden
            // to keep it from showing beside its replacement.
            w->hide();
            // Later: this may run inside one of the row's own clicks.
            w->deleteLater();
        }
        delete item;
    }
    const ColorScheme &c = AppTheme::colors(this);
    QPointer<AnnouncementCompose> self(this);
    for (int i = 0; i < _attachments.size(); ++i) {
        const PickedAttachment &file = _attachments.at(i);
        auto *row = new QWidget(_attachSection);
        row->setObjectName(QStringLiteral("compose-attachment-%1").arg(i));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // The click handler outlives this loop, and file refers into _attachments, which may
        // change by then. It therefore captures copies; a QByteArray shares its data, so the bytes
        // are not duplicated.
        const QString mime = attachmentMime(file.name);
        const QString name = file.name;
        const QByteArray bytes = file.data;
        auto *card = new AttachmentCard(
            name, mime, bytes.size(), c.onSurface,
            [self, name, mime, bytes] {
                if (!self) return;
                platform::Navigator *navigator = platform::Navigator::of(self);
                if (!navigator) return;
                auto shown = navigator->push(new AttachmentPreview(name, mime, bytes, self->_files, self->_arabic));
            },
            row);
        card->setObjectName(QStringLiteral("compose-attachment-card"));
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("compose-attachment-remove"));
        remove->setAutoRaise(true);
        remove->setText(QStringLiteral("✕"));
        remove->setToolTip(t(_arabic, QStringLiteral("Remove attachment"), QStringLiteral("إزالة المرفق")));
        remove->setAccessibleName(remove->toolTip());
        connect(remove, &QToolButton::clicked, this, [this, row] {
            // The row's place now, not when it was made: rows before it may have gone.
            const int at = _attachmentRows->indexOf(row);
            // A row already taken out of the layout has index -1, so a late click on it removes
            // nothing.
            if (at >= 0) removeAttachment(at);
        });
        layout->addWidget(card, 1);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        _attachmentRows->addWidget(row);
    }
}

void AnnouncementCompose::fitMessage() {
    // Two lines give the height of 4, six give 6, and twelve give 8, beyond which the text
    // scrolls.
    const int lines = std::clamp(_message->lineCount(), 4, 8);
    // What lies outside the viewport, such as the frame. With a line spacing of 20, a document
    // margin of 4 and 2 pixels around, six lines come to 120 + 8 + 2 = 130.
    const int around = _message->height() - _message->viewport()->height();
    const int height = int(std::ceil(_message->fontMetrics().lineSpacing() * lines +
                                     2 * _message->document()->documentMargin())) + around;
    // Skips a layout pass when nothing changes. The minimum is compared too, because a widget can
    // happen to have the right height without being fixed to it.
    if (_message->height() != height || _message->minimumHeight() != height) _message->setFixedHeight(height);
}

// The one place that carries the page's state into its widgets, to be called after a change to a
// field it reads. It can run repeatedly: it writes neither the title nor the message, and the
// combo boxes react to user choices alone, so it does not trigger itself.
void AnnouncementCompose::refresh() {
    _stack->setCurrentWidget(_loading ? _progress : static_cast<QWidget *>(_stack->widget(1)));
    const bool department = _scope == u"department";
    _heading->setText(department ? tr2("Your department and all subdepartments", "قسمك وجميع أقسامه الفرعية")
                                 : tr2("Company announcements", "تعاميم الشركة"));
    _modeBox->setItemText(0, department ? tr2("Everyone in my department tree", "الجميع في قسمي وفروعه")
                                        : tr2("Everyone in the company", "جميع موظفي الشركة"));
    _modeBox->setItemText(1, tr2("Selected departments", "أقسام محددة"));
    _modeBox->setItemText(2, tr2("Selected people", "أشخاص محددون"));
    _modeBox->setCurrentIndex(_modeBox->findData(_mode));
    _modeBox->setEnabled(!_sending);

    _choices->setVisible(_mode != kAll);
    _departmentsNote->setVisible(_mode == kDepartments);
    _model->setSelected(_selected);
    _model->setLocked(_sending);

    _count->setText(QString::number(recipients().size()) + t(_arabic, QStringLiteral(" recipients"), QStringLiteral(" مستلم")));
    // Counts UTF-16 units, as setMaxLength does, so the counter reaches the limit exactly when the
    // field stops accepting text. An emoji may count as 2.
    _titleCounter->setText(QString::number(_title->text().size()) + u'/' + QString::number(kTitleLimit));
    _title->setReadOnly(_sending);
    _title->setEnabled(!_sending);
    _message->setEnabled(!_sending);

    _attachSection->setVisible(_attachmentLimit > 0);
    // With a limit of 3 the button is disabled once three files are attached; pickAttachment
    // repeats the test.
    _attach->setEnabled(!_sending && !_picking && _attachments.size() < _attachmentLimit);
    _pickProgress->setVisible(_picking);
    // The remove buttons are replaced by rebuildAttachments, so they are looked up by name instead
    // of being held in a field.
    for (QToolButton *remove : _attachSection->findChildren<QToolButton *>(QStringLiteral("compose-attachment-remove")))
        remove->setEnabled(!_sending);

    pages::showError(_errorLine, _error);

    _replies->setVisible(_contactProtected);
    _replyBox->setCurrentIndex(_replyBox->findData(_replyMinutes));
    _replyBox->setEnabled(!_sending);

    _send->setText(_sending ? tr2("Sending…", "جارٍ الإرسال…") : tr2("Review and send", "مراجعة وإرسال"));
    // "none" is also the scope when the audience names none, so such an answer leaves sending
    // disabled.
    _send->setEnabled(!_sending && !_picking && _scope != u"none");
    _back->setEnabled(canLeave());
}

// The back button and the back key both arrive here. The button is disabled when canLeave refuses,
// but the key is not, so the test is repeated.
void AnnouncementCompose::leave() {
    if (!canLeave()) return;
    Q_EMIT leaveRequested();
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void AnnouncementCompose::keyPressEvent(QKeyEvent *event) {
    // Keys that do not mean going back are passed on to the base class.
    if (!pages::leaveOnBackKey(event, [this] { leave(); })) QWidget::keyPressEvent(event);
}

} // namespace zentaro
