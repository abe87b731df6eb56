// The administration panel's departments, phone requests, company link and directory order.
#include "zentaro/features/admin_panel.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/admin_glyphs.h"
#include "zentaro/features/company_invite.h"
#include "zentaro/features/devices.h"

#include <QPainter>

namespace zentaro {

namespace {

constexpr int kPadding = 16;

QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

} // namespace

// A department's row: indented by its depth, its name and its parent's path. The head lines
// and the row's buttons come with the department dialog.
void AdminRowDelegate::paintDepartment(QPainter *p, const QStyleOptionViewItem &option, const AdminRow &row) const {
    if (!row.node) return;
    const ColorScheme &colors = AppTheme::colors(_panel);
    const QRect rect = option.rect;
    const Qt::LayoutDirection dir = option.direction;
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(dir, rect, logical); };
    const int indent = std::min(64, 16 * row.node->depth());
    const int start = rect.left() + kPadding + indent;
    paintAdminGlyph(*p, row.node->parent ? AdminGlyph::Branch : AdminGlyph::Building,
                    place(QRect(start, rect.top() + 16, 24, 24)), colors.primary);
    const int textStart = start + 40;
    const int textWidth = std::max(0, rect.right() - kPadding - textStart);
    const Qt::Alignment align = (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute;
    const QFont title = sized(option.font, 15, QFont::Medium);
    p->setFont(title);
    p->setPen(colors.onSurface);
    p->drawText(place(QRect(textStart, rect.top() + 12, textWidth, 22)), int(align),
                QFontMetrics(title).elidedText(row.node->name.simplified(), Qt::ElideRight, textWidth));
    if (row.node->parent) {
        const QFont small = sized(option.font, 13);
        p->setFont(small);
        p->setPen(colors.onSurfaceVariant);
        p->drawText(place(QRect(textStart, rect.top() + 36, textWidth, 20)), int(align),
                    QFontMetrics(small).elidedText(row.node->parent->path().simplified(), Qt::ElideRight, textWidth));
    }
}

// A phone request's lines: the employee, username and device, the time and the replacement
// note. The approve and reject buttons come with the answering of requests.
void AdminRowDelegate::paintPhoneRequest(QPainter *p, const QStyleOptionViewItem &option, const AdminRow &row) const {
    const ColorScheme &colors = AppTheme::colors(_panel);
    const QRect rect = option.rect;
    const Qt::LayoutDirection dir = option.direction;
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(dir, rect, logical); };
    const int textStart = rect.left() + kPadding;
    const int textWidth = std::max(0, rect.width() - 2 * kPadding);
    const Qt::Alignment align = (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute;
    const QFont title = sized(option.font, 15, QFont::Medium);
    const QFont small = sized(option.font, 13);
    const QFontMetrics sm(small);
    int y = rect.top() + 12;
    p->setFont(title);
    p->setPen(colors.onSurface);
    p->drawText(place(QRect(textStart, y, textWidth, 22)), int(align),
                QFontMetrics(title).elidedText(json::text(row.record, "employee_name").simplified(), Qt::ElideRight, textWidth));
    y += 24;
    p->setFont(small);
    p->setPen(colors.onSurfaceVariant);
    const QString device = json::text(row.record, "username") + QStringLiteral(" · ") + json::text(row.record, "name");
    p->drawText(place(QRect(textStart, y, textWidth, 20)), int(align), sm.elidedText(device.simplified(), Qt::ElideRight, textWidth));
    y += 20;
    p->drawText(place(QRect(textStart, y, textWidth, 20)), int(align),
                deviceTime(row.record.value(QLatin1StringView("created")), _panel->arabic()));
    y += 20;
    if (json::optionalText(row.record, "replaces")) {
        p->setPen(colors.primary);
        p->drawText(place(QRect(textStart, y, textWidth, 20)), int(align),
                    t(_panel->arabic(), QStringLiteral("Replaces an approved phone"), QStringLiteral("طلب استبدال الجوال المعتمد")));
    }
}

// Not built yet: the department dialog (adding, editing, choosing the parent).
QCoro::Task<void> AdminPanel::addDepartment(const DepartmentNode *, std::optional<QString>) { co_return; }

// Not built yet: approving and rejecting a phone request.
QCoro::Task<void> AdminPanel::respondToPhone(QJsonObject, bool) { co_return; }

// Not built yet: the directory order page.
QCoro::Task<void> AdminPanel::arrangeDirectory() { co_return; }

QCoro::Task<void> AdminPanel::showCompanyLink() {
    QPointer<AdminPanel> self(this);
    SessionRequest call = request();
    QJsonValue answer;
    try {
        answer = co_await call(QStringLiteral("GET"), QStringLiteral("company-link"), std::nullopt);
        if (!answer.isObject()) throw TypeError(QStringLiteral("company-link is not an object"));
    } catch (...) {
        if (self) fail(std::current_exception());
        co_return;
    }
    if (!self) co_return;
    QCoro::Task<void> dialog = CompanyInviteDialog::show(this, answer.toObject(), _arabic);
    co_await std::move(dialog);
}

} // namespace zentaro
