// The information sheet, and the two pages the group's header leads to: the sheet and the
// shared-content library.
#include "zentaro/features/group_info_sheet.h"

#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/conversation_library.h"
#include "zentaro/features/discussion_group.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace zentaro {

namespace {

using Kind = GroupInfoRow::Kind;

// Both conditions are needed: an open group whose state is not accepted still counts as read only.
// The result decides the header's subtitle and whether an owner is offered any invitation.
bool groupWritable(const QJsonObject &group) {
    return json::isTrue(group, "open") && json::text(group, "state") == u"accepted";
}

int rowHeight(Kind kind) {
    switch (kind) {
    case Kind::Header: return 76;
    case Kind::Pinned: return 76;
    case Kind::Invite: return 52;
    case Kind::MembersHeading: return 40;
    case Kind::Member: return 60;
    }
    // Reached only by a number cast to Kind that matches none of the cases, since sizeHint casts
    // what the model returns.
    return 52;
}

// The add-person mark of the invitation row.
void paintPersonAdd(QPainter &p, const QRectF &box, const QColor &color) {
    p.save();
    p.translate(box.topLeft());
    // The mark is drawn on a 24 by 24 grid and scaled to the box. The pen scales along: its width
    // of 2 would be 4 in a box of 48.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(6, 4, 7, 7));
    // Angles count in sixteenths of a degree, counterclockwise from three o'clock, so this is the
    // upper half of the ellipse, the shoulders under the head.
    p.drawArc(QRectF(3, 13, 13, 10), 0, 180 * 16);
    p.drawLine(QPointF(19, 8), QPointF(19, 14));
    p.drawLine(QPointF(16, 11), QPointF(22, 11));
    p.restore();
}

// Text in at most maxLines lines of box, wrapped at words, the last line cut with an ellipsis;
// each line keeps to the side given.
void drawLines(QPainter &p, const QRect &box, const QString &text, const QFont &font, int maxLines, Qt::Alignment side) {
    const QFontMetrics fm(font);
    const int lineHeight = fm.lineSpacing();
    // The layout serves only to find where lines break; the drawing itself is done with drawText
    // below.
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word only when the word alone is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QPair<int, int>> lines;   // start and length of each laid out line
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before start and length are read, because it decides where the
        // line ends.
        line.setLineWidth(box.width());
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const int shown = std::min<int>(maxLines, int(lines.size()));
    for (int i = 0; i < shown; ++i) {
        const QRect row(box.left(), box.top() + i * lineHeight, box.width(), lineHeight);
        // Last means the last one shown, not the last of the text. With five lines laid out and
        // maxLines 2, row 1 is last and takes all text from its start onward, so the ellipsis
        // appears where words are missing.
        const bool last = i == shown - 1;
        // The last line holds the rest of the text, elided when it does not fit.
        const QString part = last ? text.mid(lines.at(i).first) : text.mid(lines.at(i).first, lines.at(i).second);
        // The space at which a line wraps belongs to that line; trimming it keeps right aligned
        // lines flush with the edge.
        p.drawText(row, side | Qt::AlignVCenter | Qt::TextDontClip,
                   last ? fm.elidedText(part.trimmed(), Qt::ElideRight, box.width()) : part.trimmed());
    }
}

} // namespace

QString memberStatusText(const QJsonObject &member, const QString &ownerId, bool arabic) {
    // Comes before the states, so the owner is named as such whatever state is recorded. Without
    // the test for an empty owner, a member with an empty id would pass for the owner of a group
    // that names none.
    if (json::text(member, "id") == ownerId && !ownerId.isEmpty())
        return t(arabic, QStringLiteral("Group owner"), QStringLiteral("مسؤول المجموعة"));
    const QString state = json::text(member, "state");
    if (state == u"accepted") return t(arabic, QStringLiteral("Joined"), QStringLiteral("عضو"));
    if (state == u"pending") return t(arabic, QStringLiteral("Invited"), QStringLiteral("مدعو"));
    if (state == u"left") return t(arabic, QStringLiteral("Left"), QStringLiteral("غادر"));
    if (state == u"declined") return t(arabic, QStringLiteral("Declined"), QStringLiteral("رفض"));
    // An unknown state gives no text, and the row then shows the name alone, centered in its
    // height.
    return {};
}

// The order here is the order on screen: header, pinned message, invitation, heading, then the
// members as the group lists them. Pinned message and invitation are left out when they do not
// apply, so row numbers are not fixed and a row has to be told by its kind.
QList<GroupInfoRow> groupInfoRows(const QJsonObject &group, const QString &myId, bool arabic) {
    const bool writable = groupWritable(group);
    const QString ownerId = json::text(group, "owner_id");
    const bool owner = ownerId == myId;
    QList<GroupInfoRow> rows;
    rows.append({Kind::Header, json::text(group, "title"),
                 writable ? t(arabic, QStringLiteral("Discussion group"), QStringLiteral("مجموعة نقاش"))
                          : t(arabic, QStringLiteral("Read only discussion"), QStringLiteral("مجموعة للقراءة فقط")),
                 {}, false});
    const QJsonObject pinned = json::object(group, "pinned_message");
    // An empty object means nothing is pinned, and the row is dropped rather than shown blank.
    if (!pinned.isEmpty())
        rows.append({Kind::Pinned, t(arabic, QStringLiteral("Pinned message"), QStringLiteral("الرسالة المثبتة")),
                     json::text(pinned, "body"), json::text(pinned, "id"), false});
    // This row carries no id, which later tells a general invitation from one that asks a certain
    // person again.
    if (owner && writable)
        rows.append({Kind::Invite, t(arabic, QStringLiteral("Invite to group"), QStringLiteral("دعوة إلى القروب")), {}, {}, false});
    rows.append({Kind::MembersHeading, t(arabic, QStringLiteral("Members"), QStringLiteral("الأعضاء")), {}, {}, false});
    for (const QJsonObject &m : json::objects(group, "members")) {
        const QString state = json::text(m, "state");
        // Only the owner of a writable group gets this, and only for someone who declined or left.
        // A pending or joined member does not have it, nor does one whose deleted is 1.
        const bool again = owner && writable && !json::isNumber(m, "deleted", 1) && (state == u"declined" || state == u"left");
        rows.append({Kind::Member, json::text(m, "name"), memberStatusText(m, ownerId, arabic), json::text(m, "id"), again});
    }
    return rows;
}

GroupInfoModel::GroupInfoModel(QList<GroupInfoRow> rows, QObject *parent) : QAbstractListModel(parent), _rows(std::move(rows)) {}

int GroupInfoModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant GroupInfoModel::data(const QModelIndex &index, int role) const {
    // Also turns away an index that belongs to another model or lies past the last row, so the
    // access below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const GroupInfoRow &row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.title;
    // Stored as a plain int for the QVariant; the delegate and the sheet cast it back to Kind.
    case KindRole: return int(row.kind);
    case SubtitleRole: return row.subtitle;
    case IdRole: return row.id;
    case InviteAgainRole: return row.inviteAgain;
    // Gives a screen reader both lines at once, as in "Pinned message, " and the body; a row
    // without a subtitle has no dangling comma.
    case Qt::AccessibleTextRole: return row.subtitle.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.subtitle;
    default: return {};
    }
}

Qt::ItemFlags GroupInfoModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Enabled but not selectable: a row is pressed through the delegate and cannot stay marked.
    return Qt::ItemIsEnabled;
}

GroupInfoDelegate::GroupInfoDelegate(bool arabic, Chosen chosen, QObject *parent)
    : QStyledItemDelegate(parent), _arabic(arabic), _chosen(std::move(chosen)) {}

// The height depends on the kind alone. Long names and bodies are cut with an ellipsis in paint
// instead of making the row taller, so both functions have to agree on the heights.
QSize GroupInfoDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    return {option.rect.width(), rowHeight(Kind(index.data(GroupInfoModel::KindRole).toInt()))};
}

// Used for painting as well as for the hit test, so the area that reacts is the one that is drawn.
QRect GroupInfoDelegate::inviteAgainRect(const QStyleOptionViewItem &option) const {
    const QRect r = option.rect.adjusted(16, 0, -16, 0);
    const QFontMetrics fm(AppTheme::font(qobject_cast<const QWidget *>(option.widget), TextRole::LabelLarge));
    // The label's width plus 12 on either side, measured in the font that paint uses for it.
    const int width = fm.horizontalAdvance(t(_arabic, QStringLiteral("Invite again"), QStringLiteral("إعادة الدعوة"))) + 24;
    const int top = r.center().y() - 18;
    // QRect::right() is left + width - 1, hence the + 1. With r from 16 to 383 and a width of 100,
    // the button runs from 284 to 383 and ends flush with r.
    return _arabic ? QRect(r.left(), top, width, 36) : QRect(r.right() - width + 1, top, width, 36);
}

void GroupInfoDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QWidget *widget = qobject_cast<const QWidget *>(option.widget);
    const Theme &theme = AppTheme::of(widget);
    const ColorScheme &c = theme.scheme;
    const Kind kind = Kind(index.data(GroupInfoModel::KindRole).toInt());
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(GroupInfoModel::SubtitleRole).toString();
    const bool rtl = _arabic;
    // AlignAbsolute makes left and right literal; without it a right to left painter would swap
    // them, and Arabic text would end up on the left again.
    const Qt::Alignment side = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool pressable = kind == Kind::Pinned || kind == Kind::Invite;
    // Only rows that react as a whole light up as a whole; a member row shows the hover on its
    // button instead.
    if (pressable && (option.state & QStyle::State_MouseOver)) painter->fillRect(option.rect, c.surfaceContainerHigh);

    const QRect r = option.rect.adjusted(16, 0, -16, 0);
    const int lead = kind == Kind::Header ? 48 : 24;
    const QRect icon = rtl ? QRect(r.right() - lead + 1, r.center().y() - lead / 2, lead, lead)
                           : QRect(r.left(), r.center().y() - lead / 2, lead, lead);
    // Leaves 16 between icon and text, so the text starts 40 from the inner edge, or 64 in the
    // header. Not const, because a member row with a button narrows it further.
    QRect text = rtl ? r.adjusted(0, 0, -(lead + 16), 0) : r.adjusted(lead + 16, 0, 0, 0);
    const QFont titleFont = AppTheme::font(theme, kind == Kind::Header ? TextRole::TitleMedium : TextRole::BodyLarge);
    const QFont smallFont = AppTheme::font(theme, TextRole::BodyMedium);

    // Centers title and lower text as one block. A title 20 high over one line of 18 makes 40 with
    // the gap of 2, so it starts 20 above the middle. The height for belowLines is reserved even
    // when the text fills fewer lines.
    auto twoLines = [&](const QRect &area, const QString &top, const QString &below, int belowLines) {
        const QFontMetrics tm(titleFont), sm(smallFont);
        const int belowHeight = sm.lineSpacing() * belowLines;
        const int total = tm.height() + (below.isEmpty() ? 0 : 2 + belowHeight);
        const int y = area.center().y() - total / 2;
        painter->setFont(titleFont);
        painter->setPen(c.onSurface);
        painter->drawText(QRect(area.left(), y, area.width(), tm.height()), side | Qt::AlignVCenter,
                          tm.elidedText(top, Qt::ElideRight, area.width()));
        if (below.isEmpty()) return;
        painter->setFont(smallFont);
        painter->setPen(c.onSurfaceVariant);
        // simplified turns the line breaks of a message body into spaces, so the text fills the
        // lines it is given.
        drawLines(*painter, QRect(area.left(), y + tm.height() + 2, area.width(), belowHeight), below.simplified(),
                  smallFont, belowLines, side);
    };

    switch (kind) {
    case Kind::Header: {
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.primaryContainer);
        painter->drawEllipse(icon);
        // The inset of 12 leaves a glyph of 24 in the middle of the circle of 48.
        paintGlyph(*painter, Glyph::Group, QRectF(icon).adjusted(12, 12, -12, -12), c.onPrimaryContainer);
        // The fallback name is only painted; the model keeps the empty title.
        twoLines(text, title.isEmpty() ? t(_arabic, QStringLiteral("Discussion"), QStringLiteral("المجموعة")) : title, subtitle, 1);
        break;
    }
    case Kind::Pinned:
        paintGlyph(*painter, Glyph::Pin, icon, c.primary);
        twoLines(text, title, subtitle, 2);
        break;
    case Kind::Invite:
        paintPersonAdd(*painter, icon, c.primary);
        twoLines(text, title, {}, 0);
        break;
    case Kind::MembersHeading: {
        const QFont heading = AppTheme::font(theme, TextRole::TitleSmall);
        painter->setFont(heading);
        painter->setPen(c.primary);
        // Starting 8 lower moves the centered text down by 4, nearer to the members it introduces.
        painter->drawText(r.adjusted(0, 8, 0, 0), side | Qt::AlignVCenter, title);
        break;
    }
    case Kind::Member: {
        paintGlyph(*painter, Glyph::Person, icon, c.onSurfaceVariant);
        if (index.data(GroupInfoModel::InviteAgainRole).toBool()) {
            const QRect button = inviteAgainRect(option);
            // The text ends 12 short of the button, so a long name is elided before it instead of
            // running underneath.
            text = rtl ? QRect(button.right() + 12, text.top(), text.right() - button.right() - 12, text.height())
                       : QRect(text.left(), text.top(), button.left() - 12 - text.left(), text.height());
            painter->setPen(Qt::NoPen);
            // The hover state belongs to the whole row, so the button lights up wherever in the
            // row the pointer is.
            painter->setBrush(option.state & QStyle::State_MouseOver ? c.surfaceContainerHigh : Qt::transparent);
            // A radius of 18 is half the button's height of 36 and rounds its ends fully.
            painter->drawRoundedRect(button, 18, 18);
            painter->setFont(AppTheme::font(theme, TextRole::LabelLarge));
            painter->setPen(c.primary);
            painter->drawText(button, Qt::AlignCenter, t(_arabic, QStringLiteral("Invite again"), QStringLiteral("إعادة الدعوة")));
        }
        twoLines(text, title, subtitle, 1);
        break;
    }
    }
    painter->restore();
}

bool GroupInfoDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) {
    // A choice falls on release, not on press. Returning false leaves other events to the view's
    // own handling.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const Kind kind = Kind(index.data(GroupInfoModel::KindRole).toInt());
    // The pinned message and the invitation react over the full row, a member only inside the
    // button, and only when the row has one.
    const bool hit = kind == Kind::Pinned || kind == Kind::Invite ||
                     (kind == Kind::Member && index.data(GroupInfoModel::InviteAgainRole).toBool() &&
                      inviteAgainRect(option).contains(mouse->position().toPoint()));
    if (!hit) return false;
    if (_chosen) _chosen(index);
    return true;
}

GroupInfoSheet::GroupInfoSheet(const QJsonObject &group, const QString &myId, bool arabic, QWidget *parent)
    : QListView(parent) {
    setObjectName(QStringLiteral("group-info-list"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // The rows are built once from the group passed in, so a change to the group does not reach a
    // sheet that is already open.
    _model = new GroupInfoModel(groupInfoRows(group, myId, arabic), this);
    // The sheet is the delegate's parent because setItemDelegate does not take ownership; the
    // callback's pointer to the sheet therefore stays good as long as the delegate exists.
    _delegate = new GroupInfoDelegate(arabic, [this](const QModelIndex &index) { choose(index); }, this);
    setModel(_model);
    setItemDelegate(_delegate);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Lets whatever lies behind the list show through instead of the view's own base color.
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// Turns a row into the map that showGroupInfo reads once the sheet has closed. The keys "action"
// and "id" and the words "jump" and "invite" must be the same in both places.
void GroupInfoSheet::choose(const QModelIndex &index) {
    const Kind kind = Kind(index.data(GroupInfoModel::KindRole).toInt());
    QVariantMap result;
    if (kind == Kind::Pinned) {
        result = {{QStringLiteral("action"), QStringLiteral("jump")}, {QStringLiteral("id"), index.data(GroupInfoModel::IdRole)}};
    } else if (kind == Kind::Invite) {
        result = {{QStringLiteral("action"), QStringLiteral("invite")}};
    } else if (kind == Kind::Member && index.data(GroupInfoModel::InviteAgainRole).toBool()) {
        result = {{QStringLiteral("action"), QStringLiteral("invite")}, {QStringLiteral("id"), index.data(GroupInfoModel::IdRole)}};
    } else {
        // Header, heading and plain members have no action, and the sheet stays open.
        return;
    }
    if (platform::BottomSheet *sheet = platform::BottomSheet::of(this)) sheet->finish(QVariant(result));
}

QCoro::Task<void> DiscussionGroup::showGroupInfo() {
    // Nothing is shown for a disposed screen, before there is a group, or while the group's state
    // is pending.
    if (_disposed || !_group || json::text(*_group, "state") == u"pending") co_return;
    // The screen may be deleted while the sheet is open. self has to be tested before _disposed,
    // since reading a member of a deleted object is not allowed.
    QPointer<DiscussionGroup> self(this);
    platform::BottomSheetOptions options;
    options.heightShare = 0.65;
    options.objectName = QStringLiteral("group-info-sheet");
    const platform::PageResult chosen =
        co_await platform::BottomSheet::show(this, new GroupInfoSheet(*_group, _myId, _arabic), options);
    // Dragged down, dismissed, or the screen went meanwhile: nothing more.
    if (!self || _disposed || !chosen) co_return;
    const QVariantMap result = chosen->toMap();
    const QString action = result.value(QStringLiteral("action")).toString();
    // A missing key gives an invalid QVariant, which is how the general invitation is recognized
    // below.
    const QVariant id = result.value(QStringLiteral("id"));
    if (action == u"jump") {
        jumpToMessage(id.toString());
    } else if (action == u"invite") {
        // Stays empty for the general invitation and holds the member's id for an invitation sent
        // again.
        std::optional<QString> person;
        if (id.isValid()) person = id.toString();
        // The last step, so the screen is not touched after this wait and needs no further check.
        co_await inviteMembers(person);
    }
}

QCoro::Task<void> DiscussionGroup::openLibrary() {
    if (_disposed) co_return;
    platform::Navigator *navigator = platform::Navigator::of(this);
    // Without a navigator around the screen there is nowhere to push the page.
    if (!navigator) co_return;
    QPointer<DiscussionGroup> self(this);
    // 1 and 2.
    const platform::PageResult chosen = co_await navigator->push(
        new ConversationLibrary(*_api, QStringLiteral("group"), _groupId, _arabic, _exit, files()));
    // 3. Left without a message: nothing.
    if (!self || _disposed || !chosen || chosen->typeId() != QMetaType::QString) co_return;
    const QString messageId = chosen->toString();
    // The jump waits until load has ended. The screen can go during this second wait too, so the
    // same check follows again.
    co_await load();
    if (!self || _disposed) co_return;
    jumpToMessage(messageId);
}

} // namespace zentaro
