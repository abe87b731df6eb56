/*
 * Builds a staff administration screen with three sections: employees, departments and phone
 * requests. AdminPanel::load fetches the three lists, rebuildKeys derives search keys and row keys
 * from them, and refreshView turns the current state into widgets and into AdminRow values for
 * AdminRowsModel. AdminRowDelegate paints those rows, works out which part a click hit, and passes
 * row and part to AdminPanel::act, which starts the matching coroutine. Department rows point into
 * a DepartmentTree, so tree, keys and rows have to be replaced together. A coroutine can outlast
 * the panel and checks a QPointer after waiting, before it touches members.
 */
#include "zentaro/features/admin_panel.h"

#include "platform/detached.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/modal_layer.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/admin_glyphs.h"
#include "zentaro/features/admin_mfa.h"
#include "zentaro/features/safety_page.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

namespace zentaro {

// ---- search ----------------------------------------------------------------------------------

QString searchKey(const QString &text) {
    // The pattern covers the Arabic vowel marks and other combining marks, the superscript alef
    // and the stretching tatweel. With them removed, a name typed without marks finds one stored
    // with them. It is static, so it is compiled once.
    static const QRegularExpression marks(QStringLiteral("[\\x{064B}-\\x{065F}\\x{0670}\\x{0640}]"));
    QString key = text.toLower();
    key.remove(marks);
    for (QChar &c : key) {
        const char16_t u = c.unicode();
        // Alef with hamza, madda or wasla becomes bare alef, and alef maksura becomes yeh, so أحمد
        // and احمد give the same key. Query and fields must both pass through here: folding just
        // one side would stop them from meeting.
        if (u == 0x0623 || u == 0x0625 || u == 0x0622 || u == 0x0671) c = QChar(0x0627);
        else if (u == 0x0649) c = QChar(0x064A);
    }
    // Outer blanks go here, because a leading one would give searchTerms an empty first term.
    return key.trimmed();
}

// Turns a query into folded words: "Sara  IT" gives "sara" and "it", and the double blank adds no
// empty word between them.
QStringList searchTerms(const QString &query) {
    // The Unicode option makes \s match blanks outside ASCII too, such as a no-break space pasted
    // with a name.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // The trimmed key of a blank query is empty: one empty term, which every text holds.
    return searchKey(query).split(blanks);
}

// A text matches when it holds all terms as substrings, in whatever order: "fin ahm" matches the
// key "ahmed finance". The terms and the key must both come from searchKey, since the comparison
// itself is exact.
bool matchesTerms(const QStringList &terms, const QString &key) {
    for (const QString &term : terms)
        if (!key.contains(term)) return false;
    return true;
}

// The fields become one text, so "sara it" matches a name in one field and a department in
// another. The blank between fields keeps a single term from matching across the border of two of
// them.
bool matchesSearch(const QString &query, const QStringList &fields) {
    return matchesTerms(searchTerms(query), searchKey(fields.join(u' ')));
}

// A path in the record wins over the tree. The id is looked up only without such a path, and an id
// the tree does not know gives an empty text, not an error.
QString employeeDepartmentText(const QJsonObject &employee, const DepartmentTree &tree) {
    if (const auto path = json::optionalText(employee, "department_path")) return *path;
    if (const auto id = json::optionalText(employee, "department_id"))
        if (const DepartmentNode *node = tree.node(*id)) return node->path();
    return {};
}

// ---- the model -------------------------------------------------------------------------------

bool AdminRow::operator==(const AdminRow &other) const {
    // Shortcut for two rows built from the same load: key and load number alone decide, and the
    // records are not compared. That keeps typing in the search field cheap on long lists. It
    // holds only as long as rebuildKeys advances the number whenever the data changes. Rows with
    // load 0 skip it and are compared by content.
    if (kind == other.kind && key == other.key && load == other.load && load > 0) return true;
    // Nodes are compared by what they show, not by address, because a reload builds a new tree
    // whose nodes lie elsewhere even when nothing changed. Depth and path are included, so moving
    // a department under another parent counts as a change although its id and name stay the same.
    return kind == other.kind && key == other.key && text == other.text && record == other.record &&
           (node == other.node ||
            (node && other.node && node->id == other.node->id && node->name == other.node->name &&
             node->depth() == other.node->depth() && node->path() == other.node->path()));
}

// The list is flat, so a valid parent has no children.
int AdminRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant AdminRowsModel::data(const QModelIndex &index, int role) const {
    // The upper bound is checked here as well, so an index kept from a longer list gives an empty
    // value, not a read past the end.
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    const AdminRow &row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Which field holds the shown text depends on the kind. The delegate takes most of what it
        // paints straight from rows(), so this text serves mainly accessibility and the height of
        // the plain text rows.
        if (row.kind == AdminRow::Employee) return json::text(row.record, "name");
        if (row.kind == AdminRow::PhoneRequest) return json::text(row.record, "employee_name");
        if (row.kind == AdminRow::Department) return row.node ? row.node->name : QString();
        return row.text;
    case KindRole: return int(row.kind);
    case KeyRole: return row.key;
    case RecordRole: return row.record;
    default: return {};
    }
}

Qt::ItemFlags AdminRowsModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= _rows.size()) return Qt::NoItemFlags;
    const AdminRow::Kind kind = _rows.at(index.row()).kind;
    // Intro, empty and no-results rows are plain text and stay disabled, so keyboard navigation
    // does not treat them as entries.
    if (kind == AdminRow::Intro || kind == AdminRow::Empty || kind == AdminRow::NoResults) return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// Chooses between three updates. A different key sequence resets the model, or goes through
// replaceRows by key when keepPlace is set. The same sequence updates rows in place and reports
// just the changed ones, so a periodic reload does not disturb the view.
void AdminRowsModel::setRows(QList<AdminRow> rows, bool keepPlace, const DepartmentTree &tree) {
    // The rows shown until now point into the previous tree: it lives until they are replaced.
    const DepartmentTree previous = std::exchange(_tree, tree);
    // The sizes are compared first, which also keeps the index into _rows within range in the loop
    // below. Order counts: the same keys in another order are a different sequence.
    bool sameKeys = rows.size() == _rows.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i) sameKeys = rows.at(i).key == _rows.at(i).key;
    if (!sameKeys && !keepPlace) {
        // A reset makes the view drop its current index and its layout, which suits a new search
        // or another section, where the old place means nothing.
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
        return;
    }
    if (!sameKeys) {
        replaceRows(_rows, std::move(rows), [](const AdminRow &row) { return row.key; });
        return;
    }
    // An unchanged reload repaints nothing; a changed record repaints its own row.
    for (int i = 0; i < int(rows.size());) {
        // Neighbouring changes are gathered into one signal. If rows 2, 3 and 4 of six differ, i
        // stops at 2, end runs to 5, dataChanged covers 2 to 4, and the scan goes on at 5.
        if (rows.at(i) == _rows.at(i)) {
            ++i;
            continue;
        }
        int end = i;
        while (end < int(rows.size()) && !(rows.at(end) == _rows.at(end))) {
            // The new row is stored before the signal goes out, because views read the model again
            // while handling it.
            _rows[end] = rows.at(end);
            ++end;
        }
        Q_EMIT dataChanged(index(i), index(end - 1));
        i = end;
    }
    // The nodes belong to the newest tree, and the rows to the newest load, even where their
    // content is the same.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Rows found equal above were not copied and still point into the previous tree, which
        // this function lets go on return. Taking over the load number also lets the next
        // comparison use the shortcut in AdminRow::operator==.
        _rows[i].node = rows.at(i).node;
        _rows[i].load = rows.at(i).load;
    }
}

// A linear search for the first row with this key, or -1. Employee and request keys carry an
// occurrence number, so duplicates among them do not hide each other here.
int AdminRowsModel::indexOf(const QString &key) const {
    for (int i = 0; i < int(_rows.size()); ++i)
        if (_rows.at(i).key == key) return i;
    return -1;
}

// ---- the delegate ----------------------------------------------------------------------------

namespace {

constexpr int kPadding = 16;
// Side of the square for the avatar. Texts begin 12 pixels after it, at 16 + 48 + 12 = 76 from the
// row's leading edge.
constexpr int kLead = 48;
constexpr int kButton = 36;
// Holds three text lines, which end at 10 + 22 + 20 + 20 = 72, and the buttons from 74 to 110,
// with 8 pixels left below. A change to the offsets in paintEmployee or partRect has to fit this
// number.
constexpr int kEmployeeHeight = 118;
// Used when a row index is out of range; otherwise departmentHeight decides from the node.
constexpr int kDepartmentHeight = 76;
constexpr int kRequestHeight = 150;

QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// An empty result means the part has no tip. helpEvent relies on that to hide a tip still on show.
QString tipOf(AdminRow::Kind kind, AdminRowDelegate::Part part, bool arabic) {
    if (kind == AdminRow::Department) {
        switch (part) {
        case AdminRowDelegate::Part::AddSubdepartment: return t(arabic, QStringLiteral("Add subdepartment"), QStringLiteral("إضافة قسم فرعي"));
        case AdminRowDelegate::Part::Delete: return t(arabic, QStringLiteral("Delete department"), QStringLiteral("حذف القسم"));
        case AdminRowDelegate::Part::Edit: return t(arabic, QStringLiteral("Edit department"), QStringLiteral("تعديل القسم"));
        default: return {};
        }
    }
    if (kind != AdminRow::Employee) return {};
    switch (part) {
    case AdminRowDelegate::Part::Reset: return t(arabic, QStringLiteral("Reset password"), QStringLiteral("إعادة تعيين كلمة المرور"));
    case AdminRowDelegate::Part::Phone: return t(arabic, QStringLiteral("Employee phone"), QStringLiteral("جوال الموظف"));
    case AdminRowDelegate::Part::Delete: return t(arabic, QStringLiteral("Delete employee"), QStringLiteral("حذف الموظف"));
    case AdminRowDelegate::Part::Edit: return t(arabic, QStringLiteral("Edit employee"), QStringLiteral("تعديل الموظف"));
    default: return {};
    }
}

// A text row's wrapped height at the list's width.
int textHeight(const QString &text, const QFont &font, int width) {
    const QFontMetrics metrics(font);
    // The width loses the same side padding that paint applies, and does not go below 80, so a
    // very narrow list does not wrap after nearly each letter. The great height leaves the text
    // free to grow downwards.
    const QRect box = metrics.boundingRect(QRect(0, 0, std::max(80, width - 2 * kPadding), 10000),
                                           int(Qt::TextWordWrap), text);
    // The 24 are the 12 pixels above and 12 below that paint insets the text by. The two must
    // agree, or the last line is cut off.
    return box.height() + 24;
}

} // namespace

AdminRowDelegate::AdminRowDelegate(AdminPanel *panel) : QStyledItemDelegate(panel), _panel(panel) {}

QSize AdminRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // The viewport's width leaves out the scroll bar. The 480 is a fallback for a size asked for
    // before the panel has its list.
    const int width = _panel->list() ? _panel->list()->viewport()->width() : 480;
    switch (AdminRow::Kind(index.data(AdminRowsModel::KindRole).toInt())) {
    case AdminRow::Employee: return {width, kEmployeeHeight};
    case AdminRow::Department: {
        const int at = index.row();
        // The height of a department depends on its node, which no model role hands out, so the
        // row is read from the panel's model directly.
        const QList<AdminRow> &rows = _panel->rows()->rows();
        return {width, at >= 0 && at < rows.size() ? departmentHeight(rows.at(at).node) : kDepartmentHeight};
    }
    case AdminRow::PhoneRequest: return {width, kRequestHeight};
    // The font has to be the 14 pixel one that paint uses, since the wrapping, and with it the
    // height, depends on it.
    default: return {width, textHeight(index.data().toString(), sized(option.font, 14), width)};
    }
}

// Single source of a row's geometry: painting, hit testing, tips and AdminPanel::partRect all ask
// here, so what is drawn and what reacts stay in step. A part the kind does not have gives an
// empty rectangle, which contains no point.
QRect AdminRowDelegate::partRect(const QRect &row, AdminRow::Kind kind, Part part, Qt::LayoutDirection direction,
                                 const DepartmentNode *node) const {
    if (kind == AdminRow::Department) return departmentPartRect(row, part, direction, node);
    if (kind == AdminRow::PhoneRequest) return requestPartRect(row, part, direction);
    if (kind != AdminRow::Employee) return part == Part::Row ? row : QRect();
    QRect logical;
    // Positions are worked out as if the row ran left to right and are mirrored at the end. The
    // formula is repeated in paintEmployee and must change there too.
    const int textStart = row.left() + kPadding + kLead + 12;
    const int buttonsTop = row.top() + 74;
    switch (part) {
    case Part::Row: return row;
    // The buttons start 8 pixels before the text because a 20 pixel icon centred in a 36 pixel
    // button has (36 - 20) / 2 = 8 pixels around it. So the first icon lines up with the text at
    // 76, while the boxes begin at 68, 108 and 148.
    case Part::Reset: logical = QRect(textStart - 8, buttonsTop, kButton, kButton); break;
    case Part::Phone: logical = QRect(textStart - 8 + kButton + 4, buttonsTop, kButton, kButton); break;
    case Part::Delete: logical = QRect(textStart - 8 + 2 * (kButton + 4), buttonsTop, kButton, kButton); break;
    case Part::Edit:
        // QRect::right() is the last pixel inside, hence the + 1. In a row 400 wide starting at 0
        // the box begins at 399 - 16 - 40 + 1 = 344 and ends at 383, leaving 16 pixels of padding.
        logical = QRect(row.right() - kPadding - 40 + 1, row.top() + (row.height() - 40) / 2, 40, 40);
        break;
    default: return {};
    }
    // Mirrors the box within the row for right-to-left: in a row 400 wide, the box at 68 moves to
    // 400 - 68 - 36 = 296. For left-to-right it stays unchanged.
    return QStyle::visualRect(direction, row, logical);
}

AdminRowDelegate::Part AdminRowDelegate::partAt(const QRect &row, AdminRow::Kind kind, const QPoint &pos,
                                                Qt::LayoutDirection direction, const DepartmentNode *node) const {
    // Buttons are tried before the row as a whole, because they lie inside it and would otherwise
    // never be found.
    for (const Part part : {Part::Reset, Part::Phone, Part::Delete, Part::Edit, Part::AddSubdepartment, Part::Approve, Part::Reject})
        if (partRect(row, kind, part, direction, node).contains(pos)) return part;
    // The gaps between the buttons count as the row itself for employees and departments. A phone
    // request reacts on its buttons alone, and text rows do not react at all.
    return row.contains(pos) && (kind == AdminRow::Employee || kind == AdminRow::Department) ? Part::Row : Part::None;
}

void AdminRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // The row is taken from the panel's list by number, so a number outside it paints nothing.
    const int at = index.row();
    const QList<AdminRow> &rows = _panel->rows()->rows();
    if (at < 0 || at >= rows.size()) return;
    const AdminRow &row = rows.at(at);
    // Font, pen and direction set below are undone by the restore at the end. The return above
    // comes before the save, so the pair stays balanced.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The paragraph direction of the texts: Arabic ends on the left.
    p->setLayoutDirection(option.direction);
    switch (row.kind) {
    case AdminRow::Employee: paintEmployee(p, option, row); break;
    case AdminRow::Department: paintDepartment(p, option, row); break;
    case AdminRow::PhoneRequest: paintPhoneRequest(p, option, row); break;
    default: {
        const ColorScheme &colors = AppTheme::colors(_panel);
        p->setFont(sized(option.font, 14));
        p->setPen(row.kind == AdminRow::Intro ? colors.onSurface : colors.onSurfaceVariant);
        const QRect box = option.rect.adjusted(kPadding, 12, -kPadding, -12);
        // The side is chosen here and fixed with AlignAbsolute. Without that flag the painter,
        // whose direction was set above, would swap left and right a second time.
        const Qt::Alignment align = (option.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
        p->drawText(box, int(align | Qt::AlignTop | Qt::TextWordWrap), row.text);
        break;
    }
    }
    p->restore();
}

void AdminRowDelegate::paintEmployee(QPainter *p, const QStyleOptionViewItem &option, const AdminRow &row) const {
    const ColorScheme &colors = AppTheme::colors(_panel);
    const QRect rect = option.rect;
    const Qt::LayoutDirection dir = option.direction;
    // All boxes below are computed from the left edge and pass through this mirroring before use,
    // so one set of numbers serves both directions.
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(dir, rect, logical); };
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = colors.onSurface;
        hover.setAlphaF(0.04);
        p->fillRect(rect, hover);
    }
    const QJsonObject &employee = row.record;
    const QPixmap stamp = _panel->avatars()->stamp(employee);
    // The size in device-independent pixels: on a high-density screen the pixmap holds more real
    // pixels than it takes up here.
    const QSize side = stamp.deviceIndependentSize().toSize();
    const QRect lead = place(QRect(rect.left() + kPadding, rect.top() + 12, kLead, kLead));
    // QRect::center() rounds down, so the added point corrects the half pixel. A lead box from 16
    // to 63 has its centre at 39; a 48 pixel stamp then starts at 39 - 24 + 1 = 16, exactly at the
    // box's edge.
    p->drawPixmap(lead.center() - QPoint(side.width() / 2, side.height() / 2) + QPoint(1, 1), stamp);

    const int textStart = rect.left() + kPadding + kLead + 12;
    // Keeps 48 pixels free for the 40 pixel edit button and a gap. In a row 400 wide this gives
    // 399 - 16 - 48 - 76 = 259, so texts end before 335 and the button starts at 344. A row too
    // narrow gives 0, not a negative width.
    const int textWidth = std::max(0, rect.right() - kPadding - 48 - textStart);
    // The rectangles are placed already: the alignment is absolute.
    const Qt::Alignment align = (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute;
    const QFont title = sized(option.font, 15, QFont::Medium);
    const QFont small = sized(option.font, 13);
    const QFontMetrics tm(title), sm(small);
    int y = rect.top() + 10;
    p->setFont(title);
    p->setPen(colors.onSurface);
    p->drawText(place(QRect(textStart, y, textWidth, 22)), int(align),
                tm.elidedText(json::text(employee, "name").simplified(), Qt::ElideRight, textWidth));
    y += 22;
    p->setFont(small);
    p->setPen(colors.onSurfaceVariant);
    // simplified() below folds line breaks and repeated blanks, so stored text cannot break out of
    // its single line.
    const QString detail = json::text(employee, "username") + QStringLiteral(" · ") + json::text(employee, "department_path");
    p->drawText(place(QRect(textStart, y, textWidth, 20)), int(align), sm.elidedText(detail.simplified(), Qt::ElideRight, textWidth));
    y += 20;
    const QString label = staffLabelText(employee, _panel->arabic());
    // Without a label the line stays blank and nothing moves up, since the button row sits at a
    // fixed offset from the top.
    if (!label.isEmpty()) {
        p->setPen(staffLabelColor(employee, _panel));
        p->drawText(place(QRect(textStart, y, textWidth, 20)), int(align), sm.elidedText(label.simplified(), Qt::ElideRight, textWidth));
    }
    const struct {
        Part part;
        AdminGlyph glyph;
    } buttons[] = {{Part::Reset, AdminGlyph::Key}, {Part::Phone, AdminGlyph::PhoneLock}, {Part::Delete, AdminGlyph::Bin},
                   {Part::Edit, AdminGlyph::Pencil}};
    for (const auto &b : buttons) {
        // The box comes from the function that hit testing uses, already mirrored, so the icon
        // must not go through place again.
        const QRectF box = partRect(rect, AdminRow::Employee, b.part, dir);
        QRectF icon(0, 0, 20, 20);
        icon.moveCenter(box.center());
        paintAdminGlyph(*p, b.glyph, icon, b.part == Part::Delete ? colors.error : colors.onSurfaceVariant);
    }
    // The divider starts at the text column, not at the row's edge. Placing a whole rectangle and
    // taking its two ends mirrors the line correctly.
    p->setPen(QPen(colors.outlineVariant, 1));
    p->drawLine(place(QRect(textStart, rect.bottom(), rect.right() - textStart, 1)).topLeft(),
                place(QRect(textStart, rect.bottom(), rect.right() - textStart, 1)).topRight());
}

bool AdminRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) {
    const auto kind = AdminRow::Kind(index.data(AdminRowsModel::KindRole).toInt());
    const QList<AdminRow> &rows = _panel->rows()->rows();
    // The node is needed for the hit test because the places of a department's parts depend on it.
    const DepartmentNode *node = index.row() >= 0 && index.row() < rows.size() ? rows.at(index.row()).node : nullptr;
    const Part part = partAt(option.rect, kind, event->pos(), option.direction, node);
    // Other help events, such as a What's This request, get an empty tip and take the path below.
    const QString tip = event->type() == QEvent::ToolTip ? tipOf(kind, part, _panel->arabic()) : QString();
    if (!tip.isEmpty()) {
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }
    // Moving from a button onto a gap ends up here, and the tip of the button must not stay
    // behind. The event counts as handled either way, so the view adds no tip of its own.
    QToolTip::hideText();
    event->ignore();
    return true;
}

bool AdminRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) {
    // Claiming the double click keeps the view from reporting it as an activation, which would
    // open the row in addition to what the clicks did.
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    // Actions run on release. Presses are left to the view, which does its own tracking with them.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const int at = index.row();
    const QList<AdminRow> &rows = _panel->rows()->rows();
    if (at < 0 || at >= rows.size()) return false;
    // Taken as a copy, because act can start work that replaces the model's rows, and a reference
    // into the list would not survive that.
    const AdminRow row = rows.at(at);
    const Part part = partAt(option.rect, row.kind, mouse->position().toPoint(), option.direction, row.node);
    // Returning false tells the view that nothing was hit, as with a click on plain text.
    if (part == Part::None) return false;
    _panel->act(row, part);
    return true;
}

// ---- the panel -------------------------------------------------------------------------------

namespace {

// A row of controls that wraps onto further lines when the width runs out.
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // A layout owns its items, though not the widgets in them, which belong to the parent widget.
    // takeAt gives null once the list is empty, and that ends the loop.
    ~WrapLayout() override {
        while (QLayoutItem *item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem *item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int i) const override { return i >= 0 && i < _items.size() ? _items.at(i) : nullptr; }
    QLayoutItem *takeAt(int i) override { return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same placement as setGeometry without moving anything, so the height announced and
    // the height used cannot differ.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // The widest and the highest single item decide, since in the worst case an item gets a line
    // of its own. The sum of widths would keep the window from shrinking.
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem *item : _items) size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Places items in order with 8 pixels between them and returns the total height. With 300 to
    // fill and widths of 120, 120 and 90, the second starts at 128 and ends at 248; the third
    // would end at 256 + 90 = 346 and so opens a new line.
    int arrange(const QRect &rect, bool apply) const {
        constexpr int gap = 8;
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        int x = 0, y = 0, lineHeight = 0;
        for (QLayoutItem *item : _items) {
            // A hidden widget makes its item empty. Skipping it closes the gap when refreshView
            // hides the add and arrange buttons.
            if (item->isEmpty()) continue;
            const QSize hint = item->sizeHint();
            // The test for x > 0 lets an item wider than the whole row stay on the line it starts.
            // Otherwise a blank line would come before it.
            if (x > 0 && x + hint.width() > rect.width()) {
                x = 0;
                y += lineHeight + gap;
                lineHeight = 0;
            }
            if (apply) {
                // For right-to-left the same x is measured from the right edge, with + 1 because
                // right() is the last pixel inside.
                const int left = rtl ? rect.right() - x - hint.width() + 1 : rect.left() + x;
                item->setGeometry(QRect(QPoint(left, rect.top() + y), hint));
            }
            x += hint.width() + gap;
            lineHeight = std::max(lineHeight, hint.height());
        }
        return y + lineHeight;
    }
    QList<QLayoutItem *> _items;
};

QPushButton *controlButton(QWidget *parent, const QString &key, const QString &text, AdminGlyph glyph, bool filled) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setProperty("variant", QByteArray(filled ? "filled" : "outlined"));
    const ColorScheme &colors = AppTheme::colors(parent);
    button->setIcon(adminGlyphIcon(glyph, filled ? colors.onPrimary : colors.primary, 18));
    return button;
}

// Auto-exclusive buttons with one parent act as a radio group: checking one unchecks the others,
// and a click on the checked one leaves it checked. That is why the chips share a parent. Their
// texts come from refreshView, since they contain counts.
QPushButton *chip(QWidget *parent, const QString &key) {
    auto *button = new QPushButton(parent);
    button->setObjectName(key);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setProperty("variant", QByteArray("outlined"));
    return button;
}

// An answer of another shape becomes an exception here, so load treats it like a failed request
// and keeps it from looking like an empty list.
QList<QJsonObject> listAnswer(const QJsonValue &answer, const char *what) {
    if (!answer.isArray()) throw TypeError(QString::fromLatin1(what) + QStringLiteral(" is not a list"));
    return json::objects(answer.toArray());
}

} // namespace

// The order matters: refreshView touches the chips, search boxes, notice, progress bar and model,
// so all of them have to exist before its first call, and loading starts after that.
AdminPanel::AdminPanel(Api &api, bool arabic, std::function<void()> exit, AdminPanelOptions options, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)), _options(options) {
    setObjectName(QStringLiteral("admin-panel"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 0);
    layout->setSpacing(10);

    auto *controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("admin-controls"));
    auto *wrap = new WrapLayout(controls);
    _employeesChip = chip(controls, QStringLiteral("admin-section-employees"));
    _departmentsChip = chip(controls, QStringLiteral("admin-section-departments"));
    _requestsChip = chip(controls, QStringLiteral("admin-section-requests"));
    _employeesChip->setChecked(true);
    connect(_employeesChip, &QPushButton::clicked, this, [this] { showSection(Section::Employees); });
    connect(_departmentsChip, &QPushButton::clicked, this, [this] { showSection(Section::Departments); });
    connect(_requestsChip, &QPushButton::clicked, this, [this] { showSection(Section::Requests); });
    _add = controlButton(controls, QStringLiteral("admin-add"), t(QStringLiteral("Add"), QStringLiteral("إضافة")), AdminGlyph::Plus, true);
    connect(_add, &QPushButton::clicked, this, [this] {
        // The button is hidden in the requests section, so two cases are enough. Without arguments
        // both calls start a new entry.
        if (_showDepartments) start(addDepartment());
        else start(edit());
    });
    _arrange = controlButton(controls, QStringLiteral("admin-arrange"), t(QStringLiteral("Arrange"), QStringLiteral("ترتيب")),
                             AdminGlyph::UpDown, false);
    connect(_arrange, &QPushButton::clicked, this, [this] { start(arrangeDirectory()); });
    _companyCode = controlButton(controls, QStringLiteral("admin-company-code"),
                                 t(QStringLiteral("Company code"), QStringLiteral("رمز الشركة")), AdminGlyph::Link, false);
    connect(_companyCode, &QPushButton::clicked, this, [this] { start(showCompanyLink()); });
    _security = controlButton(controls, QStringLiteral("admin-security"),
                              t(QStringLiteral("Admin security"), QStringLiteral("أمان الأدمن")), AdminGlyph::Shield, false);
    connect(_security, &QPushButton::clicked, this, [this] { start(openSecurity()); });
    _menu = new QToolButton(controls);
    _menu->setObjectName(QStringLiteral("admin-menu"));
    _menu->setIcon(adminGlyphIcon(AdminGlyph::Flag, AppTheme::colors(this).onSurfaceVariant, 20));
    _menu->setToolTip(t(QStringLiteral("Reports and refresh"), QStringLiteral("البلاغات والتحديث")));
    _menu->setAccessibleName(_menu->toolTip());
    _menu->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the button is made the parent here and the menu goes
    // away with it.
    auto *menu = new QMenu(_menu);
    menu->setObjectName(QStringLiteral("admin-menu-popup"));
    QAction *reports = menu->addAction(t(QStringLiteral("Company reports"), QStringLiteral("بلاغات الشركة")));
    reports->setObjectName(QStringLiteral("admin-menu-reports"));
    reports->setData(QStringLiteral("reports"));
    QAction *refresh = menu->addAction(t(QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    refresh->setObjectName(QStringLiteral("admin-menu-refresh"));
    refresh->setData(QStringLiteral("refresh"));
    connect(reports, &QAction::triggered, this, [this] { start(openReports()); });
    connect(refresh, &QAction::triggered, this, [this] { start(load()); });
    _menu->setMenu(menu);
    // The order of this list is the order on screen, from the leading side, and the order in which
    // the controls wrap.
    for (QWidget *w : std::initializer_list<QWidget *>{_employeesChip, _departmentsChip, _requestsChip, _add, _arrange,
                                                        _companyCode, _security, _menu})
        wrap->addWidget(w);
    layout->addWidget(controls);

    _employeeBox = makeSearchBox(_employeeSearch, _employeeClear, _employeeCount, QStringLiteral("admin-employee-search"));
    _departmentBox = makeSearchBox(_departmentSearch, _departmentClear, _departmentCount, QStringLiteral("admin-department-search"));
    layout->addWidget(_employeeBox);
    layout->addWidget(_departmentBox);

    _noticeLine = new QLabel(this);
    _noticeLine->setObjectName(QStringLiteral("admin-notice"));
    _noticeLine->setTextFormat(Qt::PlainText);
    _noticeLine->setWordWrap(true);
    _noticeLine->setProperty("tone", QByteArray("error"));
    layout->addWidget(_noticeLine);

    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("admin-progress"));
    // An empty range makes the bar a busy indicator, as the duration of a load is not known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(4);
    layout->addWidget(_progress);

    _model = new AdminRowsModel(this);
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("admin-list"));
    _list->setModel(_model);
    _delegate = new AdminRowDelegate(this);
    _list->setItemDelegate(_delegate);
    _list->setFrameShape(QFrame::NoFrame);
    // Rows react through the delegate and the activation handler below, so a selection would have
    // no meaning.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setMouseTracking(true);
    // Rows are laid out in batches of 100 between events, so a long directory does not block the
    // window while it appears.
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(100);
    _list->viewport()->setAutoFillBackground(false);
    connect(_list, &QListView::activated, this, [this](const QModelIndex &index) {
        // Enter on the keyboard; a click already came through the delegate.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton) return;
        // Enter does the same as a click on the body of the row: it opens an employee or a
        // department. For a phone request act does nothing with this part, so approving or
        // rejecting needs the button itself.
        if (index.row() >= 0 && index.row() < _model->rows().size()) act(_model->rows().at(index.row()), AdminRowDelegate::Part::Row);
    });
    layout->addWidget(_list, 1);
    // Created after the list it is given, and used by paintEmployee, which cannot run before the
    // panel is shown.
    _avatars = std::make_unique<StaffAvatarStamps>(_list);

    // Gives the controls their texts and visibility before an answer has arrived.
    refreshView();
    // initState: the first load, then the refresh timer.
    start(load());
    _refreshTimer.setInterval(_options.refreshInterval);
    connect(&_refreshTimer, &QTimer::timeout, this, &AdminPanel::tick);
    _refreshTimer.start();
}

// Stops further ticks. Requests already under way go on, and load and remove find out through
// their QPointer that the panel is gone.
AdminPanel::~AdminPanel() { _refreshTimer.stop(); }

// Created on first use and then shared. Callers take a copy into their coroutine before waiting,
// because the member goes away with the panel while a request may still be running.
SessionRequest &AdminPanel::request() {
    if (!_request) _request = _api.sessionRequests();
    return *_request;
}

// Lets a coroutine run without anyone waiting for it. No result and no exception gets back to the
// caller, so tasks started here have to deal with their own failures, as load and remove do.
void AdminPanel::start(QCoro::Task<void> task) { auto run = platform::detached(std::move(task)); }

// Builds one search box and hands its three widgets back through the references, so the same code
// fills the employee and the department members. The key selects the texts and is the stem of the
// object names.
QWidget *AdminPanel::makeSearchBox(QLineEdit *&field, QToolButton *&clear, QLabel *&count, const QString &key) {
    const bool departments = key == u"admin-department-search";
    auto *box = new QWidget(this);
    box->setObjectName(key + QStringLiteral("-box"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString labelText = departments ? t(QStringLiteral("Search departments"), QStringLiteral("بحث الأقسام"))
                                          : t(QStringLiteral("Search employees"), QStringLiteral("بحث الموظفين"));
    auto *label = new QLabel(labelText, box);
    label->setObjectName(key + QStringLiteral("-label"));
    label->setTextFormat(Qt::PlainText);
    label->setProperty("tone", QByteArray("muted"));
    column->addWidget(label);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    field = new QLineEdit(box);
    field->setObjectName(key);
    field->setAccessibleName(labelText);
    field->setPlaceholderText(departments ? t(QStringLiteral("Department or parent name"), QStringLiteral("اسم القسم أو القسم الرئيسي"))
                                          : t(QStringLiteral("Name, username or department"),
                                              QStringLiteral("الاسم أو اسم المستخدم أو القسم")));
    field->addAction(glyphIcon(Glyph::Search, AppTheme::colors(this).onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    clear = new QToolButton(box);
    clear->setObjectName(key + QStringLiteral("-clear"));
    clear->setAutoRaise(true);
    clear->setIcon(adminGlyphIcon(AdminGlyph::Clear, AppTheme::colors(this).onSurfaceVariant, 18));
    clear->setToolTip(t(QStringLiteral("Clear search"), QStringLiteral("مسح البحث")));
    clear->setAccessibleName(clear->toolTip());
    // A plain copy of the pointer for the handlers to capture by value, so they do not depend on
    // this function's reference parameter.
    QLineEdit *edit = field;
    // Clearing the field fires textChanged, which refreshes the list, so no refresh is needed
    // here.
    connect(clear, &QToolButton::clicked, this, [edit] { edit->clear(); });
    // Passes false because a new search shows a different set of rows, and holding on to the old
    // scroll place would be of no use.
    connect(field, &QLineEdit::textChanged, this, [this] { refreshView(false); });
    // The search action key: the field keeps its text and gives up nothing else.
    connect(field, &QLineEdit::returnPressed, this, [edit] { edit->selectAll(); });
    row->addWidget(field, 1);
    row->addWidget(clear);
    column->addLayout(row);
    count = new QLabel(box);
    count->setObjectName(key + QStringLiteral("-count"));
    count->setTextFormat(Qt::PlainText);
    count->setProperty("tone", QByteArray("muted"));
    QFont small = count->font();
    small.setPixelSize(12);
    count->setFont(small);
    column->addWidget(count);
    return box;
}

void AdminPanel::updateSearchBox(QLineEdit *field, QToolButton *clear, QLabel *count, int shown, int total) {
    // The clear button looks at the raw text while the count looks at the trimmed one. A field
    // with two blanks can therefore be cleared but shows no count, since such a query filters
    // nothing out.
    clear->setVisible(!field->text().isEmpty());
    const bool counted = !_loading && !field->text().trimmed().isEmpty();
    count->setVisible(counted);
    if (counted)
        count->setText(_arabic ? QString::number(shown) + QStringLiteral(" من ") + QString::number(total) + QStringLiteral(" نتيجة")
                               : QString::number(shown) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" results"));
}

QString AdminPanel::noSearchResults() const {
    return t(QStringLiteral("No matching results. Try another name."), QStringLiteral("لا توجد نتائج مطابقة. جرّب اسمًا آخر."));
}

// The section is kept in two flags, and requests win if both are set. showSection derives both
// from one value, so after it at most one is true.
AdminPanel::Section AdminPanel::section() const {
    if (_showRequests) return Section::Requests;
    if (_showDepartments) return Section::Departments;
    return Section::Employees;
}

void AdminPanel::showSection(Section section) {
    _showRequests = section == Section::Requests;
    _showDepartments = section == Section::Departments;
    refreshView(false);
    // Needed besides the refresh, because two sections with the same keys, such as two empty ones,
    // cause no model reset.
    _list->scrollToTop();
}

// Derives all lookups from _employees and the new tree, so _employees must be assigned before the
// call. The key lists run parallel to _employees and are found by position: changing the order of
// employees without calling this would search one person under another's name.
void AdminPanel::rebuildKeys(DepartmentTree tree) {
    _tree = std::move(tree);
    _employeeKeys.clear();
    _employeeKeys.reserve(_employees.size());
    for (const QJsonObject &e : std::as_const(_employees))
        _employeeKeys.append(searchKey(json::text(e, "name") + u' ' + json::text(e, "username") + u' ' +
                                       employeeDepartmentText(e, _tree)));
    // Keyed by node address, so the entries are valid for this tree alone and are dropped together
    // with the old one.
    _departmentKeys.clear();
    for (const DepartmentNode *node : _tree.nodes()) _departmentKeys.insert(node, searchKey(node->path()));
    // Collects, by department id, the names of employees whose scope is "department". Several
    // names can gather under one id, in the order of the employee list; those without a department
    // id are left out.
    _heads.clear();
    for (const QJsonObject &e : std::as_const(_employees))
        if (json::optionalText(e, "broadcast_scope").value_or(QString()) == u"department")
            if (const std::optional<QString> id = json::optionalText(e, "department_id"))
                _heads[*id].append(json::text(e, "name"));
    _employeeRowKeys.clear();
    _employeeRowKeys.reserve(_employees.size());
    // The id and its occurrence: a repeated record gets a row of its own, and a record that comes
    // or goes moves no other row's key.
    QHash<QString, int> seen;
    for (const QJsonObject &e : std::as_const(_employees)) {
        const QString id = json::text(e, "id");
        // The number after the id counts its earlier occurrences: the first record with id 7 gets
        // employee/7/0 and a second one employee/7/1.
        _employeeRowKeys.append(QStringLiteral("employee/") + id + u'/' + QString::number(seen[id]++));
    }
    // Marks the rows built from now on as a new load, so AdminRow::operator== compares them with
    // the old ones by content.
    ++_loads;
}

// Builds the rows of the current section from memory, without a request, so it can run on each
// keystroke. Text rows and requests get no load number, which makes the model compare their
// content.
QList<AdminRow> AdminPanel::sectionRows() {
    QList<AdminRow> rows;
    switch (section()) {
    case Section::Requests: {
        rows.append({AdminRow::Intro, QStringLiteral("intro"),
                     t(QStringLiteral("Approve the employee’s phone request here. Approval signs out earlier sessions."),
                       QStringLiteral("اعتمد طلب جوال الموظف من هنا. الاعتماد يسجّل خروج الجلسات السابقة.")),
                     {}, nullptr});
        if (_requests.isEmpty())
            rows.append({AdminRow::Empty, QStringLiteral("empty"),
                         t(QStringLiteral("No requests awaiting approval."), QStringLiteral("لا توجد طلبات بانتظار الموافقة.")), {}, nullptr});
        QHash<QString, int> seen;
        for (const QJsonObject &r : std::as_const(_requests)) {
            // Joins user id and request id, and the occurrence number added below keeps even fully
            // repeated records apart.
            const QString id = json::text(r, "user_id") + u'/' + json::text(r, "id");
            rows.append({AdminRow::PhoneRequest, QStringLiteral("request/") + id + u'/' + QString::number(seen[id]++), {}, r, nullptr});
        }
        break;
    }
    case Section::Departments: {
        // The query is split once here and not for each row; the keys of the rows were prepared by
        // rebuildKeys.
        const QStringList terms = searchTerms(_departmentSearch->text());
        QList<AdminRow> matched;
        for (const DepartmentNode *node : _tree.ordered())
            if (matchesTerms(terms, _departmentKeys.value(node)))
                matched.append({AdminRow::Department, QStringLiteral("department/") + node->id, {}, {}, node, _loads});
        // Shown only for a real query after loading. A directory that is simply empty, or still on
        // its way, must not claim that a search failed.
        if (!_loading && matched.isEmpty() && !_departmentSearch->text().trimmed().isEmpty())
            rows.append({AdminRow::NoResults, QStringLiteral("no-results"), noSearchResults(), {}, nullptr});
        rows.append(matched);
        break;
    }
    case Section::Employees: {
        const QStringList terms = searchTerms(_employeeSearch->text());
        QList<AdminRow> matched;
        // The index i reaches the record, its search key and its row key alike. value() gives an
        // empty string where a list is too short.
        for (qsizetype i = 0; i < _employees.size(); ++i)
            if (matchesTerms(terms, _employeeKeys.value(i))) {
                const QJsonObject &e = _employees.at(i);
                matched.append({AdminRow::Employee, _employeeRowKeys.value(i), {}, e, nullptr, _loads});
            }
        if (!_loading && matched.isEmpty() && !_employeeSearch->text().trimmed().isEmpty())
            rows.append({AdminRow::NoResults, QStringLiteral("no-results"), noSearchResults(), {}, nullptr});
        rows.append(matched);
        break;
    }
    }
    return rows;
}

// Carries the whole state over to the widgets and may be called after any change. It sends nothing
// itself. keepPlace is passed on to the model and matters when the set of rows has changed.
void AdminPanel::refreshView(bool keepPlace) {
    const Section shown = section();
    // No number while loading, since a count of 0 would look like an answer.
    _employeesChip->setText(_loading ? t(QStringLiteral("Employees"), QStringLiteral("الموظفون"))
                                     : t(QStringLiteral("Employees"), QStringLiteral("الموظفون")) + QStringLiteral(" (") +
                                           QString::number(_employees.size()) + u')');
    _departmentsChip->setText(t(QStringLiteral("Departments"), QStringLiteral("الأقسام")));
    _requestsChip->setText(_requests.isEmpty() ? t(QStringLiteral("Device requests"), QStringLiteral("طلبات الأجهزة"))
                                               : t(QStringLiteral("Device requests"), QStringLiteral("طلبات الأجهزة")) +
                                                     QStringLiteral(" (") + QString::number(_requests.size()) + u')');
    // Checking the shown chip unchecks the other two by itself, and an exclusive button ignores
    // being unchecked directly, so the order of these three calls does not matter. No clicked
    // signal is sent, so showSection is not called again.
    _employeesChip->setChecked(shown == Section::Employees);
    _departmentsChip->setChecked(shown == Section::Departments);
    _requestsChip->setChecked(shown == Section::Requests);
    _add->setVisible(shown != Section::Requests);
    _arrange->setVisible(shown != Section::Requests);
    _arrange->setEnabled(!_loading);

    const QList<AdminRow> rows = sectionRows();
    // Counts real entries, so the no-results row does not turn "0 of 40" into "1 of 40".
    int matches = 0;
    for (const AdminRow &row : rows)
        if (row.kind == AdminRow::Employee || row.kind == AdminRow::Department) ++matches;
    _employeeBox->setVisible(shown == Section::Employees);
    _departmentBox->setVisible(shown == Section::Departments);
    if (shown == Section::Employees)
        updateSearchBox(_employeeSearch, _employeeClear, _employeeCount, matches, int(_employees.size()));
    if (shown == Section::Departments)
        updateSearchBox(_departmentSearch, _departmentClear, _departmentCount, matches, int(_departments.size()));

    _noticeLine->setText(_notice.value_or(QString()));
    _noticeLine->setVisible(_notice.has_value());
    _progress->setVisible(_loading);
    // The tree goes along because the rows point to its nodes, and the model has to hold it for as
    // long as it holds the rows.
    _model->setRows(rows, keepPlace, _tree);
}

// ---- loading and failures --------------------------------------------------------------------

QCoro::Task<void> AdminPanel::load() {
    // One load at a time: a timer tick or a manual refresh during a running load ends here. The
    // flag is cleared at the bottom, after success and failure alike.
    if (_loadRunning) co_return;
    QPointer<AdminPanel> self(this);
    _loadRunning = true;
    SessionRequest call = request();
    std::exception_ptr failure;
    QJsonValue answers[3];
    {
        // All three calls are made before the first wait, so none of them is held back until
        // another's answer is in.
        auto employees = call(QStringLiteral("GET"), QStringLiteral("employees"), std::nullopt);
        auto departments = call(QStringLiteral("GET"), QStringLiteral("departments"), std::nullopt);
        auto requests = call(QStringLiteral("GET"), QStringLiteral("device-requests"), std::nullopt);
        QCoro::Task<QJsonValue> *tasks[3] = {&employees, &departments, &requests};
        // All three are awaited; the first failure is the one handled.
        for (int i = 0; i < 3; ++i) {
            // Each wait has its own try, so one failure does not leave the other tasks unawaited.
            // No member is touched in this loop: answers, failure and tasks live in the coroutine
            // and survive the panel.
            try {
                answers[i] = co_await std::move(*tasks[i]);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    }
    // The panel may have been closed during the waits, so this check comes before the first use of
    // a member.
    if (!self) co_return;
    if (!failure) {
        // The answers are checked and the tree is built in local variables first. If departments
        // is not a list, the exception leaves the previous employees, departments and requests in
        // place, and the old rows stay on screen beneath the notice.
        try {
            QList<QJsonObject> employees = listAnswer(answers[0], "employees");
            QList<QJsonObject> departments = listAnswer(answers[1], "departments");
            QList<QJsonObject> requests = listAnswer(answers[2], "device-requests");
            QJsonArray records;
            for (const QJsonObject &d : std::as_const(departments)) records.append(d);
            DepartmentTree tree(records);   // a department without a text id or name fails here
            _employees = std::move(employees);
            _departments = std::move(departments);
            _requests = std::move(requests);
            _loading = false;
            _notice.reset();
            // Keys before view: refreshView reads the key lists and the tree, and both must match
            // the records assigned just above.
            rebuildKeys(std::move(tree));
            refreshView();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) fail(failure);
    // Checked again because fail can call _exit, which may close the panel.
    if (self) self->_loadRunning = false;
}

// Splits failures in two. One that ends the session goes to _exit, and no member is used
// afterwards because the panel may no longer exist. Other failures become the notice line, and the
// loaded rows stay.
void AdminPanel::fail(std::exception_ptr error) {
    if (endsSession(error)) {
        if (_exit) _exit();
        return;
    }
    // Also needed when the first load fails, or the progress bar would run on and the arrange
    // button stay disabled.
    _loading = false;
    _notice = ownFailureText(error, QStringLiteral("Request failed"));
    refreshView();
}

// Decides whether a timer tick may reload. It says no while an action is busy, a dialog or layer
// is open, or another page covers the panel, so data does not change beneath something the user is
// working on.
bool AdminPanel::mayRefresh() const {
    if (_busy) return false;
    QWidget *window = const_cast<AdminPanel *>(this)->window();
    // A dialog of the panel or of a page above it.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window) return false;
    for (QObject *child : window->children())
        if (auto *layer = qobject_cast<platform::ModalLayer *>(child); layer && layer->isVisible()) return false;
    // Finds dialogs that are visible but not the active modal widget. The parent is compared so
    // that a dialog of another window does not hold up this one.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<platform::ModalDialog *>(top) && top->isVisible() && top->parentWidget() == window) return false;
    // The panel's route must be the top-most one; a panel in no route loads.
    platform::Navigator *navigator = platform::Navigator::of(const_cast<AdminPanel *>(this));
    if (!navigator) return true;
    QWidget *current = navigator->current();
    // The panel may be the route itself or sit inside it. A page pushed on top, such as the ones
    // opened below, is neither, so ticks pause until it is closed.
    return current && (current == this || current->isAncestorOf(this));
}

// A tick that may not reload is dropped, not saved up; the next interval asks again.
void AdminPanel::tick() {
    if (mayRefresh()) start(load());
}

// While the flag is set, ticks do not reload and act ignores the approve and reject buttons.
void AdminPanel::setBusy(bool busy) {
    _busy = busy;
    refreshView();
    // The request rows' buttons follow the flag: their records did not change.
    _list->viewport()->update();
}

// ---- rows and controls -----------------------------------------------------------------------

QRect AdminPanel::partRect(const QString &key, AdminRowDelegate::Part part) const {
    // Gives the place of a part in the coordinates of the list's viewport. The result is empty
    // when no row has the key or the view has no rectangle for it.
    const int at = _model->indexOf(key);
    if (at < 0) return {};
    const QRect row = _list->visualRect(_model->index(at));
    if (row.isEmpty()) return {};
    return _delegate->partRect(row, _model->rows().at(at).kind, part, _list->layoutDirection(), _model->rows().at(at).node);
}

// Maps a row and a part to one task. Clicks and the Enter key both arrive here, so a rule added
// here holds for both. Combinations without a case do nothing.
void AdminPanel::act(const AdminRow &row, AdminRowDelegate::Part part) {
    using Part = AdminRowDelegate::Part;
    if (row.kind == AdminRow::Employee) {
        switch (part) {
        case Part::Row:
        case Part::Edit: start(edit(row.record)); break;
        case Part::Reset: start(resetPassword(row.record)); break;
        case Part::Phone: start(openDevices(row.record)); break;
        // The id goes through pathSegment because it becomes part of the request path. The same
        // remove serves departments, with another prefix.
        case Part::Delete: start(remove(QStringLiteral("employees/") + pathSegment(json::text(row.record, "id")))); break;
        case Part::None: break;
        }
    } else if (row.kind == AdminRow::Department && row.node) {
        switch (part) {
        case Part::Row:
        case Part::Edit: start(addDepartment(row.node)); break;
        // No node means a new department, and the second argument names the one it is placed
        // under. Edit passes the node itself.
        case Part::AddSubdepartment: start(addDepartment(nullptr, row.node->id)); break;
        case Part::Delete: start(remove(QStringLiteral("departments/") + pathSegment(row.node->id))); break;
        default: break;
        }
    } else if (row.kind == AdminRow::PhoneRequest && !_busy) {
        // Reached only while the panel is not busy, so a second click during a running action has
        // no effect.
        if (part == Part::Approve) start(respondToPhone(row.record, true));
        else if (part == Part::Reject) start(respondToPhone(row.record, false));
    }
}

// Asks first, then deletes, then reloads. The path is taken by value because the coroutine goes on
// after its caller has returned and the caller's string is gone.
QCoro::Task<void> AdminPanel::remove(QString path) {
    QPointer<AdminPanel> self(this);
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("admin-delete-dialog");
    options.title = t(QStringLiteral("Confirm deletion"), QStringLiteral("تأكيد الحذف"));
    // The section on screen picks the warning: department rows appear in the departments section
    // alone, so this flag agrees with the path.
    options.text = _showDepartments
                       ? t(QStringLiteral("Move employees and remove subdepartments before deleting this department."),
                           QStringLiteral("يجب نقل الموظفين وحذف الأقسام الفرعية أولًا. حذف القسم لا يحذف الموظفين."))
                       : t(QStringLiteral("All employee sessions will be revoked. Other participants keep their messages."),
                           QStringLiteral("تُلغى جلسات الموظف وتبقى رسائله لدى المشاركين الآخرين."));
    options.buttons = {
        {t(QStringLiteral("Cancel"), QStringLiteral("إلغاء")), false, false, QStringLiteral("admin-delete-cancel"), {}},
        {t(QStringLiteral("Delete"), QStringLiteral("حذف")), true, true, QStringLiteral("admin-delete-confirm"), {}},
    };
    QCoro::Task<platform::PageResult> asking = platform::ModalDialog::ask(this, std::move(options));
    const platform::PageResult answer = co_await std::move(asking);
    // Closing the dialog without an answer counts like Cancel. The panel is checked first, since
    // it may have been closed together with the dialog.
    if (!self || !answer || !answer->toBool()) co_return;
    SessionRequest call = request();
    try {
        co_await call(QStringLiteral("DELETE"), path, std::nullopt);
        if (!self) co_return;
        // The list is not edited by hand: the row disappears when the reload brings a list without
        // it. Failures of the reload are handled inside load, so the catch below is mainly for the
        // DELETE.
        co_await load();
    } catch (...) {
        if (self) fail(std::current_exception());
    }
}

// Without a navigator there is nowhere to push a page, and the click does nothing. After the wait
// no member is used, so no QPointer is needed. The page gets its own copy of _exit.
QCoro::Task<void> AdminPanel::openSecurity() {
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    auto *page = new AdminMfa(_api, _arabic, _exit);
    co_await navigator->push(page);
}

// Works like openSecurity, with the reports page and without handing on _exit.
QCoro::Task<void> AdminPanel::openReports() {
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    auto *page = new SafetyPage(_api, _arabic, true);
    co_await navigator->push(page);
}

} // namespace zentaro
