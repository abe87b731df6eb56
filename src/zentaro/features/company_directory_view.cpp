/*
 * Shows the company directory as a widget and paints its rows. Data, query and language changes
 * end in rebuild(), which filters the index into groups again, while moving between levels reuses
 * the groups and makes new rows only. The rows go into the list model, or a lone message goes into
 * a label in place of the list. The delegate paints each row from the model's roles and asks the
 * widget itself for language, picker mode, ticks and avatars. Clicks and Enter come back through
 * activate(), which opens a department or hands a person to the caller.
 */
#include "zentaro/features/company_directory_view.h"

#include "platform/widgets/clamped_label.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/workspace_records.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

constexpr int kPadding = 16;
constexpr int kIndent = 24;
// Side of the square at the leading edge that holds the department icon, the tick box or the
// avatar.
constexpr int kLead = 50;

// Places a box by its distance from the edge where reading starts. In a row 300 wide from x 0,
// distance 16 and width 50 give x 16, or on a right-to-left screen 299 - 16 - 50 + 1 = 234, which
// leaves 16 pixels free on the right. The + 1 is there because QRect::right() is the last pixel
// inside the rectangle.
QRect fromStart(const QRect &row, int distance, int w, int top, int h, bool rtl) {
    return rtl ? QRect(row.right() - distance - w + 1, top, w, h) : QRect(row.left() + distance, top, w, h);
}

QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// A glyph pointing to the reading end (mirrored on right-to-left screens).
void paintChevron(QPainter &p, const QRect &box, const QColor &color, bool rtl) {
    p.save();
    if (rtl) {
        // The scale acts on the coordinates first and the translation second, so x lands on twice
        // the centre plus 1 minus x: a flip in place around the box's middle. The save and restore
        // keep the flip away from the rest of the row.
        p.translate(box.center().x() * 2 + 1, 0);
        p.scale(-1, 1);
    }
    paintGlyph(p, Glyph::Chevron, box, color);
    p.restore();
}

} // namespace

// Paints the rows without any widget per row. The directory is both its parent and its source of
// live state, so a changed tick needs a repaint but no change in the model.
class DirectoryRowDelegate : public QStyledItemDelegate {
public:
    explicit DirectoryRowDelegate(CompanyDirectory *directory) : QStyledItemDelegate(directory), _d(directory) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        // The height must follow the kind alone, since paint() lays everything out around the
        // row's vertical centre.
        return {200, index.data(DirectoryModel::KindRole).toInt() == DirectoryRow::Message ? 52 : 66};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const ColorScheme &colors = AppTheme::colors(_d);
        const bool rtl = _d->layoutDirection() == Qt::RightToLeft;
        const bool arabic = _d->arabic();
        const auto kind = DirectoryRow::Kind(index.data(DirectoryModel::KindRole).toInt());
        const QRect row = option.rect;
        const int start = kPadding + index.data(DirectoryModel::IndentRole).toInt() * kIndent;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Message rows get no hover tint because activating them does nothing.
        if (kind != DirectoryRow::Message && (option.state & QStyle::State_MouseOver)) {
            QColor hover = colors.onSurface;
            hover.setAlphaF(0.04);
            p->fillRect(row, hover);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        if (kind == DirectoryRow::Message) {
            p->setFont(sized(_d->font(), 14));
            p->setPen(colors.onSurfaceVariant);
            // The indent is taken off at the leading side and the plain padding at the other, so a
            // message within a search is centred in what remains.
            const QRect box = fromStart(row, start, row.width() - start - kPadding, row.top(), row.height(), rtl);
            p->drawText(box, int(Qt::AlignCenter), QFontMetrics(p->font()).elidedText(text, Qt::ElideRight, box.width()));
            p->restore();
            return;
        }
        const QJsonObject person = index.data(DirectoryModel::PersonRole).toJsonObject();
        const bool picker = kind == DirectoryRow::Person && _d->picker();
        const QRect lead = fromStart(row, start, kLead, row.center().y() - kLead / 2, kLead, rtl);
        QString detail;
        QString label;
        QColor detailColor = colors.onSurfaceVariant;
        if (kind == DirectoryRow::Department) {
            p->setPen(Qt::NoPen);
            p->setBrush(colors.primaryContainer);
            // Shrinking the 50 pixel square by 5 on each side leaves a circle of 40, and the 22
            // pixel glyph starts 11 before its centre.
            p->drawEllipse(lead.adjusted(5, 5, -5, -5));
            paintGlyph(*p, Glyph::Building, QRectF(lead.center().x() - 11, lead.center().y() - 11, 22, 22), colors.onPrimaryContainer);
            detail = index.data(DirectoryModel::DetailRole).toString();
        } else if (picker) {
            const QRect box(lead.center().x() - 10, lead.center().y() - 10, 20, 20);
            // Looked up at paint time by the person's id; the model carries no ticks.
            const bool on = _d->ticked(json::text(person, "id"));
            p->setPen(QPen(on ? colors.primary : colors.outline, 2));
            p->setBrush(on ? colors.primary : QColor(Qt::transparent));
            p->drawRoundedRect(box, 3, 3);
            if (on) paintGlyph(*p, Glyph::Check, box.adjusted(1, 1, -1, -1), colors.onPrimary);
            detail = json::text(person, "department_path");
        } else {
            const QPixmap stamp = _d->_avatars->stamp(person);
            // Measured in logical pixels, so that the centring holds on dense screens: a stamp of
            // 80 real pixels at ratio 2 counts as 40 and is moved back by 20.
            const QSize side = stamp.deviceIndependentSize().toSize();
            p->drawPixmap(lead.center() - QPoint(side.width() / 2, side.height() / 2), stamp);
            const PresenceStatus status = presenceOf(person.value(QLatin1StringView("status")));
            detail = presenceLabel(status, arabic);
            detailColor = status == PresenceStatus::Offline ? colors.onSurfaceVariant : presenceColor(status);
            label = staffLabelText(person, arabic);
        }
        // The distance puts the chevron at the far end, 16 pixels from the edge in either
        // direction. Picker rows have none, as they are ticked and lead nowhere.
        if (!picker) paintChevron(*p, fromStart(row, row.width() - kPadding - 20, 20, row.center().y() - 10, 20, rtl), colors.onSurfaceVariant, rtl);
        // Name above, the count, presence and title line or department path below; plain text.
        const int textStart = start + kLead + 12;
        // The 28 are the chevron's 20 and a gap of 8. In a row 400 wide without indent the text
        // starts at 16 + 50 + 12 = 78 and gets 400 - 78 - 16 - 28 = 278, ending at 356 before the
        // chevron at 364. A narrow row with a deep indent would go negative, hence the lower limit
        // of 0.
        const int textWidth = std::max(0, row.width() - textStart - kPadding - 28);
        // Each text stays at the leading edge and runs in its own direction.
        const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
        // The direction comes from the text, not the screen. The absolute alignment above is
        // needed with it, because Qt would otherwise swap left and right for a right-to-left text.
        auto own = [](const QString &s) { return s.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight; };
        const QFont title = sized(_d->font(), 15, QFont::Medium);
        const QFont small = sized(_d->font(), 13);
        const int titleHeight = QFontMetrics(title).height();
        const int smallHeight = QFontMetrics(small).height();
        // Both lines are centred as one block, with the height of the small line counted even when
        // it stays empty.
        int y = row.center().y() - (titleHeight + smallHeight) / 2;
        p->setFont(title);
        p->setPen(colors.onSurface);
        const QString name = QFontMetrics(title).elidedText(text.simplified(), Qt::ElideRight, textWidth);
        p->drawText(fromStart(row, textStart, textWidth, y, titleHeight, rtl), int(align) | own(name), name);
        y += titleHeight;
        p->setFont(small);
        QFontMetrics sm(small);
        // Width the detail takes on the second line, with a gap of 8. The label starts after it
        // and is cut to what is left, or dropped when nothing is left.
        int used = 0;
        if (!detail.isEmpty()) {
            const QString shown = sm.elidedText(detail.simplified(), Qt::ElideRight, textWidth);
            p->setPen(detailColor);
            p->drawText(fromStart(row, textStart, textWidth, y, smallHeight, rtl), int(align) | own(shown), shown);
            used = sm.horizontalAdvance(shown) + 8;
        }
        if (!label.isEmpty() && used < textWidth) {
            p->setPen(staffLabelColor(person, _d));
            const QString shown = sm.elidedText(QStringLiteral("· ") + label.simplified(), Qt::ElideRight, textWidth - used);
            p->drawText(fromStart(row, textStart + used, textWidth - used, y, smallHeight, rtl), int(align) | own(label), shown);
        }
        p->restore();
    }

private:
    CompanyDirectory *_d;
};

// ---------------------------------------------------------------------------------------------

CompanyDirectory::CompanyDirectory(CompanyDirectoryOptions options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("company-directory"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("directory-header"));
    auto *row = new QHBoxLayout(_header);
    row->setContentsMargins(8, 6, 8, 6);
    _back = new QToolButton(_header);
    _back->setObjectName(QStringLiteral("directory-back"));
    _back->setAutoRaise(true);
    _back->setFont(AppTheme::font(this, TextRole::TitleLarge));
    connect(_back, &QToolButton::clicked, this, &CompanyDirectory::back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    _title = new platform::ClampedLabel(1, _header);
    _title->setObjectName(QStringLiteral("directory-title"));
    QFont bold = AppTheme::font(this, TextRole::TitleMedium);
    bold.setBold(true);
    _title->setFont(bold);
    _path = new platform::ClampedLabel(2, _header);
    _path->setObjectName(QStringLiteral("directory-path"));
    titles->addWidget(_title);
    titles->addWidget(_path);
    _all = new QToolButton(_header);
    _all->setObjectName(QStringLiteral("directory-all"));
    _all->setAutoRaise(true);
    _all->setIcon(glyphIcon(Glyph::Tree, AppTheme::colors(this).onSurfaceVariant));
    connect(_all, &QToolButton::clicked, this, &CompanyDirectory::showTopLevel);
    row->addWidget(_back);
    row->addLayout(titles, 1);
    row->addWidget(_all);
    layout->addWidget(_header);

    _model = new DirectoryModel(this);
    _list = new QListView(this);
    _list->setModel(_model);
    _list->setItemDelegate(new DirectoryRowDelegate(this));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Ticks come from the options and not from the view's selection, so the view must not keep one
    // of its own.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setMouseTracking(true);
    _list->viewport()->setAutoFillBackground(false);
    connect(_list, &QListView::clicked, this, &CompanyDirectory::activate);
    connect(_list, &QListView::activated, this, [this](const QModelIndex &index) {
        // Enter on the keyboard; a click already came through clicked.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) activate(index);
    });
    layout->addWidget(_list, 1);

    _empty = new QLabel(this);
    _empty->setObjectName(QStringLiteral("directory-empty"));
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setProperty("tone", QStringLiteral("muted"));
    // Has the same stretch as the list; rebuild() shows one of the two at a time, and that one
    // fills the space.
    layout->addWidget(_empty, 1);

    _avatars = std::make_unique<StaffAvatarStamps>(_list);
    // Has to come last: it fills in the texts and runs rebuild(), which uses the header, the list,
    // the model and the empty label.
    setArabic(_options.arabic);
}

// Defined here and not in the header, where StaffAvatarStamps is only declared: the unique_ptr
// needs the full type to delete it.
CompanyDirectory::~CompanyDirectory() = default;

void CompanyDirectory::setData(const QList<QJsonObject> &employees, const QJsonArray &departments) {
    _index = DirectoryIndex(employees, DepartmentTree(departments));
    // Checked against the new tree before the rebuild, so that no rows are made for a department
    // that has gone.
    _open = levelAfterNewData(_index.tree(), _open);
    rebuild(true);
}

void CompanyDirectory::setQuery(const QString &query) {
    if (query == _query) return;
    _query = query;
    rebuild(true);
}

void CompanyDirectory::setSelected(std::optional<QSet<QString>> selected) {
    _options.selected = std::move(selected);
    // A repaint is enough, because the delegate asks for the ticks while painting.
    _list->viewport()->update();
}

void CompanyDirectory::setArabic(bool arabic) {
    _options.arabic = arabic;
    const bool a = arabic;
    _back->setText(a ? QStringLiteral("→") : QStringLiteral("←"));
    _back->setToolTip(t(a, QStringLiteral("Back to departments"), QStringLiteral("رجوع للأقسام")));
    _back->setAccessibleName(_back->toolTip());
    _all->setToolTip(t(a, QStringLiteral("All departments"), QStringLiteral("كل الأقسام")));
    _all->setAccessibleName(_all->toolTip());
    // The groups are made again as well, because the unassigned group carries its name in the
    // screen's language and is searched by it.
    rebuild(true);
}

void CompanyDirectory::open(const QString &id) {
    // The id is not checked here. One that no group has shows the message for a department without
    // employees.
    _open = id;
    rebuild(false);
}

void CompanyDirectory::back() {
    _open = parentLevel(_index.tree(), _open);
    rebuild(false);
}

void CompanyDirectory::showTopLevel() {
    _open.reset();
    rebuild(false);
}

// With data set, the groups are filtered again from the index; without it, the stored ones are
// reused because only the level changed. Callers must have updated the query, the options and the
// open level first.
void CompanyDirectory::rebuild(bool data) {
    if (data) _groups = _index.groups(_query, _options.hideEmpty, _options.arabic);
    const QString q = _query.trimmed().toLower();
    QList<DirectoryRow> rows = directoryRows(_groups, _open, _query, _options.arabic);
    // No rows: the one message stands centred in place of the list.
    const bool onlyMessage = rows.size() == 1 && rows.first().kind == DirectoryRow::Message;
    _empty->setText(onlyMessage ? rows.first().text : QString());
    _empty->setVisible(onlyMessage);
    _list->setVisible(!onlyMessage);
    // The rows are moved away here, so the message text has to be read from them before this.
    _model->setRows(onlyMessage ? QList<DirectoryRow>() : std::move(rows));

    _header->setVisible(_open.has_value());
    if (_open) {
        const DepartmentNode *node = _index.tree().node(*_open);
        // Without a node the title falls back to the name of the unassigned group, which is not in
        // the tree.
        _title->setText(node ? node->name : noDepartmentText(_options.arabic));
        _path->setText(node && node->parent ? node->path() : QString());
        // A root department's path is hidden, so the line appears for nested departments only.
        _path->setVisible(node && node->parent);
    }
    // The list starts from its top whenever the level or the search changes.
    const QString key = QStringLiteral("directory-level-") + (_open ? *_open : QStringLiteral("null")) + u'-' + q;
    if (key != _levelKey) {
        _levelKey = key;
        _list->setObjectName(key);
        _list->scrollToTop();
    }
}

void CompanyDirectory::activate(const QModelIndex &index) {
    if (!index.isValid()) return;
    switch (DirectoryRow::Kind(index.data(DirectoryModel::KindRole).toInt())) {
    case DirectoryRow::Department: open(index.data(DirectoryModel::GroupRole).toString()); break;
    case DirectoryRow::Person:
        // The callback is optional, and calling an empty std::function would throw.
        if (_options.onSelect) _options.onSelect(index.data(DirectoryModel::PersonRole).toJsonObject());
        break;
    case DirectoryRow::Message: break;
    }
}

void CompanyDirectory::keyPressEvent(QKeyEvent *event) {
    // Inside a department the back key goes up a level instead of leaving the page.
    const bool backKey = event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape ||
                         (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
    // At the top level the key is passed on to QWidget, which leaves it unaccepted, so that the
    // page around the directory can act on it.
    if (backKey && _open) {
        back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zentaro
