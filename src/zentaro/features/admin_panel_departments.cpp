// The administration panel's departments, phone requests, company link and directory order.
#include "zentaro/features/admin_panel.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/admin_glyphs.h"
#include "zentaro/features/company_invite.h"
#include "zentaro/features/devices.h"
#include "zentaro/features/directory_order.h"
#include "zentaro/features/admin_department_dialog.h"
#include "platform/widgets/navigator.h"

#include <QPainter>

namespace zentaro {

namespace {

// Inset between a row's edge and its contents, on both sides; text widths and button positions
// below both use it, so they stay aligned.
constexpr int kPadding = 16;

// Takes the font by value, so the view's own font keeps its size. The size is in pixels because
// the row heights and line steps below are fixed pixel counts.
QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

} // namespace

namespace {

constexpr int kButton = 36;
// Height of one secondary text line. departmentHeight reserves this much per line and the paint
// methods advance by it, so the two have to change together.
constexpr int kLine = 20;
constexpr int kApproveWidth = 112;
constexpr int kRejectWidth = 96;
// Offset from the row's top, below the tallest text block: 12 margin + 24 title + three lines of
// 20 end at 96, which leaves 6. It is fixed, so the buttons stay put when a request has no
// replacement line.
constexpr int kRequestButtonsTop = 102;

// 16 pixels per level, capped so that deep departments keep room for their name: depth 3 gives 48,
// while depth 5 would give 80 and is held at 64. A null node counts as depth 0.
int departmentIndent(const DepartmentNode *node) { return std::min(64, 16 * (node ? node->depth() : 0)); }

// Where a department row's texts start, before mirroring.
int departmentTextStart(const QRect &row, const DepartmentNode *node) {
    // The last 40 is the icon column: a 24 pixel icon and a 16 pixel gap. With the row's left at 0
    // and depth 2 the text starts at 16 + 32 + 40 = 88 and the icon at 48.
    return row.left() + kPadding + departmentIndent(node) + 40;
}

// The text rectangles are already mirrored by the callers, so the side is chosen here too.
// AlignAbsolute stops Qt from swapping left and right a second time under a right-to-left layout.
Qt::Alignment lineAlignment(Qt::LayoutDirection dir) {
    return (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute;
}

} // namespace

// Adds up the same steps that paintDepartment takes: 84 pixels of fixed parts plus 20 per line. A
// department with a parent and two heads has 3 lines and is 144 high. The heads come from the
// panel, so the height can change with a load even when the node looks the same.
int AdminRowDelegate::departmentHeight(const DepartmentNode *node) const {
    if (!node) return 76;
    const int lines = (node->parent ? 1 : 0) + int(_panel->departmentHeads(node->id).size());
    return 12 + 24 + lines * kLine + 4 + kButton + 8;
}

// The add and delete buttons sit under the texts at the row's bottom; the pencil at its end.
QRect AdminRowDelegate::departmentPartRect(const QRect &row, Part part, Qt::LayoutDirection direction,
                                           const DepartmentNode *node) const {
    // A 20 pixel glyph centred in a 36 pixel button has 8 pixels on each side; starting 8 earlier
    // puts the first glyph flush with the text.
    const int buttonsStart = departmentTextStart(row, node) - 8;
    // QRect::bottom() is the last pixel row inside the rectangle, hence the + 1. In a row 144 high
    // starting at 0 the buttons begin at 143 + 1 - 8 - 36 = 100, 4 below the last text line, which
    // ends at 96.
    const int buttonsTop = row.bottom() + 1 - 8 - kButton;
    QRect logical;
    switch (part) {
    // The whole row mirrors onto itself, so it needs no visualRect.
    case Part::Row: return row;
    case Part::AddSubdepartment: logical = QRect(buttonsStart, buttonsTop, kButton, kButton); break;
    case Part::Delete: logical = QRect(buttonsStart + kButton + 4, buttonsTop, kButton, kButton); break;
    case Part::Edit: logical = QRect(row.right() - kPadding - 40 + 1, row.top() + (row.height() - 40) / 2, 40, 40); break;
    default: return {};
    }
    // The rectangles above are worked out for left to right; this flips them within the row for
    // right to left.
    return QStyle::visualRect(direction, row, logical);
}

// The single source of the two buttons' places for painting. Both start from the row's top, not
// its bottom. With the row's left at 0, Approve covers 16 to 128 and Reject starts at 136. Other
// parts, Part::Row included, give an empty rectangle.
QRect AdminRowDelegate::requestPartRect(const QRect &row, Part part, Qt::LayoutDirection direction) const {
    const int start = row.left() + kPadding;
    QRect logical;
    switch (part) {
    case Part::Approve: logical = QRect(start, row.top() + kRequestButtonsTop, kApproveWidth, kButton); break;
    case Part::Reject: logical = QRect(start + kApproveWidth + 8, row.top() + kRequestButtonsTop, kRejectWidth, kButton); break;
    default: return {};
    }
    return QStyle::visualRect(direction, row, logical);
}

// A department's row: indented by its depth (at most four levels), the building or branch icon,
// its name, its parent's path, one line per head of this very department, and its buttons.
void AdminRowDelegate::paintDepartment(QPainter *p, const QStyleOptionViewItem &option, const AdminRow &row) const {
    if (!row.node) return;
    const ColorScheme &colors = AppTheme::colors(_panel);
    const QRect rect = option.rect;
    const Qt::LayoutDirection dir = option.direction;
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(dir, rect, logical); };
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = colors.onSurface;
        hover.setAlphaF(0.04);
        p->fillRect(rect, hover);
    }
    const int textStart = departmentTextStart(rect, row.node);
    const QRect icon = place(QRect(textStart - 40, rect.top() + 14, 24, 24));
    if (row.node->parent && dir == Qt::RightToLeft) {
        // The branch arrow points into the text: mirrored in Arabic.
        p->save();
        // Scaling by -1 flips around x = 0 and alone would move the glyph to negative coordinates;
        // the shift by twice the icon's centre brings it back. The save and restore around it keep
        // the flip away from the text drawn next.
        p->translate(icon.center().x() * 2 + 1, 0);
        p->scale(-1, 1);
        paintAdminGlyph(*p, AdminGlyph::Branch, icon, colors.primary);
        p->restore();
    } else {
        paintAdminGlyph(*p, row.node->parent ? AdminGlyph::Branch : AdminGlyph::Building, icon, colors.primary);
    }
    // Keeps the text clear of the pencil: 16 padding, 40 for the button and 8 between. Clamped at
    // 0 because a deep indent in a narrow list could make it negative.
    const int textWidth = std::max(0, rect.right() - kPadding - 48 - textStart);
    const int align = int(lineAlignment(dir));
    const QFont title = sized(option.font, 15, QFont::Medium);
    const QFont small = sized(option.font, 13);
    const QFontMetrics sm(small);
    int y = rect.top() + 12;
    p->setFont(title);
    p->setPen(colors.onSurface);
    // simplified() turns line breaks and runs of blanks into single spaces, so a name stays on its
    // one line; it has to come before eliding, which measures the text.
    p->drawText(place(QRect(textStart, y, textWidth, 22)), align,
                QFontMetrics(title).elidedText(row.node->name.simplified(), Qt::ElideRight, textWidth));
    y += 24;
    p->setFont(small);
    p->setPen(colors.onSurfaceVariant);
    if (row.node->parent) {
        p->drawText(place(QRect(textStart, y, textWidth, kLine)), align,
                    sm.elidedText(row.node->parent->path().simplified(), Qt::ElideRight, textWidth));
        y += kLine;
    }
    const QString head = t(_panel->arabic(), QStringLiteral("Head"), QStringLiteral("مشرف")) + QStringLiteral(": ");
    // One line per head, from the same list that departmentHeight counts. Drawing a line that is
    // not counted there would run into the buttons.
    for (const QString &name : _panel->departmentHeads(row.node->id)) {
        p->drawText(place(QRect(textStart, y, textWidth, kLine)), align,
                    sm.elidedText(head + name.simplified(), Qt::ElideRight, textWidth));
        y += kLine;
    }
    const struct {
        Part part;
        AdminGlyph glyph;
    } buttons[] = {{Part::AddSubdepartment, AdminGlyph::NewFolder}, {Part::Delete, AdminGlyph::Bin}, {Part::Edit, AdminGlyph::Pencil}};
    // Each glyph is centred in the rectangle that departmentPartRect gives for its part, so moving
    // a button there moves its picture as well.
    for (const auto &b : buttons) {
        QRectF icon(0, 0, 20, 20);
        icon.moveCenter(QRectF(departmentPartRect(rect, b.part, dir, row.node)).center());
        paintAdminGlyph(*p, b.glyph, icon, b.part == Part::Delete ? colors.error : colors.onSurfaceVariant);
    }
    p->setPen(QPen(colors.outlineVariant, 1));
    // The separator takes the row's last pixel line and begins at the text, leaving the indent and
    // icon column open.
    const QRect rule = place(QRect(textStart, rect.bottom(), rect.right() - textStart, 1));
    p->drawLine(rule.topLeft(), rule.topRight());
}

// A phone request: the employee, username and device, the time, the replacement note, then
// "Approve" (filled) and "Reject" (text), both disabled while the panel is busy.
void AdminRowDelegate::paintPhoneRequest(QPainter *p, const QStyleOptionViewItem &option, const AdminRow &row) const {
    const ColorScheme &colors = AppTheme::colors(_panel);
    const QRect rect = option.rect;
    const Qt::LayoutDirection dir = option.direction;
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(dir, rect, logical); };
    const int textStart = rect.left() + kPadding;
    const int textWidth = std::max(0, rect.width() - 2 * kPadding);
    const int align = int(lineAlignment(dir));
    const QFont title = sized(option.font, 15, QFont::Medium);
    const QFont small = sized(option.font, 13);
    const QFontMetrics sm(small);
    int y = rect.top() + 12;
    p->setFont(title);
    p->setPen(colors.onSurface);
    p->drawText(place(QRect(textStart, y, textWidth, 22)), align,
                QFontMetrics(title).elidedText(json::text(row.record, "employee_name").simplified(), Qt::ElideRight, textWidth));
    y += 24;
    p->setFont(small);
    p->setPen(colors.onSurfaceVariant);
    const QString device = json::text(row.record, "username") + QStringLiteral(" · ") + json::text(row.record, "name");
    p->drawText(place(QRect(textStart, y, textWidth, kLine)), align, sm.elidedText(device.simplified(), Qt::ElideRight, textWidth));
    y += kLine;
    p->drawText(place(QRect(textStart, y, textWidth, kLine)), align,
                deviceTime(row.record.value(QLatin1StringView("created")), _panel->arabic()));
    y += kLine;
    // Only a request that names a phone to replace gets this line; its space is kept in either
    // case.
    if (json::optionalText(row.record, "replaces")) {
        p->setPen(colors.primary);
        p->drawText(place(QRect(textStart, y, textWidth, kLine)), align,
                    t(_panel->arabic(), QStringLiteral("Replaces an approved phone"), QStringLiteral("طلب استبدال الجوال المعتمد")));
    }
    // Read at paint time, so a change of the busy state shows only once the row is repainted.
    const bool enabled = !_panel->busy();
    const auto faded = [enabled](QColor c, qreal alpha) {
        if (!enabled) c.setAlphaF(alpha);
        return c;
    };
    const QFont label = sized(option.font, 14, QFont::Medium);
    p->setFont(label);
    const QRect approve = requestPartRect(rect, Part::Approve, dir);
    p->setPen(Qt::NoPen);
    p->setBrush(enabled ? colors.primary : faded(colors.onSurface, 0.12));
    // A radius of 18 is half the button's height, which rounds the ends fully.
    p->drawRoundedRect(QRectF(approve).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p->setPen(enabled ? colors.onPrimary : faded(colors.onSurface, 0.38));
    p->drawText(approve, Qt::AlignCenter, t(_panel->arabic(), QStringLiteral("Approve"), QStringLiteral("اعتماد")));
    p->setPen(enabled ? colors.primary : faded(colors.onSurface, 0.38));
    p->drawText(requestPartRect(rect, Part::Reject, dir), Qt::AlignCenter, t(_panel->arabic(), QStringLiteral("Reject"), QStringLiteral("رفض")));
    // The painter is shared with what is drawn after this row, so the button's fill is not left
    // set.
    p->setBrush(Qt::NoBrush);
}

QCoro::Task<void> AdminPanel::addDepartment(const DepartmentNode *node, std::optional<QString> parent) {
    // The panel can be destroyed while the dialog is open. The guarded pointer then turns null,
    // and no member may be touched after a wait before it is tested.
    QPointer<AdminPanel> self(this);
    SessionRequest call = request();
    // The dialog works on a copy of the list, which a reload during the wait does not alter.
    const QList<QJsonObject> departments = _departments;
    // Only the id crosses the wait: a reload may replace the node.
    const std::optional<QString> nodeId = node ? std::optional<QString>(node->id) : std::nullopt;
    // Made in statements of their own: GCC 12 destroys the temporaries of a co_await twice.
    std::function<QCoro::Task<bool>(QWidget *)> builder = [=, this](QWidget *context) {
        return admin::editDepartment(context, call, nodeId, parent, departments, _arabic, _exit);
    };
    QCoro::Task<bool> dialog = editorDialog<bool>(std::move(builder));
    const bool saved = co_await std::move(dialog);
    // A cancelled dialog gives false and costs no reload.
    if (self && saved) co_await load();
}

QCoro::Task<void> AdminPanel::respondToPhone(QJsonObject record, bool approve) {
    if (_busy) co_return;
    QPointer<AdminPanel> self(this);
    // Read once, so the phone named in the confirmation is the same one that is sent with the
    // approval.
    const std::optional<QString> replaces = json::optionalText(record, "replaces");
    // Only an approval asks first; a rejection goes straight to the request.
    if (approve) {
        QCoro::Task<bool> asking = confirmPhoneReplacement(this, _arabic, replaces);
        const bool yes = co_await std::move(asking);
        if (!yes) co_return;
    }
    // Tested again because another operation may have made the panel busy while the question was
    // open. The null test comes first, as _busy is a member of a panel that may be gone.
    if (!self || _busy) co_return;
    // From here each handled outcome has to reach setBusy(false) at the end, so the code below
    // records or reports failures and does not return early.
    setBusy(true);
    SessionRequest call = request();
    const QString path = QStringLiteral("employees/") + pathSegment(json::text(record, "user_id")) + QStringLiteral("/devices/") +
                         pathSegment(json::text(record, "id"));
    bool changed = false;
    try {
        if (approve) {
            JsonBody body;
            // The field is left out when the request replaces nothing, and the approval then sends
            // an empty body.
            if (replaces) body.insert("replaces", *replaces);
            co_await call(QStringLiteral("POST"), path, std::move(body));
        } else {
            co_await call(QStringLiteral("DELETE"), path, std::nullopt);
        }
        if (self) co_await load();
    } catch (const ApiFailure &failure) {
        // Not found or conflict means the request no longer stands as listed, so it leads to a
        // reload and its own notice and not to fail(). The flag is needed because C++ does not
        // allow co_await inside a catch block.
        if (failure.status == 404 || failure.status == 409) changed = true;
        else if (self) fail(std::current_exception());
    } catch (...) {
        if (self) fail(std::current_exception());
    }
    if (changed && self) {
        co_await load();
        if (self) {
            // Set after the reload, so it replaces a notice that the reload may have left;
            // refreshView then brings it to the screen.
            _notice = t(QStringLiteral("This request changed. Review the updated list."), QStringLiteral("تغيّر الطلب. راجع القائمة المحدّثة."));
            refreshView();
        }
    }
    if (self) setBusy(false);
}

QCoro::Task<void> AdminPanel::arrangeDirectory() {
    QPointer<AdminPanel> self(this);
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    // One flag picks both the list handed to the page and the page's mode, so the two cannot
    // disagree.
    const bool departments = _showDepartments;
    auto *page = new DirectoryOrderScreen(request(), departments ? _departments : _employees, departments, _arabic, _exit);
    QCoro::Task<platform::PageResult> pushed = navigator->push(page);
    const platform::PageResult result = co_await std::move(pushed);
    // The page may close without a result. The type is checked as well because QVariant::toBool
    // also converts numbers and strings, and only a real true may cause a reload.
    if (self && result && result->typeId() == QMetaType::Bool && result->toBool()) co_await load();
}

QCoro::Task<void> AdminPanel::showCompanyLink() {
    QPointer<AdminPanel> self(this);
    SessionRequest call = request();
    QJsonValue answer;
    try {
        answer = co_await call(QStringLiteral("GET"), QStringLiteral("company-link"), std::nullopt);
        // Throwing here sends a malformed answer down the same path as a failed request: fail()
        // gets it and no dialog opens.
        if (!answer.isObject()) throw TypeError(QStringLiteral("company-link is not an object"));
    } catch (...) {
        if (self) fail(std::current_exception());
        co_return;
    }
    // The request has succeeded, but the panel that would be the dialog's parent may have gone in
    // the meantime.
    if (!self) co_return;
    QCoro::Task<void> dialog = CompanyInviteDialog::show(this, answer.toObject(), _arabic);
    co_await std::move(dialog);
}

} // namespace zentaro
